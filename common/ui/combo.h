// Drop-down handlers shared by every grid: the sixth entry is a separator.
// A list shown with them gets a row of its own at that place, so that no
// value is hidden behind the separator.
#ifndef GRIDORA_COMBO_H
#define GRIDORA_COMBO_H

#include <gtk/gtk.h>

// "editing-started" of a combo renderer: installs separator_row on the new
// combo box; in a combo box with an entry, a value chosen from its list
// ends the edit, as in one without.
void editing_started(GtkCellRenderer *cell, GtkCellEditable *editable, const gchar *path,
                     gpointer data);
// TRUE for the row at position 5.
gboolean separator_row(GtkTreeModel *model, GtkTreeIter *iter, gpointer data);
// The position of that row.
#define SEPARATOR_POSITION 5
// Inserts a row with no text at SEPARATOR_POSITION when `store` has a row
// there, so that the values from that position on move down one.
void insert_separator_row(GtkListStore *store);

#endif
