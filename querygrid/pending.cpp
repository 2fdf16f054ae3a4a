// Record handlers still to be written.
#include "globals.h"

void add_item(GtkWidget *, gpointer) {}
void remove_item(GtkWidget *, gpointer) {}
void save_items(GtkWidget *, gpointer) {}
void add_treeview() {}
