// In-memory editing of the grid: New, Delete, cell edits and check boxes.
// An edit that changes a cell also forgets its NULL mark and the value kept
// from the database (see models.cpp). An edit that leaves the cell showing
// what it showed ("NULL" for a NULL) changes nothing; any other is stored,
// also an empty text or 0 over a NULL.
#include "querygrid.h"

#include "ui/null_cells.h"
#include "ui/unsaved.h"
#include "ui/grid_filter.h"
#include "ui/grid_keys.h"
#include "ui/outcome.h"
#include "ui/undo.h"

#include <climits>
#include <cstdlib>

// Leading blanks are skipped and reading stops at the first character that is no digit: "12abc"
// gives 12, while "abc" and an empty text give 0. Where long has 64 bits, "3000000000" is read
// whole and then held at 2147483647; a plain cast would wrap it.
int cell_number(const char *text) {
  // atoi's reading, with numbers beyond int held at its limits.
  long v = std::strtol(text, NULL, 10);
  if (v > INT_MAX)
    return INT_MAX;
  if (v < INT_MIN)
    return INT_MIN;
  return (int)v;
}

// Fills the field columns by type and leaves the hidden columns after them at the store's zero
// defaults, so no cell of the new row starts out marked NULL. The undo step records only the row's
// state after the change, as there was no row before it.
void add_item(GtkWidget *, gpointer) {
  if (!items_model)
    return;
  GtkListStore *store = GTK_LIST_STORE(items_model);
  GtkTreeIter iter;
  undo_begin();
  gtk_list_store_append(store, &iter);
  for (int i = 0; i <= grid_fld_cnt; i++) {
    if (grid_types[i] == G_TYPE_STRING)
      gtk_list_store_set(store, &iter, i, "***", -1);
    else if (grid_types[i] == G_TYPE_INT)
      gtk_list_store_set(store, &iter, i, 0, -1);
    else if (grid_types[i] == G_TYPE_BOOLEAN)
      gtk_list_store_set(store, &iter, i, FALSE, -1);
  }
  note_row_changed(items_model, &iter);
  undo_row_after(items_model, &iter);
  undo_end();
  show_new_row(items_model, &iter);
}

void remove_item(GtkWidget *, gpointer) {
  if (!treeview || !items_model)
    return;
  GtkTreeIter iter;
  if (selected_store_row(GTK_TREE_VIEW(treeview), &iter)) {
    undo_begin();
    // Both calls need the row still in the store: gtk_list_store_remove moves the iterator on to
    // the next row, or makes it invalid after the last one.
    undo_row_removing(items_model, &iter);
    note_row_removed(items_model, &iter);
    gtk_list_store_remove(GTK_LIST_STORE(items_model), &iter);
    undo_end();
  }
}

// Stores a typed text through the column number attached to the renderer. The bound
// null_column(model) keeps edits out of the hidden bookkeeping columns.
void cell_edited(GtkCellRendererText *cell, const gchar *path_string, const gchar *new_text,
                 gpointer data) {
  GtkTreeModel *model = GTK_TREE_MODEL(data);
  GtkListStore *store = GTK_LIST_STORE(data);
  gint column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), "column"));
  GtkTreePath *path = store_path_of(model, path_string);
  GtkTreeIter iter;
  if (path && column >= 0 && column < null_column(model) &&
      gtk_tree_model_get_iter(model, &iter, path)) {
    GType type = gtk_tree_model_get_column_type(model, column);
    // Tested before undo_begin, so an edit that changes nothing leaves no undo step and no unsaved
    // mark. Check box columns are handled by fixed_toggled.
    if ((type == G_TYPE_STRING || type == G_TYPE_INT) &&
        edit_changes_cell(model, &iter, column, new_text)) {
      undo_begin();
      undo_row_before(model, &iter);
      if (type == G_TYPE_STRING)
        gtk_list_store_set(store, &iter, column, new_text, -1);
      else
        gtk_list_store_set(store, &iter, column, cell_number(new_text), -1);
      forget_original(store, &iter, column);
      note_row_changed(model, &iter);
      undo_row_after(model, &iter);
      undo_end();
    }
  }
  if (path)
    gtk_tree_path_free(path);
}

// Flips the stored value with no test for a change, since a click always makes one. A NULL box
// holds FALSE under its mark, so the first click on it gives a ticked box that is no longer NULL.
void fixed_toggled(GtkCellRendererToggle *cell, const gchar *path_str, gpointer data) {
  GtkTreeModel *model = GTK_TREE_MODEL(data);
  GtkListStore *store = GTK_LIST_STORE(data);
  gint column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), "column"));
  GtkTreePath *path = store_path_of(model, path_str);
  GtkTreeIter iter;
  if (path && column >= 0 && column < null_column(model) &&
      gtk_tree_model_get_column_type(model, column) == G_TYPE_BOOLEAN &&
      gtk_tree_model_get_iter(model, &iter, path)) {
    gboolean fixed = FALSE;
    gtk_tree_model_get(model, &iter, column, &fixed, -1);
    undo_begin();
    undo_row_before(model, &iter);
    gtk_list_store_set(store, &iter, column, !fixed, -1);
    forget_original(store, &iter, column);
    note_row_changed(model, &iter);
    undo_row_after(model, &iter);
    undo_end();
  }
  if (path)
    gtk_tree_path_free(path);
}

bool grid_cell_null(GtkTreeModel *model, GtkTreeIter *iter, gint column) {
  return cell_is_null(model, iter, column);
}

void set_cell_null(GtkTreeModel *model, GtkTreeIter *iter, gint column, const char *title) {
  // The range is checked first because column indexes grid_takes_null just below.
  if (column < 0 || column > grid_fld_cnt || column >= null_column(model))
    return;
  if (!grid_takes_null[column]) {
    show_outcome(OUTCOME_REFUSED,
                 std::string("Not set to NULL: column ") + title + " does not take NULL");
    return;
  }
  // A cell that is NULL already ends here, before an undo step is opened.
  if (cell_is_null(model, iter, column))
    return;
  GtkListStore *store = GTK_LIST_STORE(model);
  undo_begin();
  undo_row_before(model, iter);
  // The cell holds the empty text, 0 or an unticked box under its mark.
  forget_original(store, iter, column);
  GType type = gtk_tree_model_get_column_type(model, column);
  if (type == G_TYPE_STRING)
    gtk_list_store_set(store, iter, column, NULL, -1);
  else if (type == G_TYPE_INT)
    gtk_list_store_set(store, iter, column, 0, -1);
  else if (type == G_TYPE_BOOLEAN)
    gtk_list_store_set(store, iter, column, FALSE, -1);
  // The marks of a row share one integer, bit i for column i, so the new bit is added to those
  // already set: with column 1 marked (2), marking column 3 gives 2 | 8 = 10. This has to follow
  // forget_original, which would take the mark away again.
  guint nulls = 0;
  gtk_tree_model_get(model, iter, null_column(model), &nulls, -1);
  gtk_list_store_set(store, iter, null_column(model), nulls | (1u << column), -1);
  note_row_changed(model, iter);
  undo_row_after(model, iter);
  undo_end();
}
