// shoplist-first and shoplist-seed: the seeding loader, the statement
// texts, the window and the in-memory editing, in process and as the real
// programs.
#include "examples.h"
#include "fixture.h"
#include "globals.h"
#include "statements.h"
#include "test_sl_support.h"

#include "combo.h"

#include <gtest/gtest.h>

using namespace gridora_test;
using namespace sl_test;

namespace {

const std::string kReportLine1 =
    R"(# ERR: (SQLException|runtime_error) in \.\./hw\.cpp\(\(function n/a\)\) on line \d+\n)";
const std::string kNotOk = "not ok 1 - examples/connect.php\n";

void use_connection(const ConnParams &p) {
  url = p.url;
  user = p.user;
  pass = p.pass;
  database = p.database;
}

// The seeding loader against a schema of the test's own.
class Seeding : public testing::Test {
protected:
  void SetUp() override {
    use_connection(schema.params());
    after_seeding = NULL;
  }
  void TearDown() override {
    after_seeding = NULL;
    if (model)
      g_object_unref(model);
    clear_items();
  }
  std::string load() {
    CoutCapture out;
    model = create_items_model();
    return out.take();
  }
  ScratchSchema schema;
  GtkTreeModel *model = NULL;
};

using DbSeeding = Seeding;

std::string other_client_schema;
void other_client_adds_a_row() {
  Db(other_client_schema).exec("INSERT INTO test(id, produs, yummy) VALUES (5, 'late', 1)");
}

} // namespace

TEST(PureShoplistStatements, Texts) {
  EXPECT_EQ(insert_statement(1, "dasdfsdfa", 20),
            "INSERT INTO test(id, produs, yummy) VALUES (1, 'dasdfsdfa' ,20)");
  EXPECT_EQ(insert_statement(4, "Description here", 50),
            "INSERT INTO test(id, produs, yummy) VALUES (4, 'Description here' ,50)");
  EXPECT_EQ(insert_statement(-3, "a'b\\c", 0),
            "INSERT INTO test(id, produs, yummy) VALUES (-3, 'a\\'b\\\\c' ,0)");
  EXPECT_EQ(delete_statement(1), "DELETE FROM test WHERE id=1");
  EXPECT_EQ(update_number_statement(7, 2), "UPDATE test SET id=7 WHERE id=2");
  EXPECT_EQ(update_product_statement("Bob's \\ milk", 7),
            "UPDATE test SET produs='Bob\\'s \\\\ milk' WHERE id=7");
  EXPECT_EQ(update_product_statement("", 0), "UPDATE test SET produs='' WHERE id=0");
  EXPECT_STREQ(SL_DROP_TABLE, "DROP TABLE IF EXISTS test");
  EXPECT_STREQ(SL_CREATE_TABLE, "CREATE TABLE test(id INT, produs CHAR(50), yummy INT)");
  EXPECT_STREQ(SL_SELECT_ITEMS, "SELECT id, produs, yummy FROM test ORDER BY id ASC");
  ASSERT_EQ(EXAMPLE_NUM_TEST_ROWS, 4);
  for (int i = 0; i < EXAMPLE_NUM_TEST_ROWS; i++)
    EXPECT_EQ(Entry(test_data[i].id, test_data[i].product, test_data[i].yummy), kSampleRows[i]);
}

TEST_F(DbSeeding, TranscriptTableAndGrid) {
  // Whatever was there goes.
  schema.db().exec("CREATE TABLE test(a INT)");
  schema.db().exec("INSERT INTO test VALUES (9)");
  EXPECT_EQ(load(), kSeedTranscript);
  EXPECT_EQ(table_rows(schema.db()), kSampleRows);
  EXPECT_EQ(store_rows(model), kSampleRows);
  EXPECT_EQ(article_rows(), kSampleRows);
  EXPECT_EQ(schema.db().scalar("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE "
                               "TABLE_SCHEMA=DATABASE() AND TABLE_NAME='test' AND "
                               "COLUMN_NAME='produs'"),
            "char(50)");
}

TEST_F(DbSeeding, SecondLoadSeedsAgain) {
  load();
  schema.db().exec("DELETE FROM test WHERE id=2");
  schema.db().exec("INSERT INTO test VALUES (8, 'extra', 5)");
  g_object_unref(model);
  EXPECT_EQ(load(), kSeedTranscript);
  EXPECT_EQ(table_rows(schema.db()), kSampleRows);
  EXPECT_EQ(store_rows(model), kSampleRows);
}

TEST_F(DbSeeding, FifthRowFromAnotherClient) {
  other_client_schema = schema.name();
  after_seeding = other_client_adds_a_row;
  std::string out = load();
  std::string before = std::string(kSeedTranscript);
  before = before.substr(0, before.find("#\t\t Number of rows"));
  EXPECT_TRUE(
      matches(out, re(before) + re("#\t\t Number of rows\tres->rowsCount() = 5\n") +
                       R"(# ERR: runtime_error in \.\./hw\.cpp\(\(function n/a\)\) on line \d+\n)" +
                       re("# ERR: Expecting 4rows, found 5\n" + kNotOk)))
      << out;
  EXPECT_TRUE(store_rows(model).empty());
  EXPECT_TRUE(article_rows().empty());
}

TEST_F(DbSeeding, ServerUnreachable) {
  url = "tcp://127.0.0.1:1";
  std::string out = load();
  EXPECT_TRUE(matches(
      out, re(kHeader) +
               R"(# ERR: SQLException in \.\./hw\.cpp\(\(function n/a\)\) on line \d+\n)" +
               R"(# ERR: Can.t connect .*\(MySQL error code: \d+, SQLState: [0-9A-Z]{5} \)\n)" +
               re(kNotOk)))
      << out;
  EXPECT_TRUE(store_rows(model).empty());
}

TEST_F(DbSeeding, FailingStatementLeavesTheTableAsFarAsItGot) {
  // A view named test cannot be dropped as a table.
  schema.db().exec("CREATE VIEW test AS SELECT 1 AS id");
  std::string out = load();
  EXPECT_TRUE(matches(out, re(kHeader) + R"(# ERR: SQLException in .*\n# ERR: .*\n)" + re(kNotOk)))
      << out;
  EXPECT_TRUE(store_rows(model).empty());
}

TEST_F(DbSeeding, ReportsDifferInTheirLineNumbers) {
  std::string sql_line, runtime_line;
  url = "tcp://127.0.0.1:1";
  std::string out = load();
  sql_line = out.substr(out.find(" on line "),
                        out.find('\n', out.find(" on line ")) - out.find(" on line "));
  url = schema.params().url;
  other_client_schema = schema.name();
  after_seeding = other_client_adds_a_row;
  g_object_unref(model);
  out = load();
  runtime_line = out.substr(out.find(" on line "),
                            out.find('\n', out.find(" on line ")) - out.find(" on line "));
  EXPECT_NE(sql_line, runtime_line);
}

TEST_F(DbSeeding, MissingRowArray) {
  GArray *kept = articles;
  articles = NULL;
  CriticalLog log;
  CoutCapture out;
  add_items();
  std::string text = out.take();
  articles = kept;
  EXPECT_EQ(
      text,
      std::string(kSeedTranscript).substr(0, std::string(kSeedTranscript).find("#\t\t Fetching")));
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0], "void add_items(): assertion 'articles != NULL' failed");
  EXPECT_EQ(table_rows(schema.db()), kSampleRows);
}
