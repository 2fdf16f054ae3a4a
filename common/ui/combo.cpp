/*
 * Prepares a cell's combo box as its edit starts: one list row is drawn as a separator, and in a
 * box with an entry a choice from the list ends the edit. The choice only queues an idle callback,
 * which ends the edit later if the combo box is still there.
 */
#include "ui/combo.h"

#include "ui/grid_keys.h"

namespace {

// The slot is NULL by now if the combo box was finalized first; it is freed either way.
gboolean end_list_edit(gpointer data) {
  GtkWidget **slot = static_cast<GtkWidget **>(data);
  if (*slot) {
    g_object_remove_weak_pointer(G_OBJECT(*slot), reinterpret_cast<gpointer *>(slot));
    GtkWidget *view = gtk_widget_get_parent(*slot);
    if (view && GTK_IS_TREE_VIEW(view))
      end_cell_edit(GTK_TREE_VIEW(view));
  }
  delete slot;
  return FALSE;
}

// A value chosen from the list of a drop-down with an entry ends the edit,
// as it ends the edit of one without: once the list has closed.
void list_choice(GtkComboBox *combo, gpointer) {
  // Typing in the entry also sends "changed", with no active row (-1): that must not end the edit.
  if (gtk_combo_box_get_active(combo) < 0)
    return;
  GtkWidget **slot = new GtkWidget *(GTK_WIDGET(combo));
  g_object_add_weak_pointer(G_OBJECT(combo), reinterpret_cast<gpointer *>(slot));
  g_idle_add(end_list_edit, slot);
}

} // namespace

void editing_started(GtkCellRenderer *, GtkCellEditable *editable, const gchar *, gpointer) {
  if (!GTK_IS_COMBO_BOX(editable))
    return;
  gtk_combo_box_set_row_separator_func(GTK_COMBO_BOX(editable), separator_row, NULL, NULL);
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(editable));
  if (child && GTK_IS_ENTRY(child))
    g_signal_connect(editable, "changed", G_CALLBACK(list_choice), NULL);
}

gboolean separator_row(GtkTreeModel *model, GtkTreeIter *iter, gpointer) {
  GtkTreePath *path = gtk_tree_model_get_path(model, iter);
  gboolean sep = gtk_tree_path_get_indices(path)[0] == SEPARATOR_POSITION;
  gtk_tree_path_free(path);
  return sep;
}

void insert_separator_row(GtkListStore *store) {
  if (gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), NULL) <= SEPARATOR_POSITION)
    return;
  GtkTreeIter iter;
  gtk_list_store_insert(store, &iter, SEPARATOR_POSITION);
}
