#include "shell/shell.h"

#include "ui/grid_keys.h"
#include "ui/unsaved.h"

#include <string>

gint statement_entry_chars(const char *statement1, const char *statement2) {
  // Counts characters, not bytes, so the longer statement is found correctly in UTF-8 text too.
  // Both arguments must be valid strings.
  glong n = MAX(g_utf8_strlen(statement1, -1), g_utf8_strlen(statement2, -1));
  // An entry's width in characters counts average ones: capitals and
  // blanks of a statement take some more.
  n += n / 5 + 2;
  // A longest statement of 60 characters gives 60 + 12 + 2 = 74. Two empty ones give 2, raised to
  // 20, and 90 gives 110, cut to 100.
  return (gint)CLAMP(n, 20, 100);
}

void interactive_dialog_clicked(GtkButton *, gpointer) {
  const ShellProgram &program = shell_in_use();
  GtkWidget *entry1 = *program.entry1, *entry2 = *program.entry2;
  GtkWidget *dialog = gtk_dialog_new_with_buttons("Data source", GTK_WINDOW(*program.window),
                                                  GTK_DIALOG_MODAL, "gtk-yes", DIALOG_RESPONSE_YES,
                                                  "gtk-no", DIALOG_RESPONSE_NO, NULL);

  GtkWidget *hbox = gtk_hbox_new(FALSE, 8);
  gtk_container_set_border_width(GTK_CONTAINER(hbox), 8);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), hbox, FALSE, FALSE,
                     0);

  GtkWidget *stock = gtk_image_new_from_stock("gtk-dialog-info", GTK_ICON_SIZE_DIALOG);
  gtk_box_pack_start(GTK_BOX(hbox), stock, FALSE, FALSE, 0);

  GtkWidget *table = gtk_table_new(2, 2, FALSE);
  gtk_table_set_row_spacings(GTK_TABLE(table), 4);
  gtk_table_set_col_spacings(GTK_TABLE(table), 4);
  gtk_box_pack_start(GTK_BOX(hbox), table, TRUE, TRUE, 0);

  GtkWidget *label = gtk_label_new_with_mnemonic("_SQL 1");
  gtk_table_attach_defaults(GTK_TABLE(table), label, 0, 1, 0, 1);
  GtkWidget *local_entry1 = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(local_entry1), gtk_entry_get_text(GTK_ENTRY(entry1)));
  gtk_table_attach_defaults(GTK_TABLE(table), local_entry1, 1, 2, 0, 1);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), local_entry1);

  label = gtk_label_new_with_mnemonic("S_QL 2");
  gtk_table_attach_defaults(GTK_TABLE(table), label, 0, 1, 1, 2);
  GtkWidget *local_entry2 = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(local_entry2), gtk_entry_get_text(GTK_ENTRY(entry2)));
  gtk_table_attach_defaults(GTK_TABLE(table), local_entry2, 1, 2, 1, 2);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), local_entry2);

  // Return in either entry accepts, as the default button says, and the
  // entries show the statements whole.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), DIALOG_RESPONSE_YES);
  gtk_entry_set_activates_default(GTK_ENTRY(local_entry1), TRUE);
  gtk_entry_set_activates_default(GTK_ENTRY(local_entry2), TRUE);
  gint chars = statement_entry_chars(gtk_entry_get_text(GTK_ENTRY(local_entry1)),
                                     gtk_entry_get_text(GTK_ENTRY(local_entry2)));
  gtk_entry_set_width_chars(GTK_ENTRY(local_entry1), chars);
  gtk_entry_set_width_chars(GTK_ENTRY(local_entry2), chars);
  guard_entry_paste(GTK_ENTRY(local_entry1));
  guard_entry_paste(GTK_ENTRY(local_entry2));

  gtk_widget_show_all(hbox);
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));

  std::string text1 = gtk_entry_get_text(GTK_ENTRY(local_entry1));
  std::string text2 = gtk_entry_get_text(GTK_ENTRY(local_entry2));
  gtk_widget_destroy(dialog);
  // A reload replaces the grid: unsaved edits are saved or given up first,
  // or the statements and the grid stay as they were.
  if (response == DIALOG_RESPONSE_YES && may_discard_edits(DISCARD_BY_RELOADING)) {
    gtk_entry_set_text(GTK_ENTRY(entry1), text1.c_str());
    gtk_entry_set_text(GTK_ENTRY(entry2), text2.c_str());
    program.load();
  }
  // The grid, old or new, has the keyboard again.
  give_grid_keyboard(*program.window);
}
