// Loading table test and the product list into the arrays and the stores.
#include "productgrid.h"
#include "test_pg_support.h"

#include "db/cancel.h"

#include <gtest/gtest.h>

#include <regex>

using namespace gridora_test;
using namespace pg_test;

namespace {

using DbProductLoad = ProgramTest;

// The line number a report names.
int report_line(const std::string &report) {
  std::smatch m;
  return std::regex_search(report, m, std::regex("on line ([0-9]+)")) ? std::stoi(m[1]) : -1;
}

// The fields of a Line run flag, id, product, price: the last entry is the flagged Pen, id 2,
// price 5. The flag comes first here although the statements select it last.
const std::vector<Line> kSampleArticles = {{0, 1, "Ink", 3}, {1, 2, "Pen", 5}};

// productgrid with its two statement holders.
class DbProductgridLoad : public ProgramTest {
protected:
  // The base set-up and open() come first, then the entries that hold the statements: entry1 the
  // one for the items, entry2 the one for the product list. The entries are in no container, so
  // g_object_ref_sink turns their floating reference into one the fixture owns and TearDown
  // releases.
  void SetUp() override {
    ProgramTest::SetUp();
    open(productgrid_program);
    entry1 = g_object_ref_sink(gtk_entry_new());
    entry2 = g_object_ref_sink(gtk_entry_new());
    gtk_entry_set_text(GTK_ENTRY(entry1), EXAMPLE_QUERY_1);
    gtk_entry_set_text(GTK_ENTRY(entry2), EXAMPLE_QUERY_2);
  }
  void TearDown() override {
    g_object_unref(entry1);
    g_object_unref(entry2);
    // The pointers outlive the widgets, so they are cleared to leave nothing dangling for whatever
    // runs next.
    entry1 = entry2 = NULL;
    ProgramTest::TearDown();
  }
};

} // namespace

// Both loads run before the transcript is taken, so the expected text also fixes their order:
// items first, then the product list. The arrays and the stores are then checked separately, since
// a row could reach one and not the other.
TEST_F(DbProductLoad, LiteTranscriptArraysAndStores) {
  open(productgrid_lite_program);
  CoutCapture out;
  GtkTreeModel *items = create_items_model();
  GtkTreeModel *list = create_products_model();
  EXPECT_EQ(out.take(), kLiteSampleTranscript);
  EXPECT_EQ(article_rows(), kSampleArticles);
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(product_names(), (std::vector<std::string>{"Ink", "Pad", "Pen"}));
  EXPECT_EQ(store_rows(items), kSampleArticles);
  EXPECT_EQ(list_texts(list), product_names());
  g_object_unref(items);
  g_object_unref(list);
}

// Two rounds over one schema, the first with the flag column and the second after it is dropped.
// Statement, transcript and rows must be identical in both.
TEST_F(DbProductLoad, PricegridNeverReadsTheFlag) {
  open(pricegrid_program);
  for (bool drop_flag : {false, true}) {
    if (drop_flag)
      schema.db().exec("ALTER TABLE test DROP COLUMN flag");
    CoutCapture out;
    GtkTreeModel *items = create_items_model();
    EXPECT_EQ(out.take(),
              std::string(kHeader) +
                  "\n#\t Running 'SELECT id, product, price FROM test ORDER BY id ASC'\n"
                  "\n#\t\t Fetching row 0\t\n#\t\t Fetching row 1\t");
    // Pen is flagged 1 in the sample table but has 0 here, because the statement does not select
    // the flag.
    const std::vector<Line> rows = {{0, 1, "Ink", 3}, {0, 2, "Pen", 5}};
    EXPECT_EQ(article_rows(), rows) << drop_flag;
    EXPECT_EQ(store_rows(items), rows) << drop_flag;
    EXPECT_EQ(counter, 2);
    g_object_unref(items);
  }
}

TEST_F(DbProductLoad, EmptyTable) {
  schema.db().exec("DELETE FROM test");
  open(productgrid_lite_program);
  // A stale value, so that the 0 expected below can only come from the load itself.
  counter = 9;
  CoutCapture out;
  GtkTreeModel *items = create_items_model();
  EXPECT_EQ(out.take(),
            std::string(kHeader) +
                "\n#\t Running 'SELECT id, product, price, flag FROM test ORDER BY id ASC'\n");
  EXPECT_TRUE(article_rows().empty());
  EXPECT_EQ(counter, 0);
  EXPECT_TRUE(store_rows(items).empty());
  g_object_unref(items);
}

