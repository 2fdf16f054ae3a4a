#include "ui/widgets.h"

#include "ui/unsaved.h"

namespace {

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
  g_signal_connect(w, "destroy", G_CALLBACK(gtk_widget_destroyed), slot);
  g_signal_connect(w, "destroy", G_CALLBACK(quit_main_loop), NULL);
  // Closing the window with unsaved edits asks first.
  g_signal_connect(w, "delete-event", G_CALLBACK(main_window_delete), NULL);
  return w;
}

GtkWidget *new_grid_scroller() {
  GtkWidget *s = gtk_scrolled_window_new(NULL, NULL);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(s), GTK_SHADOW_ETCHED_IN);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  return s;
}

GtkWidget *new_grid_view(GtkTreeModel *model) {
  GtkWidget *view = gtk_tree_view_new_with_model(model);
  gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(view), TRUE);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                              GTK_SELECTION_SINGLE);
  return view;
}

GtkWidget *pack_button(GtkWidget *box, const char *label, GCallback handler, gpointer data) {
  GtkWidget *button = gtk_button_new_with_label(label);
  g_signal_connect(button, "clicked", handler, data);
  gtk_box_pack_start(GTK_BOX(box), button, TRUE, TRUE, 0);
  return button;
}
