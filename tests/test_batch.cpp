// Batches of statements: how a list is cut, and how a batch runs on the
// real server over a connection that takes several statements per text.
#include "db/batch.h"

#include "db/connection.h"
#include "fixture.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/statement.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Cut {
  std::vector<std::string> statements;
  size_t max_statements, max_bytes;
  std::vector<std::pair<size_t, size_t>> batches; // first, count
};

std::vector<std::string> repeat(size_t n, const std::string &s) {
  return std::vector<std::string>(n, s);
}

} // namespace

TEST(PureBatches, CutByCountAndBytesInOrder) {
  const std::vector<Cut> cases = {
      {{}, 1000, 1 << 20, {}},
      {{"A"}, 1000, 1 << 20, {{0, 1}}},
      {repeat(2500, "INSERT"), 1000, 1 << 20, {{0, 1000}, {1000, 1000}, {2000, 500}}},
      {repeat(1000, "X"), 1000, 1 << 20, {{0, 1000}}},
      {repeat(1001, "X"), 1000, 1 << 20, {{0, 1000}, {1000, 1}}},
      // "aaaa;bbbb" is 9 bytes: a third statement would make 14.
      {{"aaaa", "bbbb", "cccc"}, 1000, 9, {{0, 2}, {2, 1}}},
      {{"aaaa", "bbbb", "cccc"}, 1000, 8, {{0, 1}, {1, 1}, {2, 1}}},
      // Longer than the limit: alone, never split.
      {{"a", std::string(50, 'x'), "b"}, 1000, 10, {{0, 1}, {1, 1}, {2, 1}}},
  };
  for (const Cut &c : cases) {
    std::vector<StatementBatch> got = make_batches(c.statements, c.max_statements, c.max_bytes);
    ASSERT_EQ(got.size(), c.batches.size()) << c.statements.size() << " statements";
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].first, c.batches[i].first);
      EXPECT_EQ(got[i].count, c.batches[i].second);
      std::string text;
      for (size_t k = 0; k < got[i].count; k++)
        text += (k ? ";" : "") + c.statements[got[i].first + k];
      EXPECT_EQ(got[i].text, text);
    }
  }
}

