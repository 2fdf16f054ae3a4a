// Helpers of the product list editors' tests: the grid's, the row array's
// and the table's rows, the program's own connection and the console texts
// the programs print.
#ifndef TEST_PG_SUPPORT_H
#define TEST_PG_SUPPORT_H

#include "console.h"
#include "fixture.h"
#include "globals.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace pg_test {

using Line = std::tuple<int, int, std::string, int>; // fixed, number, product, price

std::vector<Line> store_rows(GtkTreeModel *model);
std::vector<Line> article_rows();
std::vector<std::string> product_names();
std::vector<std::string> list_texts(GtkTreeModel *model); // column 0 of a list store
// Table test in insertion order (no key: the server returns that order).
std::vector<Line> table_rows(gridora_test::Db &db, bool with_flag = true);
// HEX of every column of table test, ordered by id (NULL first); with_flag
// takes column flag too.
std::vector<gridora_test::Row> hex_rows(gridora_test::Db &db, bool with_flag);
// Column names and types of table `table`, in order ("id int(11)", ...).
std::vector<std::string> table_columns(gridora_test::Db &db, const std::string &table = "test");
std::vector<std::string> table_names(gridora_test::Db &db);
// SHOW CREATE TABLE with the table's name replaced by "T".
std::string table_definition(gridora_test::Db &db, const std::string &table);

// A store with the items columns holding `rows`.
GtkTreeModel *make_store(const std::vector<Line> &rows);

// The sample tables: test (2, Pen, 5, 1), (1, Ink, 3, 0); products Pen, Ink, Pad.
void create_sample_tables(gridora_test::Db &db);

// Opens the program's connection (driver, con, stmt) on `schema` and
// chooses `p` as the running program; close_program() undoes it all and
// releases what the loaders and the grid left.
void open_program(const gridora_test::ScratchSchema &schema, const ProductProgram &p);
void open_program(const ConnParams &params, const ProductProgram &p);
void close_program();

// The connection id of the program's connection.
int program_connection_id();

// Header lines of every data load.
extern const char *const kHeader;
// The console transcript of productgrid-lite over the sample tables.
extern const char *const kLiteSampleTranscript;

// The regular expression of the SQL exception report printed by hw.cpp,
// with the server's message and error code.
std::string sql_report_re(const std::string &message, int code, const std::string &state);

// While it lives, every question a save asks is answered with `response`
// without showing it (no display needed); what was asked is recorded.
class QuestionAnswers {
public:
  explicit QuestionAnswers(gint response = GTK_RESPONSE_YES);
  ~QuestionAnswers();
  gint response;
  std::map<std::string, gint> by_title; // answers other than `response`, by title
  std::vector<std::string> titles, primaries, secondaries;
};

// Test base: a scratch schema with the sample tables, the program's
// connection open on it, everything released at the end.
class ProgramTest : public testing::Test {
protected:
  void SetUp() override { create_sample_tables(schema.db()); }
  void TearDown() override { close_program(); }
  void open(const ProductProgram &p) { open_program(schema, p); }
  gridora_test::ScratchSchema schema;
};

} // namespace pg_test

#endif
