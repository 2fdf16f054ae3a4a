// querygrid on the test cluster: what a save writes through one node is
// what every other node serves, and the cluster's own limits are told
// before anything is written.
#include "cluster_fixture.h"
#include "test_qg_support.h"

#include <algorithm>

using namespace gridora_test;
using namespace qg_test;

namespace {

const char *const kAll = "SELECT products, no, price, flag FROM test ORDER BY no";

std::vector<TextRow> sorted(std::vector<TextRow> rows) {
  std::sort(rows.begin(), rows.end(),
            [](const TextRow &a, const TextRow &b) { return std::stoi(a[1]) < std::stoi(b[1]); });
  return rows;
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
    open_program(cluster.params(2));
    opened = true;
  }
  void TearDown() override {
    if (opened)
      close_program();
  }
  void make_table(const std::string &creating) {
    cluster.node(1).exec("DROP TABLE IF EXISTS test");
    cluster.node(1).exec(creating);
    cluster.node(1).exec(std::string("INSERT INTO test VALUES ") + kSampleRows);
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

} // namespace
