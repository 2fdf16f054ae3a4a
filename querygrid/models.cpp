// The two stores behind the grid: the data statement's rows and the lookup
// list.
//
// An items store has one column per field (a field of type 0 is kept as
// text, unseen) and two hidden columns after them:
// - a bit mask (guint) with bit i set while field i holds the SQL NULL it
//   was read as; the cell itself shows the empty text, 0 or an unticked box;
// - a string vector, null for most rows, holding for each field "" or the
//   SQL text of the value as read when the cell cannot show it exactly (a
//   character the text conversion replaces, a number out of range, a
//   TINYINT other than 0 and 1). A save writes that text for a cell nobody
//   edited, so a row goes back to the table as it came.
#include "querygrid.h"
#include "statements.h"

#include "uf8.h"

#include <cppconn/resultset.h>

#include <cstring>

char *grid_text(const std::string &raw) {
  const wchar_t *wide = GetWC(raw.c_str());
  char *utf8 = WChar_to_UTF8(wide);
  delete[] wide;
  return utf8;
}

gint null_column(GtkTreeModel *model) {
  return gtk_tree_model_get_n_columns(model) - 2;
}

gint original_column(GtkTreeModel *model) {
  return gtk_tree_model_get_n_columns(model) - 1;
}

GType store_type(GType type) {
  return type == G_TYPE_INT || type == G_TYPE_BOOLEAN ? type : G_TYPE_STRING;
}

GtkListStore *new_items_store(int cnt, const GType *types) {
  GType columns[MAX_FIELDS + 2];
  for (int i = 0; i <= cnt; i++)
    columns[i] = store_type(types[i]);
  columns[cnt + 1] = G_TYPE_UINT;
  columns[cnt + 2] = G_TYPE_STRV;
  return gtk_list_store_newv(cnt + 3, columns);
}

namespace {

void keep_original(gchar **&kept, int cnt, int i, const std::string &raw, GType type) {
  if (!kept) {
    kept = g_new(gchar *, cnt + 2);
    for (int j = 0; j <= cnt; j++)
      kept[j] = g_strdup("");
    kept[cnt + 1] = NULL;
  }
  g_free(kept[i]);
  kept[i] = g_strdup(original_value(raw, type).c_str());
}

void read_cell(GtkListStore *store, GtkTreeIter *iter, sql::ResultSet *rs, int i, GType type,
               guint &nulls, gchar **&kept, int cnt) {
  unsigned int col = i + 1;
  std::string raw = rs->getString(col);
  bool null = rs->wasNull();
  if (null)
    nulls |= 1u << i;
  if (type == G_TYPE_INT) {
    int v = null ? 0 : rs->getInt(col);
    gtk_list_store_set(store, iter, i, v, -1);
    if (!null && raw != std::to_string(v))
      keep_original(kept, cnt, i, raw, type);
  } else if (type == G_TYPE_BOOLEAN) {
    gboolean b = null ? FALSE : rs->getBoolean(col);
    gtk_list_store_set(store, iter, i, b, -1);
    if (!null && raw != (b ? "1" : "0"))
      keep_original(kept, cnt, i, raw, type);
  } else if (null) {
    gtk_list_store_set(store, iter, i, NULL, -1);
  } else {
    char *text = grid_text(raw);
    gtk_list_store_set(store, iter, i, text, -1);
    if (std::strlen(text) != raw.size() || std::memcmp(text, raw.data(), raw.size()) != 0)
      keep_original(kept, cnt, i, raw, type);
    delete[] text;
  }
}

} // namespace

void read_items_row(GtkListStore *store, sql::ResultSet *rs, int cnt, const GType *types) {
  GtkTreeIter iter;
  gtk_list_store_append(store, &iter);
  guint nulls = 0;
  gchar **kept = NULL;
  try {
    for (int i = 0; i <= cnt; i++)
      read_cell(store, &iter, rs, i, types[i], nulls, kept, cnt);
  } catch (...) {
    g_strfreev(kept);
    throw;
  }
  if (nulls)
    gtk_list_store_set(store, &iter, cnt + 1, nulls, -1);
  if (kept) {
    gtk_list_store_set(store, &iter, cnt + 2, kept, -1);
    g_strfreev(kept);
  }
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
    kept[column] = g_strdup("");
    bool any = false;
    for (gchar **k = kept; *k; k++)
      any = any || **k;
    gtk_list_store_set(store, iter, ocol, any ? kept : NULL, -1);
  }
  g_strfreev(kept);
}

void release_products() {
  if (!products)
    return;
  for (guint i = 0; i < products->len; i++)
    delete[] g_array_index(products, Prod, i).product;
  g_array_free(products, TRUE);
  products = NULL;
}

GtkTreeModel *create_products_model() {
  release_products();
  products = g_array_sized_new(FALSE, FALSE, sizeof(Prod), 1);
  add_products();
  GtkListStore *store = gtk_list_store_new(NUM_PRODUCT_COLUMNS, G_TYPE_STRING);
  for (guint i = 0; i < products->len; i++) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, COLUMN_PRODUCT_TEXT, g_array_index(products, Prod, i).product,
                       -1);
  }
  return GTK_TREE_MODEL(store);
}
