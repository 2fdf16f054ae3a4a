/*
 * Overrides what a renderer draws without touching the store: GTK runs these cell data functions
 * after the column's attributes have set the text. Whether a cell is NULL comes from the row's
 * mark bits through cell_is_null, and drawing, shown_text and edit_changes_cell all rely on that
 * one test. Cutting goes through cut_text, for display only.
 */
#include "ui/null_cells.h"

#include "ui/kept_values.h"

#include <cstring>

namespace {

// The attributes have set the cell's own text: a long one is cut.
void cut_cell_text(GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter, gint column) {
  if (gtk_tree_model_get_column_type(model, column) != G_TYPE_STRING)
    return;
  gchar *text = NULL;
  gtk_tree_model_get(model, iter, column, &text, -1);
  // strlen counts bytes, never fewer than characters, so this is a cheap first test: 600 two-byte
  // characters pass it, and cut_text then returns them whole.
  if (text && strlen(text) > CELL_SHOWN_CHARS)
    g_object_set(cell, "text", cut_text(text, CELL_SHOWN_CHARS).c_str(), NULL);
  g_free(text);
}

void null_cell_data(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
                    GtkTreeIter *iter, gpointer data) {
  bool null = cell_is_null(model, iter, GPOINTER_TO_INT(data));
  // A toggle renderer has no "text" or "style" property, so it must leave before the code below.
  if (GTK_IS_CELL_RENDERER_TOGGLE(cell)) {
    g_object_set(cell, "inconsistent", null, NULL);
    return;
  }
  // A NULL shows the mark.
  if (null)
    g_object_set(cell, "text", NULL_MARK, NULL);
  else
    cut_cell_text(cell, model, iter, GPOINTER_TO_INT(data));
  // One renderer draws all rows of the column, so the look is set for ordinary cells too;
  // otherwise the grey slant would carry over from a NULL row.
  set_null_look(cell, null);
}

void long_cell_data(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
                    GtkTreeIter *iter, gpointer data) {
  cut_cell_text(cell, model, iter, GPOINTER_TO_INT(data));
}

void list_row_data(GtkCellLayout *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
                   gpointer data) {
  gint column = GPOINTER_TO_INT(data);
  gchar *text = NULL;
  gtk_tree_model_get(model, iter, column, &text, -1);
  if (text && strlen(text) > LIST_ROW_CHARS)
    g_object_set(cell, "text", cut_text(text, LIST_ROW_CHARS).c_str(), NULL);
  g_free(text);
}

} // namespace

std::string cut_text(const char *text, long chars) {
  const gchar *end = NULL;
  // `end` stops at the first invalid byte or at the terminating zero, so `length` counts valid
  // characters only. With `chars` 4, "abcdef" becomes "abcd…", and "ab" followed by an invalid
  // byte becomes "ab…".
  g_utf8_validate(text, -1, &end);
  glong length = g_utf8_strlen(text, end - text);
  if (length <= chars && !*end)
    return text;
  if (length > chars)
    end = g_utf8_offset_to_pointer(text, chars);
  return std::string(text, end - text) + "\u2026";
}

void cut_long_cells(GtkTreeViewColumn *view_column, GtkCellRenderer *renderer, gint column) {
  gtk_tree_view_column_set_cell_data_func(view_column, renderer, long_cell_data,
                                          GINT_TO_POINTER(column), NULL);
}

void cut_long_list_rows(GtkComboBox *combo, gint text_column) {
  GtkTreeModel *list = gtk_combo_box_get_model(combo);
  if (!list || text_column < 0 || text_column >= gtk_tree_model_get_n_columns(list) ||
      gtk_tree_model_get_column_type(list, text_column) != G_TYPE_STRING ||
      g_object_get_data(G_OBJECT(combo), "gridora-cut-rows"))
    return;
  // The mark makes a repeated call do nothing. It is set only after the checks, so a combo that
  // has no model yet can be passed again later.
  g_object_set_data(G_OBJECT(combo), "gridora-cut-rows", GINT_TO_POINTER(1));
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
  for (GList *l = cells; l; l = l->next)
    if (GTK_IS_CELL_RENDERER_TEXT(l->data))
      gtk_cell_layout_set_cell_data_func(GTK_CELL_LAYOUT(combo), GTK_CELL_RENDERER(l->data),
                                         list_row_data, GINT_TO_POINTER(text_column), NULL);
  g_list_free(cells);
}

bool cell_is_null(GtkTreeModel *model, GtkTreeIter *iter, gint column) {
  guint nulls = 0;
  gtk_tree_model_get(model, iter, null_column(model), &nulls, -1);
  // The bound keeps the shift within 32 bits; a column outside 0 to 31 counts as not NULL. With
  // `nulls` 5, columns 0 and 2 are NULL.
  return column >= 0 && column < 32 && (nulls & (1u << column));
}

void show_null_cells(GtkTreeViewColumn *view_column, GtkCellRenderer *renderer, gint column) {
  if (!GTK_IS_CELL_RENDERER_TOGGLE(renderer))
    prepare_null_look(renderer);
  gtk_tree_view_column_set_cell_data_func(view_column, renderer, null_cell_data,
                                          GINT_TO_POINTER(column), NULL);
}

void prepare_null_look(GtkCellRenderer *renderer) {
  // Setting "foreground" also switches the colour on, so "foreground-set" has to follow it.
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
  // Compares with the whole stored text, not the cut one. Over a NULL, "NULL" is no change but ""
  // is; over the number 7, "07" is a change.
  return new_text && shown_text(model, iter, column) != new_text;
}
