// The test proxy shared by the tests and the benchmark: what it counts, and
// that a held reply and a stalled proxy let nothing through until told.
#include "fixture.h"
#include "proxy.h"

#include <cppconn/prepared_statement.h>

#include <gtest/gtest.h>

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

} // namespace
