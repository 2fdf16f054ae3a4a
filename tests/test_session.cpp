// The connection's life shared by every program: which errors mean it is
// gone, opening it again (always a new connection), the session
// set-up on every new session, and a server that cannot be reached.
#include "console.h"
#include "fixture.h"
#include "proxy.h"
#include "db/session.h"

#include <cppconn/driver.h>
#include <cppconn/exception.h>

#include <gtest/gtest.h>

#include <regex>

using namespace gridora_test;

namespace {

sql::Driver *t_driver = NULL;
sql::Connection *t_con = NULL;
sql::Statement *t_stmt = NULL;
sql::ResultSet *t_res = NULL;

class SessionTest : public testing::Test {
protected:
  void TearDown() override {
    delete t_res;
    delete t_stmt;
    delete t_con;
    t_res = NULL;
    t_stmt = NULL;
    t_con = NULL;
  }
  // What a program's session set-up must leave on the server's side.
  void expect_set_up(const std::string &schema) {
    std::unique_ptr<sql::ResultSet> r(
        t_stmt->executeQuery("SELECT DATABASE(), @@SESSION.sql_mode, @@character_set_client, "
                             "@@character_set_connection, @@character_set_results"));
    ASSERT_TRUE(r->next());
    EXPECT_EQ(std::string(r->getString(1)), schema);
    std::string mode = r->getString(2);
    EXPECT_EQ(mode.find("NO_BACKSLASH_ESCAPES"), std::string::npos) << mode;
    EXPECT_NE(mode.find("STRICT_ALL_TABLES"), std::string::npos) << mode;
    for (int c = 3; c <= 5; c++)
      EXPECT_EQ(std::string(r->getString(c)), "utf8mb4");
  }
  int connection_id() {
    std::unique_ptr<sql::ResultSet> r(t_stmt->executeQuery("SELECT CONNECTION_ID()"));
    return r->next() ? r->getInt(1) : -1;
  }
  // The error the next statement meets, noted on the session.
  void fail_and_note(const std::string &statement = "DO 1") {
    try {
      t_stmt->execute(statement);
      ADD_FAILURE() << "the statement went through";
    } catch (sql::SQLException &e) {
      EXPECT_TRUE(note_session_error(session, e)) << e.what() << " " << e.getErrorCode();
    }
    EXPECT_TRUE(session.lost);
  }
  ScratchSchema schema;
  Session session = {ConnParams(), ConnOptions(), "\n", &t_driver, &t_con, &t_stmt, &t_res, false};
};

using PureSession = SessionTest;
using DbSession = SessionTest;

} // namespace

TEST(PureSessionCodes, WhichErrorsMeanTheConnectionIsGone) {
  struct Case {
    int code;
    const char *message;
    bool gone;
  } cases[] = {
      {1927, "Connection was killed", true},
      {2006, "Server has gone away", true},
      {2013, "Lost connection to server during query", true},
      {2055, "Lost connection to server at 'reading initial communication packet'", true},
      {1047, "WSREP has not yet prepared node for application use", true},
      {0, "Connection has been closed", true},
      {0, "Statement has been closed", true},
      {0, "", false},
      {1062, "Duplicate entry '1' for key 'PRIMARY'", false},
      {1146, "Table 'test.missing' doesn't exist", false},
      {1406, "Data too long for column 'produs' at row 1", false},
      {2014, "Commands out of sync; you can't run this command now", false},
      {1205, "Lock wait timeout exceeded; try restarting transaction", false},
  };
  for (const Case &c : cases) {
    sql::SQLException e(c.message, "HY000", c.code);
    EXPECT_EQ(connection_gone(e), c.gone) << c.code << " " << c.message;
    Session s = {ConnParams(), ConnOptions(), "", NULL, NULL, NULL, NULL, false};
    EXPECT_EQ(note_session_error(s, e), c.gone);
    EXPECT_EQ(s.lost, c.gone);
  }
}

