/*
 * Draws NULL marks and decides whether an edit counts, both from the mark bits in the row's hidden
 * column. The cell data function asks cell_is_null at each drawing, and edit_changes_cell compares
 * typed text with what shown_text says is on screen.
 */
#include "ui/null_cells.h"

#include "ui/kept_values.h"

namespace {

void null_cell_data(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
                    GtkTreeIter *iter, gpointer data) {
  bool null = cell_is_null(model, iter, GPOINTER_TO_INT(data));
  if (GTK_IS_CELL_RENDERER_TOGGLE(cell)) {
    g_object_set(cell, "inconsistent", null, NULL);
    return;
  }
  // The attributes have set the cell's own text; a NULL shows the mark.
  if (null)
    g_object_set(cell, "text", NULL_MARK, NULL);
  // Called for cells that are not NULL too: one renderer draws every row of its column, and the
  // grey slant would otherwise carry over to the next.
  set_null_look(cell, null);
}

} // namespace

bool cell_is_null(GtkTreeModel *model, GtkTreeIter *iter, gint column) {
  guint nulls = 0;
  gtk_tree_model_get(model, iter, null_column(model), &nulls, -1);
  return column >= 0 && column < 32 && (nulls & (1u << column));
}

void show_null_cells(GtkTreeViewColumn *view_column, GtkCellRenderer *renderer, gint column) {
  if (!GTK_IS_CELL_RENDERER_TOGGLE(renderer))
    prepare_null_look(renderer);
  gtk_tree_view_column_set_cell_data_func(view_column, renderer, null_cell_data,
                                          GINT_TO_POINTER(column), NULL);
}

void prepare_null_look(GtkCellRenderer *renderer) {
  // Setting the colour also switches it on, so it is switched off after it, in this order.
  g_object_set(renderer, "foreground", "grey50", "foreground-set", FALSE, NULL);
}

void set_null_look(GtkCellRenderer *renderer, bool null) {
  g_object_set(renderer, "style", null ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL, "foreground-set",
               null, NULL);
}

std::string shown_text(GtkTreeModel *model, GtkTreeIter *iter, gint column) {
  if (cell_is_null(model, iter, column))
    return NULL_MARK;
  if (gtk_tree_model_get_column_type(model, column) == G_TYPE_INT) {
    gint v = 0;
    gtk_tree_model_get(model, iter, column, &v, -1);
    return std::to_string(v);
  }
  gchar *text = NULL;
  gtk_tree_model_get(model, iter, column, &text, -1);
  std::string shown = text ? text : "";
  g_free(text);
  return shown;
}

bool edit_changes_cell(GtkTreeModel *model, GtkTreeIter *iter, gint column, const gchar *new_text) {
  // Typing 0 over a NULL compares "0" with "NULL" and counts as a change; leaving the mark's text
  // as it stands does not.
  return new_text && shown_text(model, iter, column) != new_text;
}
