/*
 * Carries what a cell cannot show in two trailing columns of each row, so that a save can write it
 * back. Texts gathered by keep_original go in, forget_original erases one cell's share after an
 * edit, and value_as_read picks what an untouched cell writes.
 */
#include "ui/kept_values.h"

#include "db/sql_text.h"

#include <cstring>

GtkListStore *new_store_keeping_values(int n, const GType *types) {
  GType *columns = g_new(GType, n + 2);
  for (int i = 0; i < n; i++)
    columns[i] = types[i];
  columns[n] = G_TYPE_UINT;
  columns[n + 1] = G_TYPE_STRV;
  GtkListStore *store = gtk_list_store_newv(n + 2, columns);
  g_free(columns);
  return store;
}

// Counted from the end, so callers need not know n: with three shown columns the store has five,
// and the marks are at 3.
gint null_column(GtkTreeModel *model) {
  return gtk_tree_model_get_n_columns(model) - 2;
}

gint original_column(GtkTreeModel *model) {
  return gtk_tree_model_get_n_columns(model) - 1;
}

void keep_original(gchar **&kept, int n, int i, const std::string &raw, GType type) {
  if (!kept) {
    kept = g_new(gchar *, n + 1);
    for (int j = 0; j < n; j++)
      kept[j] = g_strdup("");
    kept[n] = NULL;
  }
  g_free(kept[i]);
  kept[i] = g_strdup(original_value(raw, type).c_str());
}

bool shown_exactly(const char *shown, const std::string &raw) {
  return std::strlen(shown) == raw.size() && std::memcmp(shown, raw.data(), raw.size()) == 0;
}

void forget_original(GtkListStore *store, GtkTreeIter *iter, gint column) {
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  gint ncol = null_column(model), ocol = original_column(model);
  guint nulls = 0;
  gchar **kept = NULL;
  gtk_tree_model_get(model, iter, ncol, &nulls, ocol, &kept, -1);
  if (nulls & (1u << column))
    gtk_list_store_set(store, iter, ncol, nulls & ~(1u << column), -1);
  if (kept && (gint)g_strv_length(kept) > column && kept[column][0]) {
    g_free(kept[column]);
    // An empty text rather than a null pointer, which would end the vector here and cut off the
    // later columns.
    kept[column] = g_strdup("");
    bool any = false;
    for (gchar **k = kept; *k; k++)
      any = any || **k;
    gtk_list_store_set(store, iter, ocol, any ? kept : NULL, -1);
  }
  g_strfreev(kept);
}

const char *value_as_read(guint nulls, gchar *const *kept, int i) {
  // The mark is tested first, so it wins over a kept text.
  if (nulls & (1u << i))
    return "NULL";
  if (kept && kept[i][0])
    return kept[i];
  return NULL;
}
