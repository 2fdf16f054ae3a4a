// A connection URL that lists several servers, on the test cluster: the
// first that answers and is ready is taken, at the start and at every
// reopening, and a node that is no longer ready counts as a lost
// connection.
#include "app/startup.h"
#include "cluster_fixture.h"
#include "console.h"
#include "db/cluster.h"
#include "db/session.h"

#include <cppconn/exception.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Opened either way (what it reached and its set-up in one text, or in two
// statements), a session knows a node for what it is and waits for the
// cluster's writes before it reads only on a node that is ready; a node
// cut off from the others still opens through its single URL.
TEST_F(ClusterSession, TheReadWaitIsSetOnlyOnAReadyNode) {
  auto sync_wait = [] {
    std::unique_ptr<sql::ResultSet> r(c_stmt->executeQuery("SELECT @@SESSION.wsrep_sync_wait"));
    return r->next() ? r->getInt(1) : -1;
  };
  for (bool ready : {true, false}) {
    std::unique_ptr<Isolated> isolated;
    if (!ready) {
      isolated = std::make_unique<Isolated>(cluster.node(2));
      ASSERT_TRUE(wait_ready(2, "OFF", 1));
    }
    for (bool multi : {false, true}) {
      SCOPED_TRACE(std::string(ready ? "ready" : "not ready") +
                   (multi ? ", one text" : ", two statements"));
      close_session(session);
      session.options.multi_statements = multi;
      open_session(session, listing(cluster_url(2)));
      EXPECT_EQ(port(), std::to_string(cluster_port(2)));
      EXPECT_TRUE(session.identity.galera);
      EXPECT_EQ(session.identity.ready, ready);
      EXPECT_FALSE(session.identity.cluster.empty());
      EXPECT_EQ(sync_wait(), ready ? 1 : 0);
    }
  }
  ASSERT_TRUE(wait_ready(2, "ON", 3));
}

} // namespace

// A load through node 2 right after a large commit through node 1 shows
// the new rows: every session on a node waits for the cluster's writes
// before it reads (wsrep_sync_wait).
TEST_F(ClusterSession, ALoadThroughAnotherNodeSeesALargeCommit) {
  cluster.node(1).exec("CREATE TABLE t(id INT PRIMARY KEY, v CHAR(20)) ENGINE=InnoDB");
  cluster.sync();
  open_session(session, listing(cluster_url(2) + "," + cluster_url(3)));
  ASSERT_EQ(port(), std::to_string(cluster_port(2)));
  {
    std::unique_ptr<sql::ResultSet> r(c_stmt->executeQuery("SELECT @@SESSION.wsrep_sync_wait"));
    ASSERT_TRUE(r->next());
    EXPECT_EQ(r->getInt(1), 1);
  }
  Db &node1 = cluster.node(1);
  node1.exec("START TRANSACTION");
  node1.exec("INSERT INTO t SELECT seq, 'new' FROM seq_1_to_50000");
  node1.exec("COMMIT");
  std::unique_ptr<sql::ResultSet> r(c_stmt->executeQuery("SELECT COUNT(*) FROM t"));
  ASSERT_TRUE(r->next());
  EXPECT_EQ(r->getInt(1), 50000);
}

// A URL list is for the nodes of one cluster: servers that are not nodes
// are refused at the start, each with a line that says so; one that is not
// a node listed with a node is a source of its own, and the list is refused
// whole.
TEST_F(ClusterSession, AListOfServersThatAreNoClusterIsRefused) {
  PrivateServer first, second;
  ASSERT_TRUE(first.started() && second.started());
  first.create_schema(cluster.name());
  second.create_schema(cluster.name());
  const std::string a = first.params("").url, b = second.params("").url;
  try {
    open_session(session, listing(a + "," + b));
    ADD_FAILURE() << "a connection was opened";
  } catch (sql::SQLException &e) {
    EXPECT_EQ(std::string(e.what()),
              b + " is not a node of a Galera cluster (wsrep_on is OFF), and "
                  "a URL list is for the nodes of one cluster");
  }
  EXPECT_EQ(connection_notes(),
            (std::vector<std::string>{"#\t Not used: " + a +
                                          " is not a node of a Galera cluster (wsrep_on is OFF), "
                                          "and a URL list is for the nodes of one cluster",
                                      "#\t Not used: " + b +
                                          " is not a node of a Galera cluster (wsrep_on is OFF), "
                                          "and a URL list is for the nodes of one cluster"}));
  EXPECT_EQ(c_con, nullptr);
  // A server that is not a node, listed before a node: refused with it.
  open_session(session, listing(cluster_url(3)));
  const std::string uuid = session.identity.cluster;
  EXPECT_EQ(uuid.size(), 36u);
  close_session(session);
  try {
    open_session(session, listing(a + "," + cluster_url(3)));
    ADD_FAILURE() << "a connection was opened";
  } catch (sql::SQLException &e) {
    EXPECT_EQ(std::string(e.what()),
              "The URL list spans more than one cluster, and a list is for the nodes of one: " + a +
                  ", a server that is not a node of a cluster; cluster " + uuid + " at " +
                  cluster_url(3) + "; none of them is used");
  }
  EXPECT_EQ(c_con, nullptr);
}