// Killed from an admin session, between actions or noted by a failed
// statement: a new connection takes its place, opened as the first was,
// with the set-up.
TEST_F(DbSession, AKilledConnectionIsOpenedAgainWithTheSetUp) {
  for (bool noted : {true, false}) {
    open_session(session, schema.params());
    expect_set_up(schema.name());
    // The server's own mode comes back with a new session; the set-up
    // must take it away again.
    t_stmt->execute("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
    int before = connection_id();
    sql::Connection *old = t_con;
    // The connection of the round before may still be on its way out.
    ASSERT_TRUE(wait_for("the session's connection alone on the schema", [&] {
      return connections_on(schema.name(), schema.db().connection_id()) == 1;
    }));
    ASSERT_EQ(kill_connections_on(schema.name(), schema.db().connection_id()), 1);
    if (noted)
      fail_and_note();
    CoutCapture out;
    EXPECT_TRUE(session_ready(session));
    EXPECT_EQ(out.take(), "");
    EXPECT_FALSE(session.lost);
    // The new one is made while the old one still exists.
    EXPECT_NE(t_con, old);
    EXPECT_NE(connection_id(), before);
    expect_set_up(schema.name());
    TearDown();
  }
}

// A connection the connector has closed: a new connection and statement
// take its place, with the set-up, and the old objects and the kept result
// set are released.
TEST_F(DbSession, AConnectionThatCannotReconnectIsReplaced) {
  open_session(session, schema.params());
  t_res = t_stmt->executeQuery("SELECT 1");
  sql::Connection *old = t_con;
  t_con->close();
  session.lost = true;
  CoutCapture out;
  EXPECT_TRUE(session_ready(session));
  EXPECT_EQ(out.take(), "");
  EXPECT_NE(t_con, old);
  EXPECT_EQ(t_res, nullptr);
  EXPECT_FALSE(session.lost);
  expect_set_up(schema.name());
}

// While the server cannot be reached every action gets the report once and
// the one line, and nothing else changes; the first action after it is
// back goes through.
TEST_F(DbSession, AnUnreachableServerIsReportedAndTriedAgainAtTheNextAction) {
  for (const char *nl : {"\n", ""}) {
    Proxy proxy;
    ConnParams p = schema.params();
    p.url = proxy.url();
    session.nl = nl;
    open_session(session, p);
    proxy.set_down(true);
    const std::string report =
        std::string("^") + nl +
        R"(# ERR: SQLException in \.\./session\.cpp\(\(function n/a\)\) on line [0-9]+\n)" + nl +
        R"(# ERR: [^\n]+ \(MySQL error code: 20[0-9][0-9], SQLState: HY000 \)\n)" +
        R"(not ok 1 - examples/connect\.php\n)" + nl +
        "#\t The connection to the server is lost; nothing was done\n$";
    sql::Connection *old = t_con;
    for (int attempt = 0; attempt < 2; attempt++) {
      CoutCapture out;
      EXPECT_FALSE(session_ready(session));
      std::string text = out.take();
      EXPECT_TRUE(std::regex_search(text, std::regex(report))) << text;
      EXPECT_TRUE(session.lost);
      EXPECT_EQ(t_con, old);
    }
    proxy.set_down(false);
    CoutCapture out;
    EXPECT_TRUE(session_ready(session));
    EXPECT_EQ(out.take(), "");
    expect_set_up(schema.name());
    TearDown();
  }
}

// The values of a text of several SELECTs of one value each.
static std::string select_values(const std::string &text) {
  std::string values;
  t_stmt->execute(text);
  do {
    std::unique_ptr<sql::ResultSet> r(t_stmt->getResultSet());
    if (r && r->next())
      values += r->getString(1) + ";";
  } while (t_stmt->getMoreResults());
  return values;
}

// A session opened for several statements in one text keeps that when it
// is replaced.
TEST_F(DbSession, ASecondSessionWithSeveralStatementsPerTextKeepsItsOptions) {
  session.options.multi_statements = true;
  open_session(session, schema.params());
  EXPECT_EQ(select_values("SELECT 1; SELECT 2"), "1;2;");
  t_con->close();
  session.lost = true;
  ASSERT_TRUE(session_ready(session));
  EXPECT_EQ(select_values("SELECT 3; SELECT DATABASE()"), "3;" + schema.name() + ";");
  expect_set_up(schema.name());

  // Without the option the server refuses such a text.
  Session plain = {ConnParams(), ConnOptions(), "\n", &t_driver, &t_con, &t_stmt, &t_res, false};
  TearDown();
  open_session(plain, schema.params());
  EXPECT_THROW(t_stmt->execute("SELECT 1; SELECT 2"), sql::SQLException);
}

// Whatever mode the server gives a session, the set-up makes it strict:
// a text longer than its column is refused, not cut.
TEST_F(DbSession, TheSetUpMakesEvenAnEmptyModeStrict) {
  open_session(session, schema.params());
  t_stmt->execute("CREATE TABLE t(txt CHAR(5))");
  for (const char *mode : {"", "NO_BACKSLASH_ESCAPES", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES"}) {
    t_stmt->execute(std::string("SET SESSION sql_mode = '") + mode + "'");
    prepare_session(t_stmt);
    try {
      t_stmt->execute("INSERT INTO t VALUES ('abcdef')");
      ADD_FAILURE() << "an over-long text was stored under mode '" << mode << "'";
    } catch (sql::SQLException &e) {
      EXPECT_EQ(e.getErrorCode(), 1406) << e.what();
    }
    expect_set_up(schema.name());
  }
  EXPECT_EQ(schema.db().scalar("SELECT COUNT(*) FROM t"), "0");
}

// On a server whose sessions begin without autocommit and at another
// isolation level, a reopened session is what the first one was: a new
// connection, opened as the first. (The connector's reconnection left the
// server's defaults while it still took autocommit as on, so that a write
// the program meant to commit by itself was rolled back with the
// connection.)
TEST(DbSessionReopened, IsAsTheFirstOnAServerWithOtherDefaults) {
  PrivateServer server({"--autocommit=0", "--transaction-isolation=READ-COMMITTED"});
  ASSERT_TRUE(server.started());
  std::unique_ptr<Db> admin = server.create_schema("defaults");
  sql::Driver *driver = NULL;
  sql::Connection *con = NULL;
  sql::Statement *stmt = NULL;
  Session s = {ConnParams(), ConnOptions(), "\n", &driver, &con, &stmt, NULL, false};
  open_session(s, server.params("defaults"));
  auto state = [&] {
    std::unique_ptr<sql::ResultSet> r(stmt->executeQuery("SELECT @@autocommit, @@tx_isolation"));
    return r->next() ? std::string(r->getString(1)) + " " + std::string(r->getString(2)) : "";
  };
  EXPECT_EQ(state(), "1 REPEATABLE-READ");
  admin->exec("KILL CONNECTION " + std::to_string(s.identity.id));
  CoutCapture out;
  ASSERT_TRUE(session_ready(s));
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(state(), "1 REPEATABLE-READ");
  close_session(s);
}
