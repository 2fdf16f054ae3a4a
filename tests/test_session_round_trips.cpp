// The round trips of opening a program's connection, counted by the test
// proxy: the login, the connector's own questions, the schema and the
// session set-up. A later change that adds one fails here. And what a
// streamed result cut short by the server costs to find out.
#include "db/session.h"
#include "fixture.h"
#include "proxy.h"

#include <cppconn/connection.h>
#include <cppconn/resultset.h>
#include <cppconn/exception.h>
#include <cppconn/statement.h>
#include <cppconn/warning.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace gridora_test;

namespace {

// The login with the schema and the connector's own three, then: on a
// connection that takes several statements in a text, what the session
// reached and its set-up in one text; on any other, in two statements (a
// compound statement cannot carry the set-up: the server restores the
// sql_mode a compound statement sets when it ends).
TEST(DbSessionRoundTrips, OpeningAConnection) {
  const struct {
    bool multi_statements;
    int round_trips;
  } cases[] = {{false, 6}, {true, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.multi_statements ? "several statements in a text" : "one statement a text");
    ScratchSchema schema;
    Proxy proxy;
    ConnParams p = schema.params();
    p.url = proxy.url();
    sql::Driver *driver = NULL;
    sql::Connection *con = NULL;
    sql::Statement *stmt = NULL;
    Session s = {p, ConnOptions(), "\n", &driver, &con, &stmt, NULL, false};
    s.options.multi_statements = c.multi_statements;
    open_session(s, p);
    EXPECT_EQ(proxy.round_trips(), c.round_trips) << proxy.log_text();
    EXPECT_EQ(proxy.connections(), 1);
    EXPECT_GT(s.identity.id, 0);
    EXPECT_GT(s.identity.started, 0);
    // The connection is in step: the next statement gets its own answer.
    std::unique_ptr<sql::ResultSet> r(
        stmt->executeQuery("SELECT @@SESSION.sql_mode, @@SESSION.lock_wait_timeout, "
                           "@@SESSION.character_set_client, @@SESSION.wsrep_sync_wait"));
    ASSERT_TRUE(r->next());
    EXPECT_NE(std::string(r->getString(1)).find("STRICT_ALL_TABLES"), std::string::npos);
    EXPECT_EQ(std::string(r->getString(1)).find("NO_BACKSLASH_ESCAPES"), std::string::npos);
    EXPECT_EQ(r->getInt(2), connection_settings().lock_wait_timeout);
    EXPECT_EQ(std::string(r->getString(3)), "utf8mb4");
    // Not a node of a cluster: no read wait.
    EXPECT_EQ(r->getInt(4), 0);
    r.reset();
    delete stmt;
    delete con;
  }
}

// A forward-only (streamed) result that a server error cuts short just
// ends, as a complete one does: Connector/C++ 1.1 throws nothing, and none
// of its local calls tells the two apart without a round trip (the calls a
// forward-only result refuses throw alike). Only a question to the server
// does (SHOW ERRORS): that is the round trip a streamed load sends after
// its data. Should a later connector report the cut itself, this fails,
// and that round trip can go.
TEST(DbSessionRoundTrips, AStreamedResultCutByTheServerEndsSilently) {
  ScratchSchema schema;
  schema.db().exec("CREATE TABLE t(a INT PRIMARY KEY, v CHAR(100))");
  schema.db().exec("INSERT INTO t SELECT seq, 'x' FROM seq_1_to_3000");
  schema.db().exec("CREATE TABLE t2(k INT, b INT)");
  // Two rows for a = 2000: the scalar subquery fails there.
  schema.db().exec("INSERT INTO t2 VALUES (2000, 1), (2000, 2)");
  Proxy proxy;
  ConnParams p = schema.params();
  p.url = proxy.url();
  sql::Driver *driver = NULL;
  sql::Connection *con = NULL;
  sql::Statement *stmt = NULL;
  Session s = {p, ConnOptions(), "\n", &driver, &con, &stmt, NULL, false};
  open_session(s, p);
  struct Seen {
    long rows = 0;
    std::string probes;
  };
  auto read = [&](const char *query) {
    Seen seen;
    stmt->setResultSetType(sql::ResultSet::TYPE_FORWARD_ONLY);
    std::unique_ptr<sql::ResultSet> r(stmt->executeQuery(query));
    while (r->next())
      seen.rows++;
    const int before = proxy.round_trips();
    auto probe = [&](const std::function<std::string()> &f) {
      try {
        seen.probes += f() + ";";
      } catch (sql::SQLException &e) {
        seen.probes += "throws " + std::to_string(e.getErrorCode()) + ";";
      }
    };
    probe([&] { return std::to_string(r->next()); });
    probe([&] { return std::to_string(r->getRow()); });
    probe([&] { return std::to_string(r->isClosed()); });
    probe([&] { return std::to_string(r->isAfterLast()); });
    probe([&] { return std::to_string(r->rowsCount()); });
    probe([&] { return std::to_string(stmt->getWarnings() != NULL); });
    probe([&] { return std::to_string(con->getWarnings() != NULL); });
    probe([&] { return std::to_string(static_cast<long long>(stmt->getUpdateCount())); });
    probe([&] { return std::to_string(stmt->getMoreResults()); });
    EXPECT_EQ(proxy.round_trips(), before) << proxy.log_text();
    return seen;
  };
  Seen whole = read("SELECT a, v FROM t");
  Seen cut = read("SELECT a, v, (SELECT b FROM t2 WHERE t2.k = t.a) FROM t");
  EXPECT_EQ(whole.rows, 3000);
  EXPECT_EQ(cut.rows, 1999);
  EXPECT_EQ(cut.probes, whole.probes);
  std::unique_ptr<sql::ResultSet> errors(stmt->executeQuery("SHOW ERRORS"));
  ASSERT_TRUE(errors->next());
  EXPECT_EQ(errors->getInt(2), 1242);
  errors.reset();
  delete stmt;
  delete con;
}

} // namespace