namespace {

// Stops node `n` with SIGSTOP while it lives: it stops answering without
// closing a connection, as a frozen host does; then it goes on.
class Frozen {
public:
  explicit Frozen(int n) {
    std::ifstream f(env_or("GRIDORA_CLUSTER_DIR", "") + "/node" + std::to_string(n) +
                    "/server.pid");
    f >> pid_;
    stopped_ = pid_ > 0 && stop_process(pid_);
  }
  ~Frozen() {
    if (stopped_)
      kill(pid_, SIGCONT);
  }
  bool stopped() const { return stopped_; }

private:
  pid_t pid_ = 0;
  bool stopped_ = false;
};

} // namespace

// A node that stops answering (SIGSTOP) is a lost connection within the
// read timeout; the next action goes to the next node, which is told.
TEST_F(ClusterSession, AFrozenNodeIsLeftForTheNextAtTheNextAction) {
  // Short timeouts, so that node 2 is back before the cluster would put it
  // out (about five seconds without an answer).
  ConnSettings s;
  s.tls_mode = TlsMode::disabled;
  s.connect_timeout = 1;
  s.read_timeout = 2;
  s.lock_wait_timeout = 1;
  s.innodb_lock_wait_timeout = 1;
  set_connection_settings(s);
  open_session(session, listing(cluster_url(2) + "," + cluster_url(3)));
  ASSERT_EQ(port(), std::to_string(cluster_port(2)));
  {
    Frozen frozen(2);
    ASSERT_TRUE(frozen.stopped());
    auto t = std::chrono::steady_clock::now();
    EXPECT_THROW(redo_if_lost(session, [] { delete c_stmt->executeQuery("SELECT 1"); }),
                 sql::SQLException);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count(), 4.0);
    EXPECT_TRUE(last_loss_was_timeout());
    EXPECT_TRUE(session.lost);
    // The new connection may wait for the cluster as long as a user's would.
    s.read_timeout = 60;
    s.lock_wait_timeout = s.innodb_lock_wait_timeout = 50;
    set_connection_settings(s);
    // The next action: node 2 within its connect timeout, then node 3.
    CoutCapture out;
    ASSERT_TRUE(session_open(session));
    EXPECT_EQ(out.take(), "\n#\t The connection moved to " + cluster_url(3) +
                              ", another node of the cluster\n");
    EXPECT_EQ(take_connection_note(),
              "the connection moved to " + cluster_url(3) + ", another node of the cluster");
    EXPECT_EQ(session.identity.url, cluster_url(3));
  }
  // While node 2 is stopped and not yet put out of the cluster, the others
  // wait for it before they commit or read (the cluster's own timeouts,
  // seconds); once it goes on, node 3 answers the session.
  EXPECT_TRUE(wait_ready(2, "ON", 3));
  std::unique_ptr<sql::ResultSet> r(c_stmt->executeQuery("SELECT @@port"));
  ASSERT_TRUE(r->next());
  EXPECT_EQ(r->getInt(1), cluster_port(3));
  // The next test finds the three nodes together again.
  cluster.sync();
}

TEST(PureOtherNodes, TheOtherNodesOfTheList) {
  EXPECT_EQ(other_nodes("tcp://a:1,tcp://b:2,tcp://c:3", "tcp://b:2"),
            (std::vector<std::string>{"tcp://a:1", "tcp://c:3"}));
  EXPECT_EQ(other_nodes("tcp://a:1", "tcp://a:1"), std::vector<std::string>{});
  EXPECT_EQ(other_nodes("tcp://a:1, tcp://b:2", "tcp://a:1"),
            std::vector<std::string>{"tcp://b:2"});
}

