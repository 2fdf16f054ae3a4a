/*
 * Picks the separator by position alone, so a list filled without insert_separator_row loses its
 * sixth value to the line.
 */
#include "ui/combo.h"

void editing_started(GtkCellRenderer *, GtkCellEditable *editable, const gchar *, gpointer) {
  // A text renderer's editable is a plain entry, without rows.
  if (GTK_IS_COMBO_BOX(editable))
    gtk_combo_box_set_row_separator_func(GTK_COMBO_BOX(editable), separator_row, NULL, NULL);
}

gboolean separator_row(GtkTreeModel *model, GtkTreeIter *iter, gpointer) {
  GtkTreePath *path = gtk_tree_model_get_path(model, iter);
  gboolean sep = gtk_tree_path_get_indices(path)[0] == SEPARATOR_POSITION;
  gtk_tree_path_free(path);
  return sep;
}

void insert_separator_row(GtkListStore *store) {
  // Five rows end at index 4, so none would be hidden.
  if (gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), NULL) <= SEPARATOR_POSITION)
    return;
  GtkTreeIter iter;
  // A second call would add another blank row.
  gtk_list_store_insert(store, &iter, SEPARATOR_POSITION);
}
