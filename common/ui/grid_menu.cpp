/*
 * Builds a grid's context menu afresh for each opening and runs the chosen action on that grid.
 * Two signal handlers on the view, one for the keyboard and one for the right button, both end in
 * popup_grid_menu, which differs between them just in where the menu appears. Each item carries
 * its action as object data and receives the view through its "activate" signal, so one handler
 * serves them all. When the menu closes, an idle callback destroys it, after the item's action has
 * had its turn.
 */
#include "ui/grid_menu.h"

#include "ui/find_bar.h"
#include "ui/grid_export.h"
#include "ui/grid_keys.h"
#include "ui/grid_paste.h"
#include "ui/undo.h"

#include <gdk/gdkkeysyms.h>

namespace {

typedef void (*ViewAction)(GtkTreeView *view);

void item_activated(GtkMenuItem *item, gpointer data) {
  ViewAction action = reinterpret_cast<ViewAction>(g_object_get_data(G_OBJECT(item), "action"));
  if (action)
    action(GTK_TREE_VIEW(data));
}

// A `key` of 0 leaves the item without a shortcut beside its label, as for "Copy All Rows".
void add_item(GtkWidget *menu, GtkAccelGroup *keys, GtkTreeView *view, const char *label,
              ViewAction action, guint key = 0, GdkModifierType mods = GdkModifierType(0)) {
  GtkWidget *item = gtk_menu_item_new_with_label(label);
  g_object_set_data(G_OBJECT(item), "action", reinterpret_cast<gpointer>(action));
  g_signal_connect(item, "activate", G_CALLBACK(item_activated), view);
  // The key is shown beside the label; the grid's own keys run it.
  if (key)
    gtk_widget_add_accelerator(item, "activate", keys, key, mods, GTK_ACCEL_VISIBLE);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

void add_separator(GtkWidget *menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

void find(GtkTreeView *view) {
  open_find_bar(view, false);
}
void filter(GtkTreeView *view) {
  open_find_bar(view, true);
}
void next(GtkTreeView *view) {
  find_next(view, false);
}
void previous(GtkTreeView *view) {
  find_next(view, true);
}

// Where the menu opened by a key goes: below the cursor cell.
void at_cursor(GtkMenu *, gint *x, gint *y, gboolean *push_in, gpointer data) {
  GtkTreeView *view = GTK_TREE_VIEW(data);
  GdkWindow *bin = gtk_tree_view_get_bin_window(view);
  gint ox = 0, oy = 0;
  if (bin)
    gdk_window_get_origin(bin, &ox, &oy);
  GtkTreePath *path = NULL;
  GtkTreeViewColumn *column = NULL;
  gtk_tree_view_get_cursor(view, &path, &column);
  // Without a cursor row this stays zero, and the menu opens at the bin window's origin.
  GdkRectangle cell = {0, 0, 0, 0};
  if (path) {
    gtk_tree_view_get_cell_area(view, path, column, &cell);
    gtk_tree_path_free(path);
  }
  *x = ox + cell.x + cell.width / 2;
  *y = oy + cell.y + cell.height;
  *push_in = TRUE;
}

gboolean view_popup_menu(GtkWidget *view, gpointer) {
  popup_grid_menu(GTK_TREE_VIEW(view), NULL);
  return TRUE;
}

gboolean view_button_press(GtkWidget *widget, GdkEventButton *event, gpointer) {
  GtkTreeView *view = GTK_TREE_VIEW(widget);
  // Column headers have windows of their own, so clicks there keep their usual handling. The check
  // also makes event->x and event->y the bin window coordinates that the path lookup expects.
  if (event->type != GDK_BUTTON_PRESS || event->button != 3 ||
      event->window != gtk_tree_view_get_bin_window(view))
    return FALSE;
  // The row clicked becomes the cursor row, its cell the cursor cell.
  GtkTreePath *path = NULL;
  GtkTreeViewColumn *column = NULL;
  if (gtk_tree_view_get_path_at_pos(view, (gint)event->x, (gint)event->y, &path, &column, NULL,
                                    NULL)) {
    // The open edit ends before the cursor moves to another cell. A click below the last row skips
    // this block: the cursor stays put and the menu still opens.
    end_cell_edit(view);
    gtk_widget_grab_focus(widget);
    gtk_tree_view_set_cursor(view, path, column, FALSE);
    gtk_tree_path_free(path);
  }
  popup_grid_menu(view, event);
  return TRUE;
}

gboolean destroy_menu(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  // FALSE removes the idle source, so the menu is destroyed once.
  return FALSE;
}

// Once closed, the menu goes: after its item has run (the item runs after
// the menu closes).
void menu_closed(GtkMenuShell *menu, gpointer) {
  g_idle_add(destroy_menu, menu);
}

} // namespace

void attach_grid_menu(GtkWidget *view) {
  // Connecting twice would open two menus for one click, so a mark on the view makes a repeated
  // call harmless.
  if (g_object_get_data(G_OBJECT(view), "grid-menu"))
    return;
  g_object_set_data(G_OBJECT(view), "grid-menu", GINT_TO_POINTER(1));
  g_signal_connect(view, "popup-menu", G_CALLBACK(view_popup_menu), NULL);
  g_signal_connect(view, "button-press-event", G_CALLBACK(view_button_press), NULL);
}

GtkWidget *popup_grid_menu(GtkTreeView *view, GdkEventButton *event) {
  end_cell_edit(view);
  GtkWidget *menu = gtk_menu_new();
  GtkAccelGroup *keys = gtk_accel_group_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), keys);
  // Hands the creation reference to the menu, which releases the group when it is itself
  // finalized.
  g_object_set_data_full(G_OBJECT(menu), "grid-menu-keys", keys, g_object_unref);
  const GdkModifierType ctrl = GDK_CONTROL_MASK;
  const GdkModifierType shift = GDK_SHIFT_MASK;
  const GdkModifierType ctrl_shift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  add_item(menu, keys, view, "Find...", find, GDK_f, ctrl);
  add_item(menu, keys, view, "Filter...", filter, GDK_f, ctrl_shift);
  add_item(menu, keys, view, "Find Next", next, GDK_F3);
  add_item(menu, keys, view, "Find Previous", previous, GDK_F3, shift);
  add_separator(menu);
  add_item(menu, keys, view, "Copy Cell", copy_cursor_cell, GDK_c, ctrl);
  add_item(menu, keys, view, "Copy Row", copy_selected_row, GDK_c, ctrl_shift);
  add_item(menu, keys, view, "Copy All Rows", copy_all_rows);
  add_item(menu, keys, view, "Paste", paste_clipboard, GDK_v, ctrl);
  // paste_records refuses to work without undo, so its two items are offered under the same
  // condition.
  if (undo_enabled()) {
    add_item(menu, keys, view, "Paste rows", paste_rows_clipboard);
    add_item(menu, keys, view, "Import CSV...", import_csv_chosen);
    add_item(menu, keys, view, "Set to NULL", null_cursor_cell, GDK_0, ctrl);
  }
  add_separator(menu);
  add_item(menu, keys, view, "Export as CSV...", export_csv_chosen);
  gtk_widget_show_all(menu);
  g_signal_connect(menu, "deactivate", G_CALLBACK(menu_closed), NULL);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(view), NULL);
  if (event)
    gtk_menu_popup(GTK_MENU(menu), NULL, NULL, NULL, NULL, event->button, event->time);
  else
    gtk_menu_popup(GTK_MENU(menu), NULL, NULL, at_cursor, view, 0, gtk_get_current_event_time());
  return menu;
}