// The backslash is escaped twice, once for C++ and once for SQL: four in the source reach the
// server as two and are stored as one. The doubled quote is SQL's own escape for a single one.
TEST_F(DbProductLoad, TextsBeyondAscii) {
  schema.db().exec(
      "INSERT INTO test VALUES (3, 'Crème brûlée', 7, 0), (4, 'O''Neil \\\\ x', 1, 1)");
  schema.db().exec("INSERT INTO products VALUES ('Ærø')");
  open(productgrid_lite_program);
  CoutCapture out;
  GtkTreeModel *items = create_items_model();
  GtkTreeModel *list = create_products_model();
  auto rows = store_rows(items);
  // Stops the test here if rows are missing, as the lines below index rows 2 and 3.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(std::get<2>(rows[2]), "Crème brûlée");
  EXPECT_EQ(std::get<2>(rows[3]), "O'Neil \\ x");
  EXPECT_EQ(list_texts(list), (std::vector<std::string>{"Ink", "Pad", "Pen", "Ærø"}));
  g_object_unref(items);
  g_object_unref(list);
}

// add_items and add_products are called directly, with no model created first, so both arrays are
// still NULL. Each statement runs before its array is checked, which is why the transcript has the
// "Running" lines but no "Fetching" ones.
TEST_F(DbProductLoad, MissingArrays) {
  open(productgrid_lite_program);
  CoutCapture out;
  CriticalLog log;
  add_items();
  add_products();
  EXPECT_EQ(out.take(),
            std::string(kHeader) +
                "\n#\t Running 'SELECT id, product, price, flag FROM test ORDER BY id ASC'\n"
                "\n#\t Running 'SELECT product FROM products ORDER BY product ASC'\n");
  EXPECT_EQ(log.messages,
            (std::vector<std::string>{"void add_items(): assertion 'articles != NULL' failed",
                                      "void add_products(): assertion 'products != NULL' failed"}));
  // The counter takes the number of rows in the result, even though none of them was stored.
  EXPECT_EQ(counter, 2);
}

TEST_F(DbProductgridLoad, DialogStatementsTakenByPosition) {
  gtk_entry_set_text(GTK_ENTRY(entry1), "SELECT price, product, id, flag FROM test ORDER BY id");
  gtk_entry_set_text(GTK_ENTRY(entry2), "SELECT product FROM products ORDER BY product DESC");
  CoutCapture out;
  GtkTreeModel *items = create_items_model();
  GtkTreeModel *list = create_products_model();
  EXPECT_EQ(out.take(), std::string(kHeader) +
                            "\n#\t Running SELECT price, product, id, flag FROM test ORDER BY id\n"
                            "\n#\t\t Fetching row 0\t\n#\t\t Fetching row 1\t"
                            "\n#\t Running SELECT product FROM products ORDER BY product DESC\n"
                            "\n#\t\t Fetching row 0\t\n#\t\t Fetching row 1\t"
                            "\n#\t\t Fetching row 2\t");
  // Columns are read by position, not by name: the first selected column, price 3, lands in Ink's
  // number, and the third, id 1, in its price.
  EXPECT_EQ(article_rows(), (std::vector<Line>{{0, 3, "Ink", 1}, {1, 5, "Pen", 2}}));
  EXPECT_EQ(list_texts(list), (std::vector<std::string>{"Pen", "Pad", "Ink"}));
  g_object_unref(items);
  g_object_unref(list);
}

// With three columns selected, reading the fourth fails inside row 0, after that row's "Fetching"
// line has been printed. The transcript therefore has a fixed start, compared literally, followed
// by an error report, matched as a pattern.
TEST_F(DbProductgridLoad, FewerColumnsReportAfterTheFetchLine) {
  gtk_entry_set_text(GTK_ENTRY(entry1), "SELECT id, product, price FROM test ORDER BY id ASC");
  CoutCapture out;
  GtkTreeModel *items = create_items_model();
  std::string text = out.take();
  std::string expected_start = std::string(kHeader) +
                               "\n#\t Running SELECT id, product, price FROM test ORDER BY id ASC\n"
                               "\n#\t\t Fetching row 0\t";
  // This must be an ASSERT: substr below throws if the text is shorter than the expected start.
  ASSERT_EQ(text.substr(0, expected_start.size()), expected_start);
  EXPECT_TRUE(
      matches(text.substr(expected_start.size()),
              sql_report_re("MySQL_ResultSet::getInt: invalid value of 'columnIndex'", 0, "")))
      << text;
  // The row that failed half-way is not appended, yet the counter is already 2, because it is set
  // from the result before the first fetch.
  EXPECT_TRUE(article_rows().empty());
  EXPECT_EQ(counter, 2);
  EXPECT_TRUE(store_rows(items).empty());
  g_object_unref(items);
}

