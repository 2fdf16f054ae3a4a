// A connection URL that lists several servers, on the test cluster: the
// first that answers and is ready is taken, at the start and at every
// reopening, and a node that is no longer ready counts as a lost
// connection.
#include "cluster_fixture.h"
#include "console.h"
#include "db/session.h"

#include <cppconn/exception.h>

#include <gtest/gtest.h>

using namespace gridora_test;

namespace {

TEST(PureServerUrls, CommasSeparateTheServers) {
  struct Case {
    const char *url;
    std::vector<std::string> urls;
  } cases[] = {
      {"tcp://127.0.0.1:3306", {"tcp://127.0.0.1:3306"}},
      {"", {""}},
      {" tcp://a:1 ", {" tcp://a:1 "}},
      {"tcp://a:1,tcp://b:2", {"tcp://a:1", "tcp://b:2"}},
      {"tcp://a:1 , tcp://b:2,", {"tcp://a:1", "tcp://b:2"}},
      {"tcp://a:1,,tcp://c:3", {"tcp://a:1", "tcp://c:3"}},
      {",", {","}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(server_urls(c.url), c.urls) << c.url;
}

sql::Driver *c_driver = NULL;
sql::Connection *c_con = NULL;
sql::Statement *c_stmt = NULL;

class ClusterSession : public testing::Test {
protected:
  void SetUp() override { GRIDORA_NEED_CLUSTER(cluster); }
  void TearDown() override {
    delete c_stmt;
    delete c_con;
    c_stmt = NULL;
    c_con = NULL;
  }
  // Parameters whose URL lists `urls`.
  ConnParams listing(const std::string &urls) {
    ConnParams p = cluster.params(1);
    p.url = urls;
    return p;
  }
  // The SQL port of the server the session talks to, and its set-up.
  std::string port() {
    std::unique_ptr<sql::ResultSet> r(
        c_stmt->executeQuery("SELECT @@port, DATABASE(), @@SESSION.sql_mode"));
    if (!r->next())
      return "";
    EXPECT_EQ(std::string(r->getString(2)), cluster.name());
    EXPECT_NE(std::string(r->getString(3)).find("STRICT_ALL_TABLES"), std::string::npos);
    return r->getString(1);
  }
  // Waits until node `n` says wsrep_ready is `ready` and sees `size` nodes,
  // itself included. On its way out of the cluster a node passes through a
  // view with some of the others, where it is ready again.
  bool wait_ready(int n, const std::string &ready, int size) {
    Db admin(cluster_params(n, ""));
    return wait_until(
        [&] {
          auto r = admin.rows("SHOW GLOBAL STATUS LIKE 'wsrep_ready'");
          auto c = admin.rows("SHOW GLOBAL STATUS LIKE 'wsrep_cluster_size'");
          return !r.empty() && r[0][1] == ready && !c.empty() && c[0][1] == std::to_string(size);
        },
        30);
  }
  ClusterSchema cluster;
  Session session = {ConnParams(), ConnOptions(), "\n", &c_driver, &c_con, &c_stmt, NULL, false};
};

// A server that does not answer is passed over; a stopped node is left
// for the next one at the next action, with the session set up again.
TEST_F(ClusterSession, TheFirstServerThatAnswersIsTaken) {
  const std::string closed = "tcp://127.0.0.1:" + std::to_string(cluster_port(0));
  open_session(session, listing(closed + "," + cluster_url(2) + "," + cluster_url(3)));
  EXPECT_EQ(port(), std::to_string(cluster_port(2)));

  ASSERT_TRUE(cluster_stop_node(2));
  cluster.forget(2);
  CoutCapture out;
  EXPECT_TRUE(session_ready(session));
  // The move is told in one line.
  EXPECT_EQ(out.take(),
            "\n#\t The connection moved to " + cluster_url(3) + ", another node of the cluster\n");
  EXPECT_EQ(port(), std::to_string(cluster_port(3)));

  // None answers: the error of the last, as a single server gives it.
  const std::string also_closed = "tcp://127.0.0.1:" + std::to_string(cluster_port(2));
  try {
    open_session(session, listing(closed + "," + also_closed));
    ADD_FAILURE() << "a connection was opened";
  } catch (sql::SQLException &e) {
    EXPECT_EQ(e.getErrorCode(), 2002) << e.what();
  }
}

// Cuts node 2 off from the others while it lives.
class Isolated {
public:
  explicit Isolated(Db &node) : node_(node) { set("1"); }
  ~Isolated() { set("0"); }

private:
  void set(const char *on) {
    node_.exec(std::string("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=") + on + "'");
  }
  Db &node_;
};

// A node cut off from the others is not ready: a list passes it over, its
// refusal (1047) marks the connection lost, and the next action goes to
// the next node. A single URL opens it as it always did.
TEST_F(ClusterSession, ANodeThatIsNotReadyIsPassedOver) {
  cluster.node(1).exec("CREATE TABLE t(a INT PRIMARY KEY)");
  cluster.sync();
  open_session(session, listing(cluster_url(2) + "," + cluster_url(3)));
  EXPECT_EQ(port(), std::to_string(cluster_port(2)));
  {
    Isolated isolated(cluster.node(2));
    ASSERT_TRUE(wait_ready(2, "OFF", 1));
    try {
      c_stmt->execute("INSERT INTO t VALUES (1)");
      ADD_FAILURE() << "the node took the statement";
    } catch (sql::SQLException &e) {
      EXPECT_EQ(e.getErrorCode(), 1047) << e.what();
      EXPECT_TRUE(note_session_error(session, e));
    }
    CoutCapture out;
    EXPECT_TRUE(session_ready(session));
    EXPECT_EQ(out.take(), "\n#\t The connection moved to " + cluster_url(3) +
                              ", another node of the cluster\n");
    EXPECT_EQ(port(), std::to_string(cluster_port(3)));
    c_stmt->execute("INSERT INTO t VALUES (1)");

    open_session(session, listing(cluster_url(2) + "," + cluster_url(3)));
    EXPECT_EQ(port(), std::to_string(cluster_port(3)));
    open_session(session, listing(cluster_url(2)));
    EXPECT_EQ(port(), std::to_string(cluster_port(2)));
    // No other node in the list: the error of the last, node 2, which is not
    // ready.
    const std::string closed = "tcp://127.0.0.1:" + std::to_string(cluster_port(0));
    try {
      open_session(session, listing(closed + "," + cluster_url(2)));
      ADD_FAILURE() << "a connection was opened";
    } catch (sql::SQLException &e) {
      EXPECT_EQ(e.getErrorCode(), 1047);
      EXPECT_EQ(std::string(e.what()),
                cluster_url(2) + " is a cluster node that is not ready (wsrep_ready OFF)");
    }
  }
  // Back in the cluster, node 2 has the row written through node 3.
  ASSERT_TRUE(wait_ready(2, "ON", 3));
  EXPECT_EQ(cluster.node(2).scalar("SELECT COUNT(*) FROM t"), "1");
}

} // namespace