// After a COMMIT that a node refused with 1180, another node of the cluster
// is asked whether the save arrived there; a single server cannot be.
TEST_F(ClusterSession, AnotherNodeIsAskedWhetherASaveArrived) {
  cluster.node(1).exec("CREATE TABLE t(a INT PRIMARY KEY)");
  cluster.node(1).exec("INSERT INTO t VALUES (7)");
  cluster.sync();
  open_session(session, listing(cluster_url(2) + "," + cluster_url(3)));
  ASSERT_EQ(port(), std::to_string(cluster_port(2)));
  std::string asked;
  auto holds_seven = [&asked](sql::Statement *st) {
    std::unique_ptr<sql::ResultSet> r(
        st->executeQuery("SELECT @@port, COUNT(*) FROM t WHERE a = 7"));
    r->next();
    asked = r->getString(1);
    return r->getInt(2) == 1;
  };
  EXPECT_EQ(ask_another_node(session, holds_seven), std::optional<bool>(true));
  EXPECT_EQ(asked, std::to_string(cluster_port(3)));
  EXPECT_TRUE(connection_notes().empty());

  open_session(session, listing(cluster_url(2)));
  EXPECT_EQ(ask_another_node(session, holds_seven), std::nullopt);
}

TEST(PureListSpans, EachClusterIsNamedWithItsUrls) {
  auto node = [](const char *url, const char *cluster, bool ready = true) {
    ConnIdentity id;
    id.url = url;
    id.galera = true;
    id.ready = ready;
    id.cluster = cluster;
    return id;
  };
  auto server = [](const char *url) {
    ConnIdentity id;
    id.url = url;
    return id;
  };
  const std::string head =
      "The URL list spans more than one cluster, and a list is for the nodes of one: ";
  struct Case {
    std::vector<ConnIdentity> reached;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{node("tcp://a:1", "U1"), node("tcp://b:2", "U1")}, ""},
      {{node("tcp://a:1", "U1"), node("tcp://b:2", "U2"), node("tcp://c:3", "U1")},
       head + "cluster U1 at tcp://a:1, tcp://c:3; cluster U2 at tcp://b:2; none of them is used"},
      {{server("tcp://s:9"), node("tcp://a:1", "U1")},
       head + "tcp://s:9, a server that is not a node of a cluster; cluster U1 at tcp://a:1; none "
              "of them is used"},
      {{node("tcp://a:1", "U1"), server("tcp://s:9"), server("tcp://t:9")},
       head + "cluster U1 at tcp://a:1; tcp://s:9, a server that is not a node of a cluster; "
              "tcp://t:9, a server that is not a node of a cluster; none of them is used"},
      // No node at all: refused one by one, as servers that are not nodes.
      {{server("tcp://s:9"), server("tcp://t:9")}, ""},
      // A node that is not ready is checked when it is first used.
      {{node("tcp://a:1", "U1"), node("tcp://b:2", "U2", false)}, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(list_spans_clusters(c.reached), c.text) << c.text;
}

namespace {

// A port that takes connections and never answers them, as a server that
// hangs: a client waits for its greeting until the connect timeout.
class Silent {
public:
  Silent() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr *>(&a), n) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n) != 0)
      ADD_FAILURE() << "no listening socket";
    port_ = ntohs(a.sin_port);
  }
  ~Silent() { close(fd_); }
  std::string url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  // How many connections came (each taken and closed here).
  int came() {
    int n = 0;
    for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0; n++)
      close(c);
    return n;
  }

private:
  int fd_ = -1;
  int port_ = 0;
};

// A one-node Galera cluster of its own, beside the test cluster.
class OtherCluster {
public:
  OtherCluster() : server_(options()) {}
  bool started() { return server_.started() && wait_ready(); }
  std::string url() const { return server_.params("").url; }
  bool stop() { return server_.stop(); }
  bool start() { return server_.start() && wait_ready(); }
  std::string uuid() {
    Db db(server_.params(""));
    return db.scalar("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE "
                     "VARIABLE_NAME = 'WSREP_CLUSTER_STATE_UUID'");
  }
  PrivateServer &server() { return server_; }

private:
  static std::vector<std::string> options() {
    Silent port; // a free port for the group, taken once the socket is closed
    const std::string group = "127.0.0.1:" + port.url().substr(port.url().rfind(':') + 1);
    return {"--wsrep-on=ON",
            "--wsrep-provider=/usr/lib/galera/libgalera_smm.so",
            "--wsrep-cluster-address=gcomm://",
            "--wsrep-cluster-name=gridora_other",
            "--wsrep-node-address=" + group,
            "--wsrep-provider-options=gmcast.listen_addr=tcp://" + group + ";gcache.size=8M",
            "--binlog-format=ROW",
            "--innodb-autoinc-lock-mode=2"};
  }
  bool wait_ready() {
    return wait_until(
        [&] {
          try {
            Db db(server_.params(""));
            return db.scalar("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE "
                             "VARIABLE_NAME = 'WSREP_READY'") == "ON";
          } catch (sql::SQLException &) {
            return false;
          }
        },
        30);
  }
  PrivateServer server_;
};

} // namespace

