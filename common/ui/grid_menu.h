// The context menu of a grid, opened by a click of the right button (on
// the row clicked, which becomes the cursor row) or by the Menu key and
// Shift+F10 (at the cursor row). It names each action with its key:
//   Find...           Ctrl+F         Filter...     Ctrl+Shift+F
//   Find Next         F3             Find Previous Shift+F3
//   Copy Cell         Ctrl+C         Copy Row      Ctrl+Shift+C
//   Copy All Rows, Export as CSV...
//   Paste             Ctrl+V
// and in the programs that save (undo.h is on there):
//   Paste rows, Import CSV... (grid_paste.h)
//   Set to NULL       Ctrl+0
#ifndef GRIDORA_GRID_MENU_H
#define GRIDORA_GRID_MENU_H

#include <gtk/gtk.h>

// Gives `view` its context menu.
void attach_grid_menu(GtkWidget *view);
// Builds the menu of `view` and shows it: at the pointer for the press
// `event`, at the cursor row for null. Returns the menu (shown, owned by
// the toolkit until it is closed).
GtkWidget *popup_grid_menu(GtkTreeView *view, GdkEventButton *event);

#endif
