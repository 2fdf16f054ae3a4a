// Helpers of querygrid's tests: the program's connection on a scratch schema, loading through the
// real handlers, and the rows of the grid and of the table as text.
#ifndef TEST_QG_SUPPORT_H
#define TEST_QG_SUPPORT_H

#include "console.h"
#include "fixture.h"
#include "querygrid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qg_test {

using gridora_test::CoutCapture;
using gridora_test::CriticalLog;
using gridora_test::matches;
using gridora_test::re;
using gridora_test::shell_output;

// One row as text: a text cell as it is ("<NULL>" for a null pointer), a
// number in decimal, a check box as 1 or 0.
using TextRow = std::vector<std::string>;

// The field columns of the items store (not the hidden ones), in store order.
std::vector<TextRow> grid_rows(GtkTreeModel *model);
// The NULL mask of each row.
std::vector<guint> grid_nulls(GtkTreeModel *model);
// Column 0 of a list store.
std::vector<std::string> list_texts(GtkTreeModel *model);
// A query's rows as text, "NULL" for SQL NULL.
std::vector<TextRow> table_rows(gridora_test::Db &db, const std::string &query);
// The view columns of the grid: title and the store column each shows.
std::vector<std::string> view_titles();

// The renderer of view column `n` of the grid.
GtkCellRenderer *renderer_of(int n);
// The edit and toggle handlers, called as the renderer of view column `n`
// calls them.
void edit_cell(int n, const char *path, const char *text);
void toggle_cell(int n, const char *path);

// The preset table test (products CHAR(50), no INT, price INT, flag BOOL)
// with four rows, and the lookup table products.
void create_sample_tables(gridora_test::Db &db);
extern const char *const kSampleRows; // its rows as a VALUES list

// The regular expression of the SQL exception report printed in `file`.
std::string sql_report_re(const std::string &file, const std::string &message, int code,
                          const std::string &state);
// The same with the error code as a regular expression.
std::string sql_report_re(const std::string &file, const std::string &message,
                          const std::string &code, const std::string &state);
// Waits until the program's output after position `from` holds `text`.
bool wait_output_after(gridora_test::Program &p, size_t from, const std::string &text,
                       double seconds = 20);

// The program's connection on `params`, hidden statement entries and a
// scrolled window without a top-level window; close_program() releases it
// all, the grid included.
void open_program(const ConnParams &params);
void close_program();
// Sets the two statements and calls add_treeview(); returns the console.
std::string load_grid(CoutCapture &cout, const std::string &q1,
                      const std::string &q2 = EXAMPLE_QUERY_2);
// Runs save_items(); returns the console.
std::string save_grid(CoutCapture &cout);

// Test base: a scratch schema with the sample tables and the program's
// connection, hidden statement entries and a scrolled window without a
// top-level window. Everything is released at the end.
class QgTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Sets the two statements and calls add_treeview(); returns the console.
  std::string load(const std::string &q1, const std::string &q2 = EXAMPLE_QUERY_2);
  // Runs save_items(); returns the console.
  std::string save();
  int program_connection_id();
  gridora_test::Db &db() { return schema.db(); }
  gridora_test::ScratchSchema schema;
  CoutCapture cout;
};

} // namespace qg_test

#endif
