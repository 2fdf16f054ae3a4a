// The window shell shared by querygrid and productgrid: menus, the "Data
// source" dialog and the main window. The program it is compiled into
// defines the globals and the record handlers named here.
#ifndef GRIDORA_SHELL_H
#define GRIDORA_SHELL_H

#include "ui/about.h"

#include <gtk/gtk.h>

// Globals of the program (defined once in its globals file).
extern GtkWidget *window; // the main window, null once destroyed
extern GtkWidget *vbox;   // its box: menu bar, information bar, sw
extern GtkWidget *entry1; // the data statement (hidden entry)
extern GtkWidget *entry2; // the lookup statement (hidden entry)
extern GtkWidget *sw;     // the scrolled area the grid goes into

// Record handlers of the program.
void add_item(GtkWidget *button, gpointer data);
void remove_item(GtkWidget *widget, gpointer data);
void save_items(GtkWidget *button, gpointer data);
void add_treeview();

// Builds the main window: title "Gridora", the menu bar, the information
// bar and the empty framed scrolled area `sw`; `entry1` and `entry2` are
// created hidden with the two preset statements. Destroying the window
// clears `window` and ends the main loop. The window is shown.
void build_shell_window(const char *query1, const char *query2);

// Menus and actions.
enum { COLOR_RED, COLOR_GREEN, COLOR_BLUE };
enum { SHAPE_SQUARE, SHAPE_RECTANGLE, SHAPE_OVAL };

extern const GtkActionEntry entries[];
extern const guint n_entries;
extern const GtkToggleActionEntry toggle_entries[];
extern const guint n_toggle_entries;
extern const GtkRadioActionEntry color_entries[];
extern const guint n_color_entries;
extern const GtkRadioActionEntry shape_entries[];
extern const guint n_shape_entries;
extern const gchar ui_info[];

void add_menu();
// The UI manager add_menu built (lives as long as the process).
GtkUIManager *menu_ui_manager();
void activate_action(GtkAction *action);
void activate_radio_action(GtkAction *action, GtkRadioAction *current);

// The "Data source" dialog.
void interactive_dialog_clicked(GtkButton *button, gpointer user_data);
// Response ids of its buttons.
enum { DIALOG_RESPONSE_YES = 1, DIALOG_RESPONSE_NO = 2 };

// The About box (Help, About) is in ui/about.h.

#endif
