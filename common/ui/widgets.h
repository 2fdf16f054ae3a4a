// Pieces every program's main window is built from.
#ifndef GRIDORA_WIDGETS_H
#define GRIDORA_WIDGETS_H

#include <gtk/gtk.h>

// A top-level window titled `title` with a border of 5. Its destruction
// sets `*slot` to null and ends the main loop, if one runs.
GtkWidget *new_main_window(const char *title, GtkWidget **slot);
// A scrolled window with an etched frame and scroll bars as needed.
GtkWidget *new_grid_scroller();
// While `scroller` holds no grid, it shows `hint` in grey in its middle.
void show_hint_while_empty(GtkWidget *scroller, const char *hint);
// The hint of querygrid and productgrid before their first load.
#define EMPTY_GRID_HINT "No table loaded: choose Edit > Open (Ctrl+O) to load one."
// The hint `scroller` shows while empty, or null.
const char *empty_hint_of(GtkWidget *scroller);
// A tree view over `model` with alternating row colours and single
// selection, without the toolkit's search by typing.
GtkWidget *new_grid_view(GtkTreeModel *model);
// A button labelled `label`, packed into `box` to expand and fill, whose
// "clicked" signal calls `handler` with `data`. A press on it while a cell
// of the window's grid is being edited first ends that edit as Return does
// (grid_keys.h), so that what was typed is kept.
GtkWidget *pack_button(GtkWidget *box, const char *label, GCallback handler, gpointer data);

#endif
