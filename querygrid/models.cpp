// The two stores behind the grid: the data statement's rows and the lookup
// list.
//
// An items store has one column per field (a field of type 0 is kept as
// text, unseen) and after them the two hidden columns of the values as read
// (kept_values.h). A TINYINT other than 0 and 1 and a number out of range are
// kept values too.
#include "querygrid.h"
#include "statements.h"

#include "db/cancel.h"
#include "db/row_check.h"
#include "text/grid_text.h"

#include <cppconn/resultset.h>

#include <cstring>

GType store_type(GType type) {
  return type == G_TYPE_INT || type == G_TYPE_BOOLEAN ? type : G_TYPE_STRING;
}

GtkListStore *new_items_store(int cnt, const GType *types) {
  GType columns[MAX_FIELDS];
  for (int i = 0; i <= cnt; i++)
    columns[i] = store_type(types[i]);
  return new_store_keeping_values(cnt + 1, columns);
}

namespace {

// The number in `raw` when it is a plain decimal of at most nine digits.
// The connector's getInt reads such a text as just this number (getBoolean
// as whether it is not 0), so the common case needs no second call.
// `canonical` tells whether std::to_string writes the number as `raw`.
bool short_number(const std::string &raw, int &v, bool &canonical) {
  bool negative = !raw.empty() && raw[0] == '-';
  size_t i = negative ? 1 : 0;
  size_t digits = raw.size() - i;
  if (digits == 0 || digits > 9)
    return false;
  canonical = raw[i] != '0' || (digits == 1 && !negative);
  int n = 0;
  for (; i < raw.size(); i++) {
    unsigned int d = (unsigned char)raw[i] - '0';
    if (d > 9)
      return false;
    n = n * 10 + (int)d;
  }
  v = negative ? -n : n;
  return true;
}

// The cells of one row, gathered for a single store call.
struct RowCells {
  GValue values[MAX_FIELDS + 2];
  gint columns[MAX_FIELDS + 2];
  int count;
  std::string raw[MAX_FIELDS]; // the texts read; static strings point into them
  char *converted[MAX_FIELDS]; // the conversions' results, released after the call
  guint nulls;
  gchar **kept;
};

GValue *next_value(RowCells &row, int column, GType type) {
  GValue *v = &row.values[row.count];
  g_value_init(v, type);
  row.columns[row.count++] = column;
  return v;
}

void release_cells(RowCells &row, int cnt) {
  for (int i = 0; i < row.count; i++)
    g_value_unset(&row.values[i]);
  for (int i = 0; i <= cnt; i++)
    delete[] row.converted[i];
  g_strfreev(row.kept);
}

void read_cell(RowCells &row, sql::ResultSet *rs, int i, GType type, int cnt) {
  unsigned int col = i + 1;
  std::string &raw = row.raw[i];
  // Takes the text out of the connector's string without copying it.
  rs->getString(col)->swap(raw);
  bool null = rs->wasNull();
  if (null)
    row.nulls |= 1u << i;
  if (type == G_TYPE_INT) {
    int v = 0;
    bool canonical = true;
    if (!null && !short_number(raw, v, canonical)) {
      v = rs->getInt(col);
      canonical = raw == std::to_string(v);
    }
    g_value_set_int(next_value(row, i, G_TYPE_INT), v);
    if (!null && !canonical)
      keep_original(row.kept, cnt + 1, i, raw, type);
  } else if (type == G_TYPE_BOOLEAN) {
    int v = 0;
    bool canonical;
    gboolean b = FALSE;
    if (!null)
      b = short_number(raw, v, canonical) ? v != 0 : rs->getBoolean(col);
    g_value_set_boolean(next_value(row, i, G_TYPE_BOOLEAN), b);
    if (!null && raw != (b ? "1" : "0"))
      keep_original(row.kept, cnt + 1, i, raw, type);
  } else if (null) {
    g_value_set_static_string(next_value(row, i, G_TYPE_STRING), NULL);
  } else {
    const char *text = raw.c_str();
    if (!ascii_text(text))
      text = row.converted[i] = grid_text(raw);
    // The store keeps its own copy.
    g_value_set_static_string(next_value(row, i, G_TYPE_STRING), text);
    if (!shown_exactly(text, raw))
      keep_original(row.kept, cnt + 1, i, raw, type);
  }
}

} // namespace

uint64_t read_items_row(GtkListStore *store, sql::ResultSet *rs, int cnt, const GType *types) {
  RowCells row;
  std::memset(row.values, 0, sizeof row.values);
  std::memset(row.converted, 0, sizeof row.converted);
  row.count = 0;
  row.nulls = 0;
  row.kept = NULL;
  try {
    for (int i = 0; i <= cnt; i++)
      read_cell(row, rs, i, types[i], cnt);
  } catch (...) {
    release_cells(row, cnt);
    throw;
  }
  if (row.nulls)
    g_value_set_uint(next_value(row, cnt + 1, G_TYPE_UINT), row.nulls);
  if (row.kept) {
    g_value_take_boxed(next_value(row, cnt + 2, G_TYPE_STRV), row.kept);
    row.kept = NULL;
  }
  // One call per row: the row arrives whole, with one "row-inserted".
  GtkTreeIter iter;
  gtk_list_store_insert_with_valuesv(store, &iter, -1, row.columns, row.values, row.count);
  // The row as read, for the save's check (row_check.h).
  const std::string *values[MAX_FIELDS];
  for (int i = 0; i <= cnt; i++)
    values[i] = row.nulls & (1u << i) ? nullptr : &row.raw[i];
  uint64_t hash = row_hash(values, cnt + 1);
  release_cells(row, cnt);
  return hash;
}

void release_products() {
  free_prods(products);
  products = NULL;
}

GtkTreeModel *create_items_model(void (*typed)()) {
  return load_items_model(typed).model;
}

void add_products() {
  read_products();
}

namespace {

// The lookup list read ahead, and what its reading reported.
struct LookupAhead {
  bool read = false;
  GArray *products = NULL;
  ErrorReport report;
};
LookupAhead ahead;

} // namespace

void read_lookup_ahead() {
  forget_lookup_ahead();
  GArray *shown = products;
  products = g_array_sized_new(FALSE, FALSE, sizeof(Prod), 1);
  ErrorReport report;
  try {
    report = read_products();
  } catch (ActionCancelled &) {
    free_prods(products);
    products = shown;
    throw;
  }
  ahead.products = products;
  ahead.report = report;
  ahead.read = true;
  products = shown;
}

void forget_lookup_ahead() {
  free_prods(ahead.products);
  ahead = LookupAhead();
}

ModelLoad load_products_model() {
  if (!ahead.read)
    return load_lookup_model(&products, read_products);
  free_prods(products);
  products = ahead.products;
  ModelLoad load;
  load.report = ahead.report;
  load.model = lookup_list_model(products);
  ahead = LookupAhead();
  return load;
}

GtkTreeModel *create_products_model() {
  return load_products_model().model;
}
