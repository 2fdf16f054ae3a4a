// querygrid on the test cluster: what a save writes through one node is
// what every other node serves, and the cluster's own limits are told
// before anything is written.
#include "cluster_fixture.h"
#include "proxy.h"
#include "test_qg_support.h"

#include "db/cluster.h"
#include "save.h"

#include <optional>

#include <algorithm>
#include <thread>

using namespace gridora_test;
using namespace qg_test;

namespace {

const char *const kAll = "SELECT products, no, price, flag FROM test ORDER BY no";

std::vector<TextRow> sorted(std::vector<TextRow> rows) {
  std::sort(rows.begin(), rows.end(),
            [](const TextRow &a, const TextRow &b) { return std::stoi(a[1]) < std::stoi(b[1]); });
  return rows;
}

// Once `proxy` holds the program's text, runs `statements` through node 3,
// waits until node 2 has applied them (and so rolled back a save they
// conflict with), and lets the text go.
std::thread commit_through_node3_while_held(Proxy &proxy, ClusterSchema &cluster,
                                            std::vector<std::string> statements) {
  return std::thread([&proxy, &cluster, statements] {
    if (proxy.wait_held(20)) {
      Db node3(cluster.params(3));
      for (const std::string &s : statements)
        node3.exec(s);
      Db node2(cluster.params(2));
      node2.exec("SET SESSION wsrep_sync_wait = 1");
      node2.scalar("SELECT COUNT(*) FROM test");
    }
    proxy.release();
  });
}

// The sample rows in a table with a key, on the cluster; the program's
// connection goes to node 2.
class ClusterQg : public testing::Test {
protected:
  void SetUp() override {
    GRIDORA_NEED_CLUSTER(cluster);
    make_table("CREATE TABLE test(products CHAR(50), no INT PRIMARY KEY, price INT, flag BOOL)");
    cluster.node(1).exec("CREATE TABLE products(product CHAR(50) PRIMARY KEY)");
    cluster.node(1).exec("INSERT INTO products VALUES ('Ink'), ('Pad'), ('Pen')");
    cluster.sync();
    open_program(cluster.params(2));
    opened = true;
  }
  // The same through `url` instead of straight to node 2.
  void reopen_program(const std::string &url) {
    close_program();
    ConnParams p = cluster.params(2);
    p.url = url;
    open_program(p);
  }
  void TearDown() override {
    merge_read_hook = nullptr;
    if (opened)
      close_program();
  }
  void make_table(const std::string &creating) {
    cluster.node(1).exec("DROP TABLE IF EXISTS test");
    cluster.node(1).exec(creating);
    cluster.node(1).exec(std::string("INSERT INTO test VALUES ") + kSampleRows);
    cluster.sync();
  }
  ClusterSchema cluster;
  CoutCapture cout;
  bool opened = false;
};

TEST_F(ClusterQg, ASaveThroughOneNodeIsWhatAnotherServes) {
  ASSERT_EQ(load_grid(cout, EXAMPLE_QUERY_1), "");
  ASSERT_EQ(view_titles(), (std::vector<std::string>{"products", "no", "price", "flag"}));
  edit_cell(0, "1", "Ink's");
  edit_cell(2, "2", "99");
  std::string out = save_grid(cout);
  EXPECT_EQ(out.substr(out.size() - 18), "\n#\t Records saved\n") << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
  std::vector<TextRow> expected = {{"Pen", "1", "5", "1"},
                                   {"Ink's", "2", "3", "0"},
                                   {"Pad", "3", "99", "0"},
                                   {"Crème brûlée", "4", "7", "1"}};
  EXPECT_EQ(sorted(grid_rows(items_model)), expected);
  EXPECT_EQ(table_rows(cluster.node(3), kAll), expected);
  EXPECT_EQ(table_rows(cluster.node(1), kAll), expected);
}

// The warning comes first; the save goes on.
TEST_F(ClusterQg, ATableWithoutPrimaryKeyIsWarnedAbout) {
  make_table("CREATE TABLE test(products CHAR(50), no INT, price INT, flag BOOL)");
  ASSERT_EQ(load_grid(cout, EXAMPLE_QUERY_1), "");
  edit_cell(2, "0", "6");
  std::string out = save_grid(cout);
  const std::string warning = "\n#\t Warning: table test has no primary key: the other nodes of "
                              "the cluster apply this save slowly: give the table a primary key\n";
  EXPECT_EQ(out.rfind(warning + "INSERT INTO test(", 0), 0u) << out;
  EXPECT_EQ(out.substr(out.size() - 18), "\n#\t Records saved\n") << out;
  EXPECT_EQ(table_rows(cluster.node(3), kAll)[0], (TextRow{"Pen", "1", "6", "1"}));
}

// A table the cluster does not replicate is refused and stays as it was;
// once the node's setting replicates its engine, the same save goes
// through to every node.
TEST_F(ClusterQg, AnEngineTheClusterDoesNotReplicateIsRefused) {
  for (auto [engine, flag] : {std::pair<const char *, const char *>{"MyISAM", "REPLICATE_MYISAM"},
                              {"Aria", "REPLICATE_ARIA"}}) {
    SCOPED_TRACE(engine);
    close_program();
    cluster.node(1).exec("DROP TABLE IF EXISTS test");
    cluster.node(1).exec(std::string("CREATE TABLE test(products CHAR(50), no INT PRIMARY KEY, "
                                     "price INT, flag BOOL) ENGINE=") +
                         engine);
    // Written on node 2, the rows stay there.
    cluster.sync();
    cluster.node(2).exec(std::string("INSERT INTO test VALUES ") + kSampleRows);
    open_program(cluster.params(2));
    ASSERT_EQ(load_grid(cout, EXAMPLE_QUERY_1), "");
    edit_cell(2, "0", "6");
    EXPECT_EQ(save_grid(cout), std::string("\n#\t Not saved: the cluster does not replicate "
                                           "table test (engine ") +
                                   engine + "): the other nodes would keep their old rows\n");
    EXPECT_EQ(table_rows(cluster.node(2), kAll)[0], (TextRow{"Pen", "1", "5", "1"}));

    NodeGlobal mode(cluster.node(2), "wsrep_mode", flag);
    std::string out = save_grid(cout);
    EXPECT_NE(
        out.find("\n#\t Warning: table test (engine " + std::string(engine) + ") cannot roll back"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.substr(out.size() - 18), "\n#\t Records saved\n") << out;
    EXPECT_EQ(table_rows(cluster.node(3), kAll), table_rows(cluster.node(2), kAll));
    EXPECT_EQ(table_rows(cluster.node(3), kAll).size(), 4u);
  }
}

// Two saves of the same table through two nodes at once: the other one
// commits first, while this one waits before a statement (held back by a
// proxy); the server rolls this one back, at the INSERT or at the COMMIT,
// and every node holds the other save's rows.
TEST_F(ClusterQg, OfTwoSavesThroughTwoNodesTheSecondSavesNothing) {
  // The held statement, and the INSERTs echoed: all four, as one batch
  // is echoed whole before it is sent.
  for (auto [held, echoed] : {std::pair<const char *, size_t>{"'Pad'", 4}, {"COMMIT", 4}}) {
    SCOPED_TRACE(held);
    make_table("CREATE TABLE test(products CHAR(50), no INT PRIMARY KEY, price INT, flag BOOL)");
    Proxy proxy(cluster_port(2));
    reopen_program(proxy.url());
    ASSERT_EQ(load_grid(cout, EXAMPLE_QUERY_1), "");
    edit_cell(2, "0", "6");
    proxy.hold_packet(held);
    std::thread other = commit_through_node3_while_held(
        proxy, cluster,
        {"START TRANSACTION", "DELETE FROM test",
         "INSERT INTO test VALUES ('Ink', 2, 30, 0), ('Pen', 1, 50, 1)", "COMMIT"});
    std::string out = save_grid(cout);
    other.join();
    size_t inserts = 0;
    for (size_t at = out.find("INSERT INTO"); at != std::string::npos;
         at = out.find("INSERT INTO", at + 1))
      inserts++;
    EXPECT_EQ(inserts, echoed) << out;
    EXPECT_NE(out.find(" (MySQL error code: 1213, SQLState: 40001 )\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.find("not ok 1 - examples/connect.php\n") + 32),
              "\n#\t Nothing saved: another change to table test came first and this save was "
              "rolled back; load the grid again to see it\n")
        << out;
    std::vector<TextRow> other_rows = {{"Pen", "1", "50", "1"}, {"Ink", "2", "30", "0"}};
    for (int n : {1, 2, 3})
      EXPECT_EQ(table_rows(cluster.node(n), kAll), other_rows) << "node " << n;
    // Loaded again, the grid saves.
    ASSERT_EQ(load_grid(cout, EXAMPLE_QUERY_1), "");
    out = save_grid(cout);
    EXPECT_EQ(out.substr(out.size() - 18), "\n#\t Records saved\n") << out;
  }
}

// A merge whose COMMIT loses the certification to a commit through another
// node (1213) merges again with what that commit wrote: no failure is
// reported, and the table ends with the changes of all three.
TEST_F(ClusterQg, AMergeRefusedAtCommitMergesAgain) {
  Proxy proxy(cluster_port(2));
  reopen_program(proxy.url());
  ASSERT_EQ(load_grid(cout, EXAMPLE_QUERY_1), "");
  edit_cell(2, "0", "6");
  // Another client's change before the save: the save merges.
  cluster.node(2).exec("UPDATE test SET price = 33 WHERE no = 2");
  proxy.hold_packet("COMMIT");
  std::thread other =
      commit_through_node3_while_held(proxy, cluster, {"UPDATE test SET price = 99 WHERE no = 3"});
  std::string out = save_grid(cout);
  other.join();
  EXPECT_EQ(out.find("1213"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.rfind("\n#\t ")),
            "\n#\t Records saved; 2 rows another client changed since the load are kept and "
            "shown\n")
      << out;
  auto expected = table_rows(cluster.node(1), kAll);
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(expected[0][2], "6");
  EXPECT_EQ(expected[1][2], "33");
  EXPECT_EQ(expected[2][2], "99");
  for (int n : {2, 3})
    EXPECT_EQ(table_rows(cluster.node(n), kAll), expected) << "node " << n;
}

// A commit through node 3 each time a merge has read the rows, before it
// writes: the cluster rolls every merge back (1213) and the save merges
// again, and after the merge and three more it gives up: the report, and
// that nothing was saved; every node holds what the other clients wrote.
TEST_F(ClusterQg, AMergeRefusedEveryTimeSavesNothingAfterThreeMore) {
  ASSERT_EQ(load_grid(cout, EXAMPLE_QUERY_1), "");
  edit_cell(2, "0", "6");
  cluster.node(2).exec("UPDATE test SET price = 33 WHERE no = 2");
  int reads = 0;
  merge_read_hook = [&] {
    reads++;
    cluster.node(3).exec("UPDATE test SET price = price + 1 WHERE no = 3");
  };
  std::string out = save_grid(cout);
  merge_read_hook = nullptr;
  EXPECT_EQ(reads, 4);
  // One report: the last merge's.
  const size_t report = out.find("\n# ERR: SQLException");
  ASSERT_NE(report, std::string::npos) << out;
  EXPECT_EQ(report, out.rfind("\n# ERR: SQLException")) << out;
  EXPECT_TRUE(matches(out.substr(report),
                      sql_report_re("save.cpp",
                                    "Deadlock found when trying to get lock; try "
                                    "restarting transaction",
                                    1213, "40001") +
                          re("\n#\t Nothing saved: another change to table test came first "
                             "and this save was rolled back; load the grid again to see it\n")))
      << out;
  cluster.sync();
  const std::vector<TextRow> theirs = {{"Pen", "1", "5", "1"},
                                       {"Ink", "2", "33", "0"},
                                       {"Pad", "3", "16", "0"},
                                       {"Crème brûlée", "4", "7", "1"}};
  for (int n : {1, 2, 3})
    EXPECT_EQ(table_rows(cluster.node(n), kAll), theirs) << "node " << n;
}

// A node cut off from its cluster in the middle of a save answers with a
// lock wait, a deadlock or "not ready": the save says the node left its
// cluster, and that nothing was saved.
TEST_F(ClusterQg, ASaveOnANodeThatLeftItsClusterSaysSo) {
  std::string problem = cluster_faults_problem();
  if (!problem.empty())
    GTEST_SKIP() << "no test cluster: the faults cannot be made: " << problem;
  const std::vector<TextRow> before = table_rows(cluster.node(1), kAll);
  Proxy proxy(cluster_port(2));
  reopen_program(proxy.url());
  ASSERT_EQ(load_grid(cout, EXAMPLE_QUERY_1), "");
  edit_cell(2, "0", "6");
  proxy.hold_packet("'Pad'");
  std::thread cutter([&] {
    if (proxy.wait_held(20)) {
      cluster_fault("cut", 2);
      Db node2(cluster.params(2));
      wait_until(
          [&] {
            return node2.rows("SHOW STATUS LIKE 'wsrep_cluster_status'")[0][1].value_or("") !=
                   "Primary";
          },
          20);
    }
    proxy.release();
  });
  std::string out = save_grid(cout);
  cutter.join();
  cluster.forget(2);
  ASSERT_TRUE(cluster_heal());
  EXPECT_NE(out.find("\n#\t node " + proxy.url() +
                     " left its cluster; Nothing saved: table test is as it was\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("The save failed at grid row"), std::string::npos) << out;
  cluster.sync();
  for (int n : {1, 2, 3})
    EXPECT_EQ(table_rows(cluster.node(n), kAll), before) << "node " << n;
}

// A COMMIT that a node cut off from its cluster refused (1180) is not the
// last word: another node of the cluster is asked whether it holds what the
// save left (the save arrived), the rows of before (nothing saved) or
// neither (not confirmed). A single server has nobody to ask.
TEST_F(ClusterQg, AnotherNodeTellsWhetherASaveArrived) {
  reopen_program(cluster_url(2) + "," + cluster_url(3));
  ASSERT_EQ(load_grid(cout, EXAMPLE_QUERY_1), "");
  LoadedRows before = grid_loaded_rows;
  edit_cell(2, "0", "6");
  std::string out = save_grid(cout);
  ASSERT_EQ(out.substr(out.size() - 18), "\n#\t Records saved\n") << out;
  LoadedRows left = grid_loaded_rows;
  std::string asked;
  auto ask = [&] {
    return ask_another_node(save_session, [&](sql::Statement *other) {
      std::unique_ptr<sql::ResultSet> r(other->executeQuery("SELECT @@port"));
      r->next();
      asked = r->getString(1);
      return save_arrived(other, "", left, before);
    });
  };
  EXPECT_EQ(ask(), std::optional<bool>(true));
  EXPECT_EQ(asked, std::to_string(cluster_port(3)));
  for (auto [price, answer] :
       {std::pair<const char *, std::optional<bool>>{"5", false}, {"8", std::nullopt}}) {
    SCOPED_TRACE(price);
    cluster.node(1).exec(std::string("UPDATE test SET price = ") + price + " WHERE no = 1");
    cluster.sync();
    EXPECT_EQ(ask(), answer);
  }
  reopen_program(cluster_url(2));
  ASSERT_EQ(load_grid(cout, EXAMPLE_QUERY_1), "");
  out = save_grid(cout);
  ASSERT_EQ(out.substr(out.size() - 18), "\n#\t Records saved\n") << out;
  EXPECT_EQ(ask(), std::nullopt);
}

} // namespace
