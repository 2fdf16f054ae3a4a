// The round trips of opening a program's connection, counted by the test
// proxy: the login, the connector's own questions, the schema and the
// session set-up. A later change that adds one fails here.
#include "db/session.h"
#include "fixture.h"
#include "proxy.h"

#include <cppconn/connection.h>
#include <cppconn/statement.h>

#include <gtest/gtest.h>

using namespace gridora_test;

namespace {

TEST(DbSessionRoundTrips, OpeningAConnection) {
  ScratchSchema schema;
  Proxy proxy;
  ConnParams p = schema.params();
  p.url = proxy.url();
  sql::Driver *driver = NULL;
  sql::Connection *con = NULL;
  sql::Statement *stmt = NULL;
  Session s = {p, ConnOptions(), "\n", &driver, &con, &stmt, NULL, false};
  open_session(s, p);
  // The login with the schema, the connector's own three, the identity of
  // the session and its set-up in one statement.
  EXPECT_LE(proxy.round_trips(), 6) << proxy.log_text();
  EXPECT_EQ(proxy.connections(), 1);
  delete stmt;
  delete con;
}

} // namespace
