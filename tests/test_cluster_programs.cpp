// The real programs pointed at two nodes of the test cluster: when the
// first one stops, the next action goes through the second, with no
// restart and no edit lost.
#include "cluster_fixture.h"
#include "console.h"
#include "desktop.h"

#include <gtest/gtest.h>

using namespace gridora_test;

namespace {

// What the user does in a fail-over case.
enum class Act { add_row, save };

// One program's fail-over: the tables made on node 1, the program and its
// window, whether the user loads the grid (Edit, Open) or the program
// loads it at start, what the user does before and after node 2 stops,
// the console line that says it worked, and the table that nodes 3 and 1
// then hold.
struct Failover {
  const char *program;
  std::vector<std::string> tables;
  const char *title;
  // The button row (kProductButtons...), or null for the menus' keys.
  const std::vector<std::string> *buttons;
  bool user_loads;
  std::vector<Act> before, after;
  const char *done;
  // Whether no report may come after node 2 stopped (else: none at all).
  bool clean_after_stop;
  const char *query;
  const char *rows;
  bool quits; // Edit, Quit; else the window manager's close button
};

const Failover kQuerygrid = {
    "querygrid",
    {"CREATE TABLE test(products CHAR(50), no INT PRIMARY KEY, price INT, flag BOOL)",
     "INSERT INTO test VALUES ('Pen', 1, 5, 1), ('Ink', 2, 3, 0)",
     "CREATE TABLE products(product CHAR(50) PRIMARY KEY)",
     "INSERT INTO products VALUES ('Ink'), ('Pen')"},
    "Gridora",
    nullptr,
    true,
    {Act::add_row}, // a row added in the grid, then node 2 goes
    {Act::save},
    "\n#\t Records saved\n",
    true,
    "SELECT products, no, price, flag FROM test ORDER BY no",
    "***|0|0|0|\nPen|1|5|1|\nInk|2|3|0|\n",
    true,
};

const Failover kProductgridLite = {
    "productgrid-lite",
    {"CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)",
     "INSERT INTO test VALUES (1, 'Ink', 3, 0), (2, 'Pen', 5, 1)",
     "CREATE TABLE products(product CHAR(50))", "INSERT INTO products VALUES ('Ink'), ('Pen')"},
    "Gridora",
    &kProductButtons,
    false,
    {},
    {Act::add_row, Act::save},
    "\n#\t Records saved\n",
    false,
    "SELECT id, product, price, flag FROM test ORDER BY id, product",
    "1|Ink|3|0|\n2|Description here|50|0|\n2|Pen|5|1|\n",
    false,
};

const Failover kShoplistLive = {
    "shoplist-live",
    {"CREATE TABLE test(id INT, produs CHAR(50), yummy INT)",
     "INSERT INTO test VALUES (1, 'milk', 30), (2, 'tea', 40)"},
    "Shopping list",
    &kShoplistButtons,
    false,
    {},
    {Act::add_row},
    "#\t New row created!\n",
    false,
    "SELECT id, produs, yummy FROM test ORDER BY id",
    "1|milk|30|\n2|tea|40|\n3|Description here|50|\n",
    false,
};

bool act(UserWindow &w, const std::vector<Act> &acts) {
  for (Act a : acts)
    if (!(a == Act::add_row ? w.add_row() : w.save()))
      return false;
  return true;
}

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
  void run(const Failover &f) {
    for (const std::string &statement : f.tables)
      cluster.node(1).exec(statement);
    cluster.sync();
    Program p(f.program, args());
    UserWindow w(p, f.title, f.buttons ? *f.buttons : std::vector<std::string>());
    ASSERT_TRUE(w.found()) << p.output();
    ASSERT_TRUE(f.user_loads ? w.load() : p.wait_output("Fetching row 1\t")) << p.output();
    ASSERT_TRUE(act(w, f.before));
    ASSERT_TRUE(cluster_stop_node(2));
    cluster.forget(2);
    size_t mark = f.clean_after_stop ? p.output().size() : 0;
    ASSERT_TRUE(act(w, f.after));
    ASSERT_TRUE(p.wait_output(f.done)) << p.output();
    EXPECT_EQ(p.output().find("ERR", mark), std::string::npos) << p.output();
    EXPECT_EQ(table(3, f.query), f.rows);
    EXPECT_EQ(table(1, f.query), table(3, f.query));
    ASSERT_TRUE(f.quits ? w.quit() : w.close());
    EXPECT_EQ(p.wait_exit(), 0);
  }
  ClusterSchema cluster;
};

TEST_F(ClusterGuiFailover, QuerygridSavesThroughTheNextNode) {
  run(kQuerygrid);
}

TEST_F(ClusterGuiFailover, ProductgridLiteSavesThroughTheNextNode) {
  run(kProductgridLite);
}

TEST_F(ClusterGuiFailover, ShoplistLiveAddsThroughTheNextNode) {
  run(kShoplistLive);
}

} // namespace
