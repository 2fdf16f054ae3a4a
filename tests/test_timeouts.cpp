// Timeouts and bounded waits of every session: a server that stops
// answering without closing the connection (SIGSTOP, or the test proxy
// holding a statement back) is a lost connection within the read timeout;
// the reopened connection ends the old one on the server; a lock wait ends
// as a lock wait; the first statement of an action finds a lost connection
// itself and a read is redone once on a new connection.
#include "console.h"
#include "db/connection.h"
#include "db/session.h"
#include "fixture.h"
#include "proxy.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>

using namespace gridora_test;

namespace {

sql::Driver *t_driver = nullptr;
sql::Connection *t_con = nullptr;
sql::Statement *t_stmt = nullptr;

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

class TimeoutTest : public testing::Test {
protected:
  void SetUp() override {
    ConnSettings s;
    s.tls_mode = TlsMode::disabled;
    s.connect_timeout = 2;
    s.read_timeout = 3;
    s.write_timeout = 3;
    s.lock_wait_timeout = 1;
    s.innodb_lock_wait_timeout = 1;
    set_connection_settings(s);
  }
  void TearDown() override {
    delete t_stmt;
    t_stmt = nullptr;
    delete t_con;
    t_con = nullptr;
  }
  // A query's first value through the session, redone once when the
  // connection turns out lost.
  std::string read(const std::string &query) {
    std::string value;
    redo_if_lost(session, [&] {
      std::unique_ptr<sql::ResultSet> r((*session.stmt)->executeQuery(query));
      value = r->next() ? std::string(r->getString(1)) : "";
    });
    return value;
  }
  long com_kill(Db &admin) {
    return std::stol(admin.rows("SHOW GLOBAL STATUS LIKE 'Com_kill'")[0][1].value_or("0"));
  }
  Session session = {ConnParams(), ConnOptions(), "\n", &t_driver, &t_con, &t_stmt, nullptr, false};
};

using DbTimeout = TimeoutTest;

} // namespace

// The session's bounds are set on the server, with a connect timeout and
// read and write timeouts on the client's side.
TEST_F(DbTimeout, EverySessionHasBoundedLockWaits) {
  ScratchSchema schema;
  open_session(session, schema.params());
  std::unique_ptr<sql::ResultSet> r(
      t_stmt->executeQuery("SELECT @@lock_wait_timeout, @@innodb_lock_wait_timeout"));
  ASSERT_TRUE(r->next());
  EXPECT_EQ(r->getInt(1), 1);
  EXPECT_EQ(r->getInt(2), 1);
  r.reset();

  // A row another client holds: the wait ends as a lock wait (1205), the
  // connection stays.
  schema.db().exec("CREATE TABLE t (id INT PRIMARY KEY, v INT) ENGINE=InnoDB");
  schema.db().exec("INSERT INTO t VALUES (1, 1)");
  Db other(schema.params());
  other.exec("START TRANSACTION");
  other.exec("UPDATE t SET v = 2 WHERE id = 1");
  try {
    t_stmt->execute("UPDATE t SET v = 3 WHERE id = 1");
    ADD_FAILURE() << "the update did not wait";
  } catch (sql::SQLException &e) {
    EXPECT_EQ(e.getErrorCode(), 1205) << e.what();
    EXPECT_FALSE(note_session_error(session, e));
  }
  // A metadata lock: lock_wait_timeout (1205 as well).
  try {
    t_stmt->execute("ALTER TABLE t ADD COLUMN w INT");
    ADD_FAILURE() << "the ALTER did not wait";
  } catch (sql::SQLException &e) {
    EXPECT_EQ(e.getErrorCode(), 1205) << e.what();
  }
  other.exec("ROLLBACK");
  EXPECT_FALSE(session.lost);
}