TEST(PureBatches, LiteralsWithSemicolonsStayInTheirStatement) {
  std::vector<StatementBatch> got =
      make_batches({"INSERT INTO t VALUES ('a;b')", "INSERT INTO t VALUES (';')"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "INSERT INTO t VALUES ('a;b');INSERT INTO t VALUES (';')");
}

TEST(DbBatches, EveryResultIsReadAndNothingRunsAfterAFailure) {
  gridora_test::ScratchSchema schema;
  sql::Driver *driver = NULL;
  sql::Connection *con = NULL;
  sql::Statement *stmt = NULL;
  ConnOptions several;
  several.multi_statements = true;
  open_connection(schema.params(), driver, con, stmt, several);
  std::vector<std::string> statements = {"CREATE TABLE b(x INT PRIMARY KEY)"};
  for (int i = 1; i <= 1500; i++) {
    statements.push_back("INSERT INTO b VALUES (" + std::to_string(i) + ")");
    // A result set among them is read and dropped.
    if (i == 700)
      statements.push_back("SELECT x FROM b");
  }
  std::vector<std::pair<size_t, size_t>> sent;
  size_t done = 99;
  run_batches(
      stmt, statements,
      [&](size_t first, size_t count) {
        sent.push_back({first, count});
      },
      done);
  EXPECT_EQ(done, statements.size());
  EXPECT_EQ(sent, (std::vector<std::pair<size_t, size_t>>{{0, 1000}, {1000, 502}}));
  EXPECT_EQ(schema.db().scalar("SELECT COUNT(*) FROM b"), "1500");

  // In the second batch, statement 1001 (a duplicate key) fails: the
  // statement before it has run, none after it.
  std::vector<std::string> more;
  for (int i = 1501; i <= 2500; i++)
    more.push_back("INSERT INTO b VALUES (" + std::to_string(i) + ")");
  more.insert(more.end(), {"INSERT INTO b VALUES (9001)", "INSERT INTO b VALUES (1)",
                           "INSERT INTO b VALUES (9002)"});
  EXPECT_THROW(run_batches(stmt, more, nullptr, done), sql::SQLException);
  EXPECT_EQ(done, 1001u);
  EXPECT_EQ(schema.db().scalar("SELECT COUNT(*) FROM b WHERE x > 9000"), "1");
  // The connection goes on.
  run_batches(stmt, {"INSERT INTO b VALUES (9003)"}, nullptr, done);
  EXPECT_EQ(schema.db().scalar("SELECT MAX(x) FROM b"), "9003");
  delete stmt;
  delete con;
}

// The server refuses a packet of exactly max_allowed_packet bytes, and the
// command byte counts: at 65,536 a text of 65,534 bytes is the longest.
TEST(PureBatches, LimitsFromThePacketSize) {
  EXPECT_EQ(batch_byte_limit(0), (size_t)BATCH_BYTES);
  EXPECT_EQ(batch_byte_limit(64 * 1024), (size_t)65534);
  EXPECT_EQ(batch_byte_limit(1 << 20), (size_t)(1 << 20) - 2);
  EXPECT_EQ(batch_byte_limit(1ul << 30), (size_t)BATCH_BYTES);
  EXPECT_EQ(longest_statement(16 * 1024), (size_t)16382);
  EXPECT_EQ(longest_statement(1ul << 30), (size_t)(1ul << 30) - 2);
  EXPECT_EQ(too_long_row_problem(3, 65534, 65536), "");
  EXPECT_EQ(too_long_row_problem(3, 65535, 65536),
            "grid row 3 makes an INSERT of 65,535 bytes, longer than the server takes (65,536 "
            "bytes): max_allowed_packet = 65,536 holds an INSERT of at most 65,534 bytes; raise "
            "max_allowed_packet on the server to save it");
  EXPECT_EQ(too_long_row_problem(1, 2000000, 1048576).substr(0, 76),
            "grid row 1 makes an INSERT of 2,000,000 bytes, longer than the server takes ");
  EXPECT_EQ(too_long_row_problem(1, 2000000, 0), "");
}

// What the limit is made of, against a server at 16 KiB: a statement of
// longest_statement() bytes runs, one byte more is refused (1153), and a
// batch of batch_byte_limit() bytes runs.
TEST(DbBatches, TheLongestStatementAServerTakes) {
  gridora_test::PrivateServer server({"--max-allowed-packet=16K"});
  ASSERT_TRUE(server.started());
  auto own = server.create_schema("packet");
  own->exec("CREATE TABLE t(v MEDIUMTEXT)");
  sql::Driver *driver = NULL;
  sql::Connection *con = NULL;
  sql::Statement *stmt = NULL;
  ConnOptions multi;
  multi.multi_statements = true;
  open_connection(server.params("packet"), driver, con, stmt, multi);
  const size_t longest = longest_statement(16 * 1024);
  auto insert_of = [](size_t bytes) {
    const std::string head = "INSERT INTO t VALUES ('", tail = "')";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
  };
  stmt->execute(insert_of(longest));
  try {
    stmt->execute(insert_of(longest + 1));
    ADD_FAILURE() << "a statement one byte longer ran";
  } catch (sql::SQLException &e) {
    // The server answers 1153 and closes the connection: the client may
    // see either.
    EXPECT_TRUE(e.getErrorCode() == 1153 || e.getErrorCode() == 2006) << e.what();
  }
  delete stmt;
  delete con;
  open_connection(server.params("packet"), driver, con, stmt, multi);
  std::vector<std::string> statements(200, insert_of(100));
  size_t done = 0;
  for (const StatementBatch &b :
       make_batches(statements, BATCH_STATEMENTS, batch_byte_limit(16 * 1024)))
    EXPECT_LE(b.text.size(), longest);
  BatchRun run;
  size_t next = 0;
  run.next = [&](std::string &out) {
    if (next == statements.size())
      return false;
    out = statements[next++];
    return true;
  };
  run.max_bytes = batch_byte_limit(16 * 1024);
  run_streamed(stmt, run, done);
  EXPECT_EQ(done, 200u);
  EXPECT_EQ(own->scalar("SELECT COUNT(*) FROM t"), "201");
  delete stmt;
  delete con;
}

// Statements asked for one at a time: each batch is built from the source
// just before it is sent; statements that do not count ride along.
TEST(DbBatches, StreamedStatementsResultsAndProgress) {
  gridora_test::ScratchSchema schema;
  sql::Driver *driver = NULL;
  sql::Connection *con = NULL;
  sql::Statement *stmt = NULL;
  ConnOptions several;
  several.multi_statements = true;
  open_connection(schema.params(), driver, con, stmt, several);
  stmt->execute("CREATE TABLE b(x INT PRIMARY KEY)");
  const size_t rows = 2500;
  size_t asked = 0, sent_before = 0;
  std::vector<std::pair<size_t, size_t>> sent;
  std::string counted_rows;
  BatchRun run;
  run.next = [&](std::string &out) {
    // Never asked for a statement of a batch after the one being sent.
    EXPECT_LE(asked, sent_before + 1000 + 2);
    if (asked == 0)
      out = "DELETE FROM b";
    else if (asked <= rows)
      out = "INSERT INTO b VALUES (" + std::to_string(asked) + ")";
    else if (asked == rows + 1)
      out = "SELECT COUNT(*) FROM b";
    else
      return false;
    asked++;
    return true;
  };
  run.counted = [&](size_t i) { return i >= 1 && i <= rows; };
  run.cut_before = rows + 1;
  run.before_batch = [&](const StatementBatch &b) {
    sent.push_back({b.first, b.count});
    sent_before = b.first + b.count;
    ASSERT_EQ(b.ends.size(), b.count);
    EXPECT_EQ(b.ends.back(), b.text.size());
  };
  run.on_result = [&](size_t index, sql::ResultSet *r) {
    if (r && r->next())
      counted_rows = std::to_string(index) + ":" + std::string(r->getString(1));
  };
  size_t done = 0;
  run_streamed(stmt, run, done);
  EXPECT_EQ(done, rows + 2);
  EXPECT_EQ(sent, (std::vector<std::pair<size_t, size_t>>{
                      {0, 1001}, {1001, 1000}, {2001, 500}, {2501, 1}}));
  EXPECT_EQ(counted_rows, "2501:2500");
  delete stmt;
  delete con;
}
