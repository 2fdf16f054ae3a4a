// The test proxy shared by the tests and the benchmark: what it counts, and
// that a held reply and a stalled proxy let nothing through until told.
#include "db/batch.h"
#include "db/connection.h"
#include "fixture.h"
#include "proxy.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using namespace gridora_test;

namespace {

class DbProxy : public testing::Test {
protected:
  ScratchSchema schema;
  Proxy proxy;
  ConnParams through() {
    ConnParams p = schema.params();
    p.url = proxy.url();
    return p;
  }
  int rows() { return std::stoi(schema.db().scalar("SELECT COUNT(*) FROM t")); }
};

TEST_F(DbProxy, CountsEachAnsweredCommandAndTheLogin) {
  Db db(through());
  EXPECT_EQ(proxy.connections(), 1);
  EXPECT_GE(proxy.round_trips(), 2) << proxy.log_text(); // the login and the schema at least
  EXPECT_EQ(proxy.command_log().front(), "#1 LOGIN") << proxy.log_text();

  proxy.reset_count();
  db.exec("DO 1");
  EXPECT_EQ(proxy.round_trips(), 1);
  EXPECT_EQ(proxy.command_log(), std::vector<std::string>{"#1 QUERY DO 1"});

  // A prepared statement: prepare and execute are answered, the close is not.
  proxy.reset_count();
  {
    std::unique_ptr<sql::PreparedStatement> ps(
        db.statement()->getConnection()->prepareStatement("SELECT ?"));
    ps->setInt(1, 7);
    std::unique_ptr<sql::ResultSet> r(ps->executeQuery());
  }
  db.exec("DO 2");
  EXPECT_EQ(proxy.round_trips(), 3) << proxy.log_text();
  EXPECT_EQ(proxy.command_log(), (std::vector<std::string>{"#1 PREPARE SELECT ?", "#1 EXECUTE",
                                                           "#1 CLOSE_STMT", "#1 QUERY DO 2"}));
  EXPECT_EQ(proxy.connections(), 0);
}

// The texts kept are the ones sent, long ones (more than one read) too.
TEST_F(DbProxy, KeepsTheWholeTextOfEachStatement) {
  Db db(through());
  proxy.reset_count();
  proxy.keep_statements(true);
  const std::string long_text = "DO '" + std::string(300000, 'x') + "'";
  db.exec("DO 1");
  db.exec(long_text);
  EXPECT_EQ(proxy.statements(), (std::vector<std::string>{"DO 1", long_text}));
  EXPECT_EQ(proxy.round_trips(), 2);
}

// The reply to the second INSERT is held: that INSERT has run, the third
// is not sent until the release.
TEST_F(DbProxy, HoldsTheReplyToTheNthMatchingCommand) {
  schema.db().exec("CREATE TABLE t(a INT)");
  Db db(through());
  proxy.hold_reply("INSERT", 2);
  std::thread writer([&] {
    db.exec("DO 1");
    for (int i = 0; i < 3; i++)
      db.exec("INSERT INTO t VALUES (" + std::to_string(i) + ")");
  });
  ASSERT_TRUE(proxy.wait_held(10));
  EXPECT_TRUE(wait_for("the second INSERT", [&] { return rows() == 2; }));
  EXPECT_EQ(proxy.command_log().back(), "#1 QUERY INSERT INTO t VALUES (1)");
  proxy.release();
  writer.join();
  EXPECT_EQ(rows(), 3);
}

// Stalled, the proxy reads the program's statement (and counts it) but
// sends nothing on; resumed, the statement goes through.
TEST_F(DbProxy, StalledForwardsNothingUntilResumed) {
  schema.db().exec("CREATE TABLE t(a INT)");
  Db db(through());
  proxy.reset_count();
  proxy.set_stalled(true);
  std::thread writer([&] { db.exec("INSERT INTO t VALUES (1)"); });
  EXPECT_TRUE(wait_for("the INSERT at the proxy", [&] { return proxy.round_trips() == 1; }));
  EXPECT_EQ(rows(), 0);
  proxy.set_stalled(false);
  writer.join();
  EXPECT_EQ(rows(), 1);
}

// One answer of a text of several statements is changed: the answers
// before it (a result set among them, read in full) reach the program, the
// one chosen is an error or a cut connection, nothing after it is seen;
// the server ran the text as sent, or, asked so, without that statement.
TEST_F(DbProxy, ChangesTheAnswerToOneStatementOfAText) {
  schema.db().exec("CREATE TABLE t(a INT)");
  struct Case {
    const char *name;
    std::function<void()> arm;
    int code;       // the error the program gets
    bool committed; // the COMMIT ran
  };
  const int lost = 2013; // the connector's "Lost connection to server during query"
  std::vector<Case> cases = {
      {"an error", [&] { proxy.fail_answer("COMMIT", 1180, "HY000", "Got error during COMMIT"); },
       1180, true},
      {"an error, not run",
       [&] { proxy.fail_answer("COMMIT", 1180, "HY000", "Got error during COMMIT", true); }, 1180,
       false},
      {"a cut", [&] { proxy.cut_at_answer("COMMIT"); }, lost, true},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sql::Driver *driver = NULL;
    sql::Connection *con = NULL;
    sql::Statement *stmt = NULL;
    ConnOptions several;
    several.multi_statements = true;
    open_connection(through(), driver, con, stmt, several);
    c.arm();
    const int before = rows();
    std::vector<std::string> results;
    size_t done = 0;
    int code = 0;
    try {
      BatchRun run;
      std::vector<std::string> texts = {"START TRANSACTION", "INSERT INTO t VALUES (1)",
                                        "SELECT a FROM t", "COMMIT", "SELECT 'after'"};
      size_t next = 0;
      run.next = [&](std::string &out) {
        if (next == texts.size())
          return false;
        out = texts[next++];
        return true;
      };
      run.on_result = [&](size_t i, sql::ResultSet *r) {
        size_t count = 0;
        while (r && r->next())
          count++;
        results.push_back(std::to_string(i) + (r ? ":" + std::to_string(count) : ""));
      };
      run_streamed(stmt, run, done);
    } catch (sql::SQLException &e) {
      code = e.getErrorCode();
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(results, (std::vector<std::string>{"0", "1", "2:" + std::to_string(before + 1)}));
    EXPECT_EQ(proxy.answers_faulted(), ++n);
    if (!c.committed) {
      // The transaction is still open on the server: the program ends it.
      stmt->execute("ROLLBACK");
    }
    delete stmt;
    delete con;
    EXPECT_TRUE(wait_for("the session's end", [&] {
      return schema.db().scalar("SELECT COUNT(*) FROM information_schema.processlist WHERE "
                                "db = '" +
                                schema.name() + "' AND id <> CONNECTION_ID()") == "0";
    }));
    EXPECT_EQ(rows(), before + (c.committed ? 1 : 0));
  }
  // Met once: the next text goes through as it is.
  Db db(through());
  db.exec("INSERT INTO t VALUES (2)");
  EXPECT_EQ(proxy.answers_faulted(), n);
}

} // namespace
