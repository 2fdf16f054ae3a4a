/*
 * Runs querygrid's handlers inside the test process and turns what they leave in the grid and on
 * the console into text that tests can compare. The helpers share querygrid's globals:
 * open_program() sets up the session, entries and scrolled window, load_grid() fills the entries
 * and loads the grid, the edit, toggle and save helpers act on that grid, and close_program()
 * tears it down. Calls must keep that order; QgTest makes the first and the last around each test.
 */
#include "test_qg_support.h"

#include "db/batch.h"

#include <cppconn/connection.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <regex>

namespace qg_test {

std::vector<TextRow> grid_rows(GtkTreeModel *model) {
  std::vector<TextRow> rows;
  if (!model)
    return rows;
  // The last two store columns are hidden ones, so a store of six columns gives rows of four
  // texts.
  gint fields = gtk_tree_model_get_n_columns(model) - 2;
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    TextRow row;
    for (gint i = 0; i < fields; i++) {
      GType t = gtk_tree_model_get_column_type(model, i);
      if (t == G_TYPE_STRING) {
        gchar *s = NULL;
        gtk_tree_model_get(model, &iter, i, &s, -1);
        // A null pointer gets its own marker, so it stays distinct from an empty string; the
        // string read is a copy, hence the g_free().
        row.push_back(s ? s : "<NULL>");
        g_free(s);
      } else if (t == G_TYPE_INT) {
        gint v;
        gtk_tree_model_get(model, &iter, i, &v, -1);
        row.push_back(std::to_string(v));
      } else {
        // Every type other than string and int is read as a gboolean, so a store column of a new
        // type needs its own branch.
        gboolean b;
        gtk_tree_model_get(model, &iter, i, &b, -1);
        row.push_back(b ? "1" : "0");
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// Masks come in the same row order as grid_rows(), so index i means the same row in both. There is
// no null check here: the model must exist.
std::vector<guint> grid_nulls(GtkTreeModel *model) {
  std::vector<guint> masks;
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    guint m;
    gtk_tree_model_get(model, &iter, null_column(model), &m, -1);
    masks.push_back(m);
  }
  return masks;
}

std::vector<std::string> list_texts(GtkTreeModel *model) {
  std::vector<std::string> texts;
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar *s;
    gtk_tree_model_get(model, &iter, 0, &s, -1);
    texts.push_back(s ? s : "<NULL>");
    g_free(s);
  }
  return texts;
}

std::vector<TextRow> table_rows(gridora_test::Db &db, const std::string &query) {
  std::vector<TextRow> rows;
  for (auto &r : db.rows(query)) {
    TextRow row;
    // SQL NULL becomes "NULL" here but a null grid cell becomes "<NULL>", so rows holding NULLs do
    // not compare equal to those of grid_rows().
    for (auto &c : r)
      row.push_back(c.value_or("NULL"));
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> view_titles() {
  std::vector<std::string> titles;
  if (!treeview)
    return titles;
  GList *columns = gtk_tree_view_get_columns(GTK_TREE_VIEW(treeview));
  for (GList *c = columns; c; c = c->next)
    titles.push_back(gtk_tree_view_column_get_title(GTK_TREE_VIEW_COLUMN(c->data)));
  // The list belongs to the caller but the columns belong to the view, so only the list is freed.
  g_list_free(columns);
  return titles;
}

// Returns the first renderer packed in the column, counting columns from 0. The pointer is
// borrowed: it outlives the freed list only because the column holds the renderer.
GtkCellRenderer *renderer_of(int n) {
  GtkTreeViewColumn *column = gtk_tree_view_get_column(GTK_TREE_VIEW(treeview), n);
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  GtkCellRenderer *r = GTK_CELL_RENDERER(cells->data);
  g_list_free(cells);
  return r;
}

void edit_cell(int n, const char *path, const char *text) {
  cell_edited(GTK_CELL_RENDERER_TEXT(renderer_of(n)), path, text, items_model);
}

void toggle_cell(int n, const char *path) {
  fixed_toggled(GTK_CELL_RENDERER_TOGGLE(renderer_of(n)), path, items_model);
}

// The header's extern declaration gives this const external linkage; without it the name would be
// local to this file.
const char *const kSampleRows =
    "('Pen', 1, 5, 1), ('Ink', 2, 3, 0), ('Pad', 3, 12, 0), ('Crème brûlée', 4, 7, 1)";

void create_sample_tables(gridora_test::Db &db) {
  db.exec("CREATE TABLE test(products CHAR(50), no INT, price INT, flag BOOL)");
  db.exec(std::string("INSERT INTO test VALUES ") + kSampleRows);
  db.exec("CREATE TABLE products(product CHAR(50))");
  db.exec("INSERT INTO products VALUES ('Ink'), ('Pad'), ('Pen'), ('Pencil'), ('Ruler'), "
          "('Eraser'), ('Crème brûlée')");
}

// Only the fixed text and `file` pass through re(); `message`, `code` and `state` are inserted as
// patterns, so a caller with literal text must escape it first. The line number matches any
// digits.
std::string sql_report_re(const std::string &file, const std::string &message,
                          const std::string &code, const std::string &state) {
  return re("\n# ERR: SQLException in ../" + file + "((function n/a)) on line ") + "[0-9]+" +
         re("\n\n# ERR: ") + message + re(" (MySQL error code: ") + code + re(", SQLState: ") +
         state + re(" )\nnot ok 1 - examples/connect.php\n");
}

// Escapes `state`, which the other overload takes as a pattern; `message` is still a pattern here.
std::string sql_report_re(const std::string &file, const std::string &message, int code,
                          const std::string &state) {
  return sql_report_re(file, message, std::to_string(code), re(state));
}

// A match must start at `from` or later: with `from` 10, the same text at position 4 does not
// count.
bool wait_output_after(gridora_test::Program &p, size_t from, const std::string &text,
                       double seconds) {
  return gridora_test::wait_until(
      [&] { return p.output().size() >= from && p.output().find(text, from) != std::string::npos; },
      seconds);
}

void QgTest::SetUp() {
  create_sample_tables(db());
  open_program(schema.params());
}

void QgTest::TearDown() {
  close_program();
}

void open_program(const ConnParams &params) {
  open_session(session, params);
  entry1 = gtk_entry_new();
  // New widgets carry a floating reference; sinking it gives an owned one, which keeps them alive
  // without a parent.
  g_object_ref_sink(entry1);
  entry2 = gtk_entry_new();
  g_object_ref_sink(entry2);
  sw = gtk_scrolled_window_new(NULL, NULL);
  g_object_ref_sink(sw);
}

void close_program() {
  if (treeview)
    gtk_widget_destroy(treeview);
  // EXPECT rather than ASSERT, so a failed check still lets the rest be released.
  EXPECT_EQ(treeview, nullptr);
  EXPECT_EQ(items_model, nullptr);
  // The scrolled window is the test's own; the entries are held as the
  // shell holds them, and released by the reset.
  gtk_widget_destroy(sw);
  g_object_unref(sw);
  sw = NULL;
  reset_querygrid_state();
}

std::string load_grid(CoutCapture &cout, const std::string &q1, const std::string &q2) {
  gtk_entry_set_text(GTK_ENTRY(entry1), q1.c_str());
  gtk_entry_set_text(GTK_ENTRY(entry2), q2.c_str());
  add_treeview();
  return cout.take();
}

std::string save_grid(CoutCapture &cout) {
  save_items(NULL, NULL);
  return cout.take();
}

std::string QgTest::load(const std::string &q1, const std::string &q2) {
  return load_grid(cout, q1, q2);
}

std::string QgTest::save() {
  return save_grid(cout);
}

// Asks over the program's own statement, not db(), so the id is that of the program's server
// connection; -1 means no row came back.
int QgTest::program_connection_id() {
  std::unique_ptr<sql::ResultSet> r(stmt->executeQuery("SELECT CONNECTION_ID()"));
  return r->next() ? r->getInt(1) : -1;
}

} // namespace qg_test
