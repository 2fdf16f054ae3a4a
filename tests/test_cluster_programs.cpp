// The real programs pointed at two nodes of the test cluster: when the
// first one stops, the next action goes through the second, with no
// restart and no edit lost.
#include "cluster_fixture.h"
#include "console.h"

#include <gtest/gtest.h>

using namespace gridora_test;

namespace {

class ClusterGuiFailover : public testing::Test {
protected:
  void SetUp() override { GRIDORA_NEED_CLUSTER(cluster); }
  // The four parameters with the URLs of nodes 2 and 3.
  std::vector<std::string> args() {
    ConnParams p = cluster.params(2);
    return {cluster_url(2) + "," + cluster_url(3), p.user, p.pass, p.database};
  }
  // Table test as text, one row per line, from node `n`.
  std::string table(int n, const std::string &query) {
    std::string text;
    for (const Row &r : cluster.node(n).rows(query)) {
      for (const Cell &c : r)
        text += c.value_or("NULL") + "|";
      text += "\n";
    }
    return text;
  }
  void stop_node_2() {
    ASSERT_TRUE(cluster_stop_node(2));
    cluster.forget(2);
  }
  ClusterSchema cluster;
};

TEST_F(ClusterGuiFailover, QuerygridSavesThroughTheNextNode) {
  cluster.node(1).exec("CREATE TABLE test(products CHAR(50), no INT PRIMARY KEY, price INT, "
                       "flag BOOL)");
  cluster.node(1).exec("INSERT INTO test VALUES ('Pen', 1, 5, 1), ('Ink', 2, 3, 0)");
  cluster.node(1).exec("CREATE TABLE products(product CHAR(50) PRIMARY KEY)");
  cluster.node(1).exec("INSERT INTO products VALUES ('Ink'), ('Pen')");
  cluster.sync();
  Program p("querygrid", args());
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  std::string dialog = open_data_source(win, p.pid());
  ASSERT_FALSE(dialog.empty()) << p.output();
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  // A row added in the grid, then node 2 goes.
  ASSERT_TRUE(send_key(win, "ctrl+n"));
  stop_node_2();
  size_t mark = p.output().size();
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n")) << p.output();
  EXPECT_EQ(p.output().find("ERR", mark), std::string::npos) << p.output();
  const std::string query = "SELECT products, no, price, flag FROM test ORDER BY no";
  EXPECT_EQ(table(3, query), "***|0|0|0|\nPen|1|5|1|\nInk|2|3|0|\n");
  EXPECT_EQ(table(1, query), table(3, query));
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(ClusterGuiFailover, ProductgridLiteSavesThroughTheNextNode) {
  cluster.node(1).exec("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)");
  cluster.node(1).exec("INSERT INTO test VALUES (1, 'Ink', 3, 0), (2, 'Pen', 5, 1)");
  cluster.node(1).exec("CREATE TABLE products(product CHAR(50))");
  cluster.node(1).exec("INSERT INTO products VALUES ('Ink'), ('Pen')");
  cluster.sync();
  Program p("productgrid-lite", args());
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  ASSERT_TRUE(p.wait_output("Fetching row 1\t")) << p.output();
  stop_node_2();
  ASSERT_TRUE(click_at(win, 55, 185));  // Add item
  ASSERT_TRUE(click_at(win, 265, 185)); // Save
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n")) << p.output();
  EXPECT_EQ(p.output().find("ERR"), std::string::npos) << p.output();
  const std::string query = "SELECT id, product, price, flag FROM test ORDER BY id, product";
  EXPECT_EQ(table(3, query), "1|Ink|3|0|\n2|Description here|50|0|\n2|Pen|5|1|\n");
  EXPECT_EQ(table(1, query), table(3, query));
  shell_output("wmctrl -i -c " + win);
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(ClusterGuiFailover, ShoplistLiveAddsThroughTheNextNode) {
  cluster.node(1).exec("CREATE TABLE test(id INT, produs CHAR(50), yummy INT)");
  cluster.node(1).exec("INSERT INTO test VALUES (1, 'milk', 30), (2, 'tea', 40)");
  cluster.sync();
  Program p("shoplist-live", args());
  std::string win = find_window("Shopping list", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  int w = 0, h = 0;
  ASSERT_TRUE(window_size(win, &w, &h));
  ASSERT_TRUE(p.wait_output("Fetching row 1\t")) << p.output();
  stop_node_2();
  ASSERT_TRUE(click_at(win, w / 4, h - 15)); // Add item
  ASSERT_TRUE(p.wait_output("#\t New row created!\n")) << p.output();
  EXPECT_EQ(p.output().find("ERR"), std::string::npos) << p.output();
  const std::string query = "SELECT id, produs, yummy FROM test ORDER BY id";
  EXPECT_EQ(table(3, query), "1|milk|30|\n2|tea|40|\n3|Description here|50|\n");
  EXPECT_EQ(table(1, query), table(3, query));
  shell_output("wmctrl -i -c " + win);
  EXPECT_EQ(p.wait_exit(), 0);
}

} // namespace