// A stopped server (SIGSTOP): the statement fails as a lost connection
// within the read timeout and is not sent again; opening while it is
// stopped fails within the connect timeout; once it goes on, the next
// action opens the connection again.
TEST_F(DbTimeout, AServerThatStopsAnsweringIsALostConnectionWithinTheTimeout) {
  PrivateServer server;
  ASSERT_TRUE(server.started());
  server.create_schema("tmo");
  open_session(session, server.params("tmo"));
  ASSERT_EQ(read("SELECT 1"), "1");
  ASSERT_TRUE(server.signal(SIGSTOP));
  auto t = std::chrono::steady_clock::now();
  try {
    read("SELECT 2");
    ADD_FAILURE() << "a stopped server answered";
  } catch (sql::SQLException &e) {
    EXPECT_EQ(e.getErrorCode(), 2013) << e.what();
  }
  double waited = since(t);
  EXPECT_GE(waited, 2.5);
  EXPECT_LT(waited, 5.5) << "asked twice, or waited for more than the read timeout";
  EXPECT_TRUE(last_loss_was_timeout());
  EXPECT_TRUE(session.lost);

  t = std::chrono::steady_clock::now();
  {
    CoutCapture out;
    EXPECT_FALSE(session_open(session));
    std::string text = out.take();
    EXPECT_NE(text.find("(MySQL error code: 2013"), std::string::npos) << text;
    EXPECT_NE(text.find(SESSION_NOTHING_DONE), std::string::npos) << text;
  }
  EXPECT_LT(since(t), 2 * 2 + 1.5) << "more than the connect timeout";
  ASSERT_TRUE(server.signal(SIGCONT));
  ASSERT_TRUE(session_open(session));
  EXPECT_EQ(read("SELECT 3"), "3");
}

// Behind the test proxy a statement is held back, never answered: a lost
// connection at the read timeout. The next action reopens through the
// same server, which ends the old connection there (KILL) first.
TEST_F(DbTimeout, TheReopenedConnectionEndsTheOldOne) {
  // A server of its own: no other test's KILL is counted.
  PrivateServer server;
  ASSERT_TRUE(server.started());
  std::unique_ptr<Db> admin = server.create_schema("tmo");
  const std::string url = server.params("tmo").url;
  Proxy proxy(std::stoi(url.substr(url.rfind(':') + 1)));
  ConnParams p = server.params("tmo");
  p.url = proxy.url();
  open_session(session, p);
  long long old_id = session.identity.id;
  long kills = com_kill(*admin);
  proxy.hold_packet("SELECT 'held'");
  auto t = std::chrono::steady_clock::now();
  EXPECT_THROW(read("SELECT 'held'"), sql::SQLException);
  EXPECT_LT(since(t), 5.5);
  EXPECT_TRUE(session.lost);
  ASSERT_TRUE(session_open(session));
  EXPECT_NE(session.identity.id, old_id);
  EXPECT_EQ(com_kill(*admin), kills + 1);
  EXPECT_EQ(admin->scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                          std::to_string(old_id)),
            "0");
  EXPECT_EQ(read("SELECT 'after'"), "after");
}

// No ping before an action: a connection killed between actions is found
// by the read's own first statement, and the read is redone once on a new
// connection, without a word on the console. Shutting down (1053) counts
// as a lost connection too.
TEST_F(DbTimeout, AReadFindsALostConnectionItselfAndIsRedoneOnce) {
  ScratchSchema schema;
  open_session(session, schema.params());
  long long old_id = session.identity.id;
  schema.db().exec("KILL CONNECTION " + std::to_string(old_id));
  CoutCapture out;
  EXPECT_EQ(read("SELECT 'again'"), "again");
  EXPECT_EQ(out.take(), "");
  EXPECT_FALSE(session.lost);
  EXPECT_NE(session.identity.id, old_id);

  // Killed again after the first statement of a second run: the error goes
  // to the caller, the session marked lost.
  int runs = 0;
  EXPECT_THROW(redo_if_lost(session,
                            [&] {
                              runs++;
                              schema.db().exec("KILL CONNECTION " +
                                               std::to_string(session.identity.id));
                              (*session.stmt)->execute("DO 1");
                            }),
               sql::SQLException);
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(session.lost);

  sql::SQLException shutting_down("Server shutdown in progress", "08S01", 1053);
  EXPECT_TRUE(connection_gone(shutting_down));
}
