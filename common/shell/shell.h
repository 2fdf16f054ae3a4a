// The window shell shared by querygrid and productgrid: the main window
// with its menus, information bar and grid area, and the "Data source"
// dialog. A program hands it a ShellProgram: the handlers it calls and the
// program's globals it stores the widgets in; the shell knows nothing else
// of the program.
//
// State kept here: the ShellProgram given to build_shell_window (it must
// live as long as the process; program.cpp), the UI manager add_menu built,
// and whether a toggle action that would end the program is being set
// back (menus.cpp).
#ifndef GRIDORA_SHELL_H
#define GRIDORA_SHELL_H

#include "ui/about.h"

#include <gtk/gtk.h>

// A record handler: called with a null widget and null data from the menus
// (the program's handlers take their own globals then).
typedef void (*RecordHandler)(GtkWidget *widget, gpointer data);

struct ShellProgram {
  RecordHandler add;    // Edit, New
  RecordHandler remove; // Edit, Delete
  RecordHandler save;   // Edit, Save, and Save in the "Unsaved changes" question
  void (*load)();       // Yes in the "Data source" dialog: loads the grid again
  // Where the widgets go (the program's globals):
  GtkWidget **window; // the main window, null once destroyed
  GtkWidget **vbox;   // its box: menu bar, information bar, sw
  GtkWidget **entry1; // the data statement (hidden entry)
  GtkWidget **entry2; // the lookup statement (hidden entry)
  GtkWidget **sw;     // the scrolled area the grid goes into
};

// Builds the main window of `program`: title "Gridora", the menu bar, the
// information bar and the empty framed scrolled area `sw`; `entry1` and
// `entry2` are created hidden with the two preset statements. Destroying
// the window clears `window` and ends the main loop. The window is shown.
void build_shell_window(const ShellProgram &program, const char *query1, const char *query2);
// The ShellProgram build_shell_window was given last (program.cpp), which
// the menus and the dialog serve.
void use_shell_program(const ShellProgram &program);
const ShellProgram &shell_in_use();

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

// Builds the menus of the window of the ShellProgram in use and packs the
// menu bar into its vbox.
void add_menu();
// Test hook: the UI manager add_menu built (lives as long as the process).
GtkUIManager *menu_ui_manager();
void activate_action(GtkAction *action);
void activate_radio_action(GtkAction *action, GtkRadioAction *current);

// The "Data source" dialog.
void interactive_dialog_clicked(GtkButton *button, gpointer user_data);
// The width in characters of its entries: the longer statement whole,
// within bounds.
gint statement_entry_chars(const char *statement1, const char *statement2);
// Response ids of its buttons.
enum { DIALOG_RESPONSE_YES = 1, DIALOG_RESPONSE_NO = 2 };

// The About box (Help, About) is in ui/about.h.

#endif