// A statement the server rejects gives no result to count, so the counter keeps its earlier 7,
// unlike a failure during the fetch. Both calls still return a model, an empty one that the caller
// must release.
TEST_F(DbProductgridLoad, RejectedStatements) {
  gtk_entry_set_text(GTK_ENTRY(entry1), "SELECT id, product, price, flag FROM missing");
  gtk_entry_set_text(GTK_ENTRY(entry2), "SELECT product FROM nowhere");
  counter = 7;
  CoutCapture out;
  GtkTreeModel *items = create_items_model();
  std::string data_report = out.take();
  EXPECT_TRUE(matches(data_report, re(kHeader) + sql_report_re("Table '" + schema.name() +
                                                                   ".missing' doesn't exist",
                                                               1146, "42S02")))
      << data_report;
  // The second load starts only after the first report has been taken, so each report is matched
  // alone. The header belongs to the first one only.
  GtkTreeModel *list = create_products_model();
  std::string lookup_report = out.take();
  EXPECT_TRUE(
      matches(lookup_report,
              sql_report_re("Table '" + schema.name() + ".nowhere' doesn't exist", 1146, "42S02")))
      << lookup_report;
  // Each handler prints its own line number.
  EXPECT_NE(report_line(data_report), report_line(lookup_report));
  EXPECT_EQ(counter, 7);
  EXPECT_TRUE(store_rows(items).empty());
  EXPECT_TRUE(list_texts(list).empty());
  g_object_unref(items);
  g_object_unref(list);
}

namespace {

// Cancel hooks of a window whose user has asked to stop the action.
bool always() {
  return true;
}
// Both functions answer true at every call, so a load that consults them stops at its first cancel
// point.
const CancelHooks kAsked = {always, always, NULL};

} // namespace

// A load cancelled part-way through its rows (at a cancel point of the
// fetch) puts back the grid loaded before it: its rows, the row count and
// what a save compares the table with, the hash of each row included.
TEST_F(DbProductLoad, ALoadCancelledWhileFetchingKeepsTheRowsAndHashesBefore) {
  // Ids 3 to 2100 add 2098 rows to the two samples, 2100 in all, enough for the fetch to pass a
  // cancel point at 1024 rows. They go into one INSERT.
  std::string values;
  for (int i = 3; i <= 2100; i++)
    values += (values.empty() ? "" : ", ") + ("(" + std::to_string(i) + ", 'Row', 1, 0)");
  schema.db().exec("INSERT INTO test VALUES " + values);
  open(productgrid_lite_program);
  CoutCapture out;
  GtkTreeModel *items = create_items_model();
  // Rows and hashes are copied, because the second load works on the same globals and the copies
  // are what they are compared with afterwards.
  const std::vector<Line> rows = article_rows();
  const std::vector<unsigned long long> hashes = loaded_hashes;
  ASSERT_TRUE(loaded_hashes_known);
  ASSERT_EQ(rows.size(), 2100u);
  // Another client's row, which the cancelled load would have read.
  schema.db().exec("INSERT INTO test VALUES (2101, 'Pad', 7, 0)");
  reset_cancel();
  // The hooks are set only after the first load, which has to complete, and are removed right
  // after the second so that they cannot cancel anything later.
  set_cancel_hooks(&kAsked);
  ModelLoad again = load_items_model();
  set_cancel_hooks(NULL);
  reset_cancel();
  EXPECT_TRUE(again.cancelled);
  EXPECT_EQ(again.model, nullptr);
  // It stopped at the first cancel point, after 1024 rows.
  const std::string transcript = out.take();
  EXPECT_NE(transcript.find("Fetching row 1023\t"), std::string::npos);
  EXPECT_EQ(transcript.rfind("Fetching row 2100\t"), transcript.find("Fetching row 2100\t"));
  EXPECT_EQ(article_rows(), rows);
  // A completed second load would have counted 2101, with the other client's row.
  EXPECT_EQ(counter, 2100);
  EXPECT_TRUE(loaded_hashes_known);
  EXPECT_EQ(loaded_hashes, hashes);
  // Cancelling is not reported as a load problem.
  EXPECT_TRUE(grid_load_problem.empty());
  // Only the first load's model needs releasing, as the cancelled one returned none.
  g_object_unref(items);
}
