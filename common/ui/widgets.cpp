/*
 * Builds the main window, the grid's scroller and view, and the buttons, with the signal handlers
 * they share already connected. Closing the window passes through main_window_delete first; once
 * it is destroyed, the caller's slot is cleared and the main loop ends. The empty hint is a string
 * kept on the scroller, which draw_hint paints at each expose until a child is there.
 */
#include "ui/widgets.h"

#include "ui/unsaved.h"
#include "ui/busy.h"
#include "ui/grid_keys.h"

namespace {

// gtk_main_quit may only be called while a main loop runs; a window destroyed before the loop
// starts or after it ends has none to quit.
void quit_main_loop(GtkWidget *, gpointer) {
  if (gtk_main_level() > 0)
    gtk_main_quit();
}

} // namespace

GtkWidget *new_main_window(const char *title, GtkWidget **slot) {
  GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), title);
  gtk_container_set_border_width(GTK_CONTAINER(w), 5);
  *slot = w;
  // GTK writes null through `slot` at destruction, so the variable it points to must live at least
  // as long as the window.
  g_signal_connect(w, "destroy", G_CALLBACK(gtk_widget_destroyed), slot);
  g_signal_connect(w, "destroy", G_CALLBACK(quit_main_loop), NULL);
  // Closing the window with unsaved edits asks first.
  g_signal_connect(w, "delete-event", G_CALLBACK(main_window_delete), NULL);
  // Loads, saves and write-throughs show the watch cursor on it.
  busy_watch_window(w);
  return w;
}

GtkWidget *new_grid_scroller() {
  GtkWidget *s = gtk_scrolled_window_new(NULL, NULL);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(s), GTK_SHADOW_ETCHED_IN);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  return s;
}

namespace {

// Returns FALSE on both paths, so that the expose goes on to any other handler.
gboolean draw_hint(GtkWidget *scroller, GdkEventExpose *, gpointer) {
  const char *hint = empty_hint_of(scroller);
  GdkWindow *w = gtk_widget_get_window(scroller);
  if (!hint || !w || gtk_bin_get_child(GTK_BIN(scroller)))
    return FALSE;
  GtkAllocation a;
  gtk_widget_get_allocation(scroller, &a);
  PangoLayout *layout = gtk_widget_create_pango_layout(scroller, hint);
  // Leaves 12 pixels free on either side: a scroller 300 wide wraps the text at 276. The minimum
  // of 1 matters because Pango takes a width of -1 as no wrapping at all.
  pango_layout_set_width(layout, MAX(a.width - 24, 1) * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  int width, height;
  pango_layout_get_pixel_size(layout, &width, &height);
  cairo_t *cr = gdk_cairo_create(w);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  // A scrolled window has no GdkWindow of its own and draws on its parent's, hence the
  // allocation's x and y in the sum. With a height of 200 and a text 40 high, the text starts 80
  // below the top.
  cairo_move_to(cr, a.x + 12, a.y + (a.height - height) / 2);
  pango_cairo_show_layout(cr, layout);
  cairo_destroy(cr);
  g_object_unref(layout);
  return FALSE;
}

} // namespace

void show_hint_while_empty(GtkWidget *scroller, const char *hint) {
  g_object_set_data_full(G_OBJECT(scroller), "empty-hint", g_strdup(hint), g_free);
  // Connected after the default handler, so the hint is painted on top of what the scroller draws
  // itself.
  g_signal_connect_after(scroller, "expose-event", G_CALLBACK(draw_hint), NULL);
}

const char *empty_hint_of(GtkWidget *scroller) {
  return static_cast<const char *>(g_object_get_data(G_OBJECT(scroller), "empty-hint"));
}

GtkWidget *new_grid_view(GtkTreeModel *model) {
  GtkWidget *view = gtk_tree_view_new_with_model(model);
  gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(view), TRUE);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                              GTK_SELECTION_SINGLE);
  // Typing in the grid finds in its first text column.
  use_type_ahead(GTK_TREE_VIEW(view));
  return view;
}

GtkWidget *pack_button(GtkWidget *box, const char *label, GCallback handler, gpointer data) {
  GtkWidget *button = gtk_button_new_with_label(label);
  // A click leaves the keyboard with the grid, as in a toolbar.
  gtk_button_set_focus_on_click(GTK_BUTTON(button), FALSE);
  g_signal_connect(button, "clicked", handler, data);
  // A click keeps what is being typed in a cell: the edit ends first.
  end_cell_edit_on_press(button);
  gtk_box_pack_start(GTK_BOX(box), button, TRUE, TRUE, 0);
  return button;
}