// At the start every server of a list is asked which cluster it belongs
// to: a list that reaches two is refused whole, in the report of a failed
// start, naming the URLs of each; nothing is kept, and the next action
// asks again.
TEST_F(ClusterSession, AListThatSpansTwoClustersIsRefusedAtTheStart) {
  OtherCluster other;
  ASSERT_TRUE(other.started());
  other.server().create_schema(cluster.name());
  open_session(session, listing(cluster_url(2)));
  const std::string ours = session.identity.cluster, theirs = other.uuid();
  close_session(session);
  ASSERT_EQ(theirs.size(), 36u);
  ASSERT_NE(ours, theirs);
  // The test run's own server, which is no node, with the schema of the list.
  Db own(server_params(""));
  own.exec("CREATE DATABASE " + cluster.name());
  struct Dropped {
    Db &db;
    std::string schema;
    ~Dropped() { db.exec("DROP DATABASE " + schema); }
  } dropped{own, cluster.name()};
  const std::string own_server = server_params("").url;
  struct Case {
    std::string list, text;
  } cases[] = {
      {cluster_url(2) + "," + other.url() + "," + cluster_url(3),
       "cluster " + ours + " at " + cluster_url(2) + ", " + cluster_url(3) + "; cluster " + theirs +
           " at " + other.url()},
      {own_server + "," + cluster_url(2), own_server +
                                              ", a server that is not a node of a cluster; "
                                              "cluster " +
                                              ours + " at " + cluster_url(2)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list);
    CoutCapture out;
    EXPECT_FALSE(connect_or_report(listing(c.list), session));
    const std::string told = out.take();
    const std::string report =
        "\n\n# ERR: The URL list spans more than one cluster, and a list is for the nodes of "
        "one: " +
        c.text +
        "; none of them is used (MySQL error code: 0, SQLState: 08004 )\nnot ok 1 - "
        "examples/connect.php\n";
    EXPECT_EQ(told.substr(0, told.find(" on line ")),
              "\n# ERR: SQLException in ../startup.cpp((function n/a))");
    EXPECT_EQ(told.substr(told.find('\n', 1)), report);
    EXPECT_EQ(c_con, nullptr);
  }
  // The next action asks every server again.
  session.params = listing(cases[0].list);
  session.lost = true;
  CoutCapture out;
  EXPECT_FALSE(session_ready(session));
  EXPECT_NE(out.take().find(cases[0].text), std::string::npos);
}

// The servers of a list are asked at once: two that do not answer cost
// one connect timeout together, and the first node of the list is kept.
TEST_F(ClusterSession, TheCheckOfAListCostsOneConnectTimeout) {
  ConnSettings s;
  s.tls_mode = TlsMode::disabled;
  s.connect_timeout = 2;
  set_connection_settings(s);
  Silent first, second;
  auto t = std::chrono::steady_clock::now();
  open_session(session, listing(first.url() + "," + cluster_url(2) + "," + second.url() + "," +
                                cluster_url(3)));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  EXPECT_EQ(port(), std::to_string(cluster_port(2)));
  // Both were asked; one after the other they would have cost 4 s.
  EXPECT_EQ(first.came(), 1);
  EXPECT_EQ(second.came(), 1);
  EXPECT_GE(took, 1.5);
  EXPECT_LT(took, 3.5);
  std::cout
      << "[ figure ] a list of 2 nodes and 2 servers that do not answer, connect timeout 2 s: "
      << took << " s to open\n";
}

// A server of another cluster that could not be reached at the start is
// checked when a reopening first comes to it: it is not used.
TEST_F(ClusterSession, AServerOfAnotherClusterDownAtTheStartIsNotUsedLater) {
  OtherCluster other;
  ASSERT_TRUE(other.started());
  other.server().create_schema(cluster.name());
  const std::string theirs = other.uuid();
  ASSERT_TRUE(other.stop());
  open_session(session, listing(other.url() + "," + cluster_url(2)));
  ASSERT_EQ(port(), std::to_string(cluster_port(2)));
  const std::string ours = session.identity.cluster;
  ASSERT_TRUE(other.start());
  cluster.node(2).exec("KILL CONNECTION " + std::to_string(session.identity.id));
  CoutCapture out;
  EXPECT_TRUE(session_ready(session));
  EXPECT_EQ(out.take(), "\n#\t Not used: " + other.url() +
                            " is a node of another cluster (wsrep_cluster_state_uuid " + theirs +
                            ", not " + ours + ")\n");
  EXPECT_EQ(session.identity.url, cluster_url(2));
  EXPECT_EQ(port(), std::to_string(cluster_port(2)));
}
