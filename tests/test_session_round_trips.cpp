// The round trips of opening a program's connection, counted by the test
// proxy: the login, the connector's own questions, the schema and the
// session set-up. A later change that adds one fails here.
#include "db/session.h"
#include "fixture.h"
#include "proxy.h"

#include <cppconn/connection.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <gtest/gtest.h>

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

} // namespace
