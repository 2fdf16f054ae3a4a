/*
 * Builds the shell's main window and leaves its widgets in variables that outlive the call. The
 * two statement entries are made first, then the window, whose box gets the menu, the warning bar
 * and the scrolled area in that order. Destroying the window sets `window` to null and then ends
 * the main loop.
 */
#include "shell.h"

namespace {
void quit_main_loop(GtkWidget *, gpointer) {
  // Calling gtk_main_quit with no loop running is an error in GTK, and a window can be destroyed
  // outside one.
  if (gtk_main_level() > 0)
    gtk_main_quit();
}
} // namespace

void build_shell_window(const char *query1, const char *query2) {
  entry1 = gtk_entry_new();
  // Neither entry is packed into a container here, so sinking the floating reference is what keeps
  // it owned.
  g_object_ref_sink(entry1);
  gtk_entry_set_text(GTK_ENTRY(entry1), query1);
  entry2 = gtk_entry_new();
  g_object_ref_sink(entry2);
  gtk_entry_set_text(GTK_ENTRY(entry2), query2);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Gridora");
  gtk_container_set_border_width(GTK_CONTAINER(window), 5);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_widget_destroyed), &window);
  g_signal_connect(window, "destroy", G_CALLBACK(quit_main_loop), NULL);

  vbox = gtk_vbox_new(FALSE, 5);
  add_menu();

  GtkWidget *bar = gtk_info_bar_new();
  gtk_box_pack_start(GTK_BOX(vbox), bar, FALSE, FALSE, 0);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  GtkWidget *label = gtk_label_new("You may edit the cells below!");
  gtk_box_pack_start(GTK_BOX(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label, FALSE, FALSE,
                     0);

  sw = gtk_scrolled_window_new(NULL, NULL);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_ETCHED_IN);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_box_pack_start(GTK_BOX(vbox), sw, TRUE, TRUE, 0);

  gtk_container_add(GTK_CONTAINER(window), vbox);
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
  gtk_widget_show_all(window);
}
