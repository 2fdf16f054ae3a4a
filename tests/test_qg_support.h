// Helpers of querygrid's tests: console capture, the program's connection
// on a scratch schema, loading through the real handlers, and the rows of
// the grid and of the table as text.
#ifndef TEST_QG_SUPPORT_H
#define TEST_QG_SUPPORT_H

#include "fixture.h"
#include "querygrid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qg_test {

// Captures std::cout while it lives.
class CoutCapture {
public:
  CoutCapture();
  ~CoutCapture();
  std::string take(); // what was written since the last take()

private:
  std::ostringstream buf_;
  std::streambuf *old_;
};

// Collects the GLib critical warnings (no log domain) while it lives.
class CriticalLog {
public:
  CriticalLog();
  ~CriticalLog();
  std::vector<std::string> messages;

private:
  guint id_;
};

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

// The preset table test (products CHAR(50), no INT, price INT, flag BOOL)
// with four rows, and the lookup table products.
void create_sample_tables(gridora_test::Db &db);
extern const char *const kSampleRows; // its rows as a VALUES list

// The regular expression of a text to match literally.
std::string re(const std::string &literal);
bool matches(const std::string &text, const std::string &pattern);
// The regular expression of the SQL exception report printed in `file`.
std::string sql_report_re(const std::string &file, const std::string &message, int code,
                          const std::string &state);

// Standard output of a shell command line.
std::string shell_output(const std::string &command);
// Size and position of a window's client area on the screen, from xwininfo.
bool window_geometry(const std::string &win, int *x, int *y, int *w, int *h);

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
