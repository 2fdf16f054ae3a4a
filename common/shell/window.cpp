/*
 * Assembles the main window from top to bottom and stores its widgets through the pointers in the
 * caller's ShellProgram. That program is registered first, because the menus find their box and
 * handlers through it, and the window is shown only once everything is packed.
 */
#include "ui/find_bar.h"
#include "ui/outcome.h"
#include "shell/shell.h"
#include "ui/unsaved.h"
#include "ui/widgets.h"

namespace {

// A hidden entry holding `text`, kept by its slot.
GtkWidget *statement_entry(const char *text) {
  GtkWidget *entry = gtk_entry_new();
  // The entry is put in no container here, so sinking its floating reference gives it an owner.
  g_object_ref_sink(entry);
  gtk_entry_set_text(GTK_ENTRY(entry), text);
  return entry;
}

} // namespace

void build_shell_window(const ShellProgram &program, const char *query1, const char *query2) {
  use_shell_program(program);
  *program.entry1 = statement_entry(query1);
  *program.entry2 = statement_entry(query2);

  GtkWidget *window = new_main_window("Gridora", program.window);
  watch_unsaved(window, "Gridora", program.save, NULL);

  GtkWidget *vbox = *program.vbox = gtk_vbox_new(FALSE, 5);
  // The vbox slot must be filled by now, and packing the menus first puts them above the
  // information bar.
  add_menu();

  GtkWidget *bar = gtk_info_bar_new();
  gtk_box_pack_start(GTK_BOX(vbox), bar, FALSE, FALSE, 0);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  GtkWidget *label = gtk_label_new("You may edit the cells below!");
  gtk_box_pack_start(GTK_BOX(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label, FALSE, FALSE,
                     0);
  set_outcome_label(label, bar);

  GtkWidget *sw = *program.sw = new_grid_scroller();
  gtk_box_pack_start(GTK_BOX(vbox), sw, TRUE, TRUE, 0);
  show_hint_while_empty(sw, EMPTY_GRID_HINT);
  pack_grid_tools(bar, sw);

  gtk_container_add(GTK_CONTAINER(window), vbox);
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
  gtk_widget_show_all(window);
}
