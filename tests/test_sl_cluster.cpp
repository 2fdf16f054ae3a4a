// shoplist-live on a cluster node: two windows through two nodes never both
// write a row of one new number (the cluster certifies the one against
// the other, and the later tries the next number), and the journal says
// what each write did.
#include "cluster_fixture.h"
#include "console.h"
#include "desktop.h"
#include "proxy.h"
#include "statements.h"

#include <gtest/gtest.h>

#include <cppconn/exception.h>

#include <fstream>
#include <regex>
#include <sys/stat.h>

using namespace gridora_test;

namespace {

class ClusterGuiShoplistLive : public testing::Test {
protected:
  void SetUp() override {
    GRIDORA_NEED_CLUSTER(cluster);
    cluster.node(1).exec(SL_CREATE_TABLE);
    cluster.node(1).exec("INSERT INTO test VALUES (1, 'milk', 30), (2, 'tea', 40), (3, 'jam', 5)");
    cluster.sync();
    dir = make_temp_dir("gridora-sl-cluster");
    journal = dir + "/journal";
    g_mkdir_with_parents((dir + "/gridora").c_str(), 0700);
    std::ofstream f(dir + "/gridora/gridora.conf");
    f << "[connection]\npassword=" << cluster.params(1).pass << "\njournal=" << journal << "\n";
    f.close();
    chmod((dir + "/gridora/gridora.conf").c_str(), 0600);
  }
  std::string journal_text() {
    std::ifstream f(journal);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Table test as "id|produs|yummy" lines, from node `n`.
  std::string table(int n) {
    std::string text;
    for (const Row &r : cluster.node(n).rows("SELECT id, produs, yummy FROM test ORDER BY id"))
      text +=
          r[0].value_or("NULL") + "|" + r[1].value_or("NULL") + "|" + r[2].value_or("NULL") + "\n";
    return text;
  }
  ClusterSchema cluster;
  std::string dir, journal;
};

// Another user's window, through node 2, gives number 4 to a row while
// this window's add of number 4 (checked free through node 1) is on its
// way: the cluster refuses this one, which says so and adds number 5.
TEST_F(ClusterGuiShoplistLive, AnAddOfANumberAnotherNodeGaveFirstTriesTheNext) {
  Proxy proxy(cluster_port(1));
  ConnParams p = cluster.params(1);
  Program prog("shoplist-live", {proxy.url(), p.user, p.pass, p.database},
               {{"XDG_CONFIG_HOME", dir}});
  ASSERT_TRUE(prog.wait_output("Fetching row 2\t")) << prog.output();
  std::string win = find_window("Shopping list", 30, prog.pid());
  ASSERT_FALSE(win.empty());
  const size_t mark = prog.output().size();
  proxy.hold_packet("INSERT INTO test(id, produs, yummy) VALUES (4,");
  ASSERT_TRUE(press_row_button(win, kShoplistButtons, "Add item"));
  ASSERT_TRUE(proxy.wait_held(20)) << prog.output();
  Db &other = cluster.node(2);
  other.exec("START TRANSACTION");
  other.exec("INSERT INTO test(id, produs, yummy) VALUES (4, 'bread', 2)");
  std::string claim = claim_number_text(4);
  other.exec(claim.substr(0, claim.find(';')));
  other.exec(claim.substr(claim.find(';') + 1));
  other.exec("COMMIT");
  proxy.release();
  ASSERT_TRUE(prog.wait_output("VALUES (5, 'Description here' ,50)#\t New row created!\n"))
      << prog.output();
  const std::string said = prog.output().substr(mark);
  EXPECT_NE(said.find("1213"), std::string::npos) << said;
  EXPECT_NE(said.find("#\t Another node of the cluster gave number 4 to a row first: the list "
                      "was read again\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(table(3), "1|milk|30\n2|tea|40\n3|jam|5\n4|bread|2\n5|Description here|50\n");
  EXPECT_EQ(table(1), table(3));

  // The journal: the refused add failed, the next one is done, each with
  // the node it went through; the one that committed has its commit's
  // identity.
  std::string lines = journal_text();
  std::regex want("^\\S+\tshoplist-live\tadd\t4\tfailed\t" + proxy.url() +
                  "\t-\n\\S+\tshoplist-live\tadd\t5\tdone\t" + proxy.url() + "\t\\d+-\\d+-\\d+\n$");
  EXPECT_TRUE(std::regex_match(lines, want)) << lines;
  shell_output("wmctrl -i -c " + win);
  EXPECT_EQ(prog.wait_exit(), 0);
}

// A node cut from its cluster while it still answers clients: its window,
// pointed at that node alone, tries to add a row; the node refuses (1047,
// not ready), and the window says that the node left its cluster and that
// nothing was changed. Healed, the next add goes through.
TEST_F(ClusterGuiShoplistLive, AnAddOnANodeThatLeftItsClusterSaysSo) {
  std::string problem = cluster_faults_problem();
  if (!problem.empty())
    GTEST_SKIP() << "no test cluster: the faults cannot be made: " << problem;
  ConnParams p = cluster.params(2);
  Program prog("shoplist-live", {p.url, p.user, p.pass, p.database}, {{"XDG_CONFIG_HOME", dir}});
  ASSERT_TRUE(prog.wait_output("Fetching row 2\t")) << prog.output();
  std::string win = find_window("Shopping list", 30, prog.pid());
  ASSERT_FALSE(win.empty());
  const std::string before = table(1);
  ASSERT_TRUE(cluster_fault("cut", 2));
  cluster.forget(2);
  {
    Db node2(cluster.params(2));
    ASSERT_TRUE(wait_until(
        [&] {
          return node2.rows("SHOW STATUS LIKE 'wsrep_cluster_status'")[0][1].value_or("") !=
                 "Primary";
        },
        20));
  }
  const size_t mark = prog.output().size();
  ASSERT_TRUE(press_row_button(win, kShoplistButtons, "Add item"));
  const std::string line = "#\t node " + p.url + " left its cluster; Nothing was changed\n";
  EXPECT_TRUE(prog.wait_output(line)) << prog.output().substr(mark);
  const std::string said = prog.output().substr(mark);
  EXPECT_EQ(said.find("New row created!"), std::string::npos) << said;
  ASSERT_TRUE(cluster_heal());
  EXPECT_EQ(table(1), before);
  EXPECT_EQ(table(3), before);
  std::string lines = journal_text();
  EXPECT_TRUE(lines.empty() || lines.find("\tdone\t") == std::string::npos) << lines;
  // Whole again, the node takes the add.
  ASSERT_TRUE(press_row_button(win, kShoplistButtons, "Add item"));
  EXPECT_TRUE(prog.wait_output("VALUES (4, 'Description here' ,50)#\t New row created!\n"))
      << prog.output().substr(mark);
  shell_output("wmctrl -i -c " + win);
  EXPECT_EQ(prog.wait_exit(), 0);
}

// The claim of a number is what makes two writes through two nodes
// conflict: without it, two rows of one number but other values both
// commit.
TEST(ClusterShoplistClaim, TwoWritesOfOneNumberConflictOnlyWithTheClaim) {
  ClusterSchema cluster;
  GRIDORA_NEED_CLUSTER(cluster);
  cluster.node(1).exec(SL_CREATE_TABLE);
  cluster.sync();
  for (bool claim : {false, true}) {
    Db &a = cluster.node(1), &b = cluster.node(2);
    a.exec("DELETE FROM test");
    cluster.sync();
    a.exec("START TRANSACTION");
    b.exec("START TRANSACTION");
    a.exec(insert_statement(7, "a", 1));
    b.exec(insert_statement(7, "b", 2));
    if (claim) {
      // Its statements, one at a time.
      std::string text = claim_number_text(7);
      size_t semicolon = text.find(';');
      for (Db *d : {&a, &b}) {
        d->exec(text.substr(0, semicolon));
        d->exec(text.substr(semicolon + 1));
      }
    }
    b.exec("COMMIT");
    bool refused = false;
    try {
      a.exec("COMMIT");
    } catch (sql::SQLException &e) {
      refused = e.getErrorCode() == 1213;
      a.exec("ROLLBACK");
    }
    EXPECT_EQ(refused, claim);
    cluster.sync();
    EXPECT_EQ(cluster.node(3).scalar("SELECT COUNT(*) FROM test WHERE id=7"), claim ? "1" : "2");
  }
}

} // namespace
