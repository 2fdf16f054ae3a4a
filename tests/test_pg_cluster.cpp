// The product list editors' save on the test cluster: the rebuilt table is
// what every node serves, and a node that would not replicate it, or
// refuses it, is told in words.
#include "cluster_fixture.h"
#include "productgrid.h"
#include "statements.h"
#include "test_pg_support.h"

using namespace gridora_test;
using namespace pg_test;

namespace {

const char kSaved[] = "\n#\t Records saved\n";
const std::vector<Line> kSampleTable = {{1, 2, "Pen", 5}, {0, 1, "Ink", 3}};
const std::vector<Line> kGrid = {{0, 1, "Ink", 4}, {1, 2, "Pen", 6}, {0, 3, "O'Neil", 7}};

// The sample tables on the cluster; productgrid-lite's connection goes to
// node 2.
class ClusterProductSave : public testing::Test {
protected:
  void SetUp() override {
    GRIDORA_NEED_CLUSTER(cluster);
    create_sample_tables(cluster.node(1));
    cluster.sync();
    open();
  }
  void TearDown() override { close_program(); }
  void open() { open_program(cluster.params(2), productgrid_lite_program); }
  // Saves `rows` as if a complete load had filled the grid (the table is
  // loaded first), every question answered yes.
  std::string save(const std::vector<Line> &rows) {
    {
      CoutCapture quiet;
      g_object_unref(create_items_model());
    }
    GtkTreeModel *store = make_store(rows);
    grid_load_problem.clear();
    QuestionAnswers yes;
    CoutCapture out;
    save_items(NULL, store);
    g_object_unref(store);
    asked = yes.titles;
    return out.take();
  }
  std::vector<std::string> asked; // the questions the last save asked
  // A comment makes the table one the program does not create: it is
  // rebuilt, not rewritten in place.
  void comment_table() {
    cluster.node(1).exec("ALTER TABLE test COMMENT 'kept'");
    cluster.sync();
  }
  // Table test on every node, and no table left besides test and products.
  void expect_everywhere(const std::vector<Line> &rows) {
    for (int n : {1, 2, 3}) {
      EXPECT_EQ(table_rows(cluster.node(n)), rows) << "node " << n;
      EXPECT_EQ(table_names(cluster.node(n)), (std::vector<std::string>{"products", "test"}))
          << "node " << n;
    }
  }
  ClusterSchema cluster;
};

TEST_F(ClusterProductSave, ASaveThroughOneNodeIsWhatEveryNodeServes) {
  // Rebuilt also when the table is as the program creates it (the other
  // nodes would apply a DELETE row by row, each with a full scan), and
  // asked about when it is not.
  EXPECT_EQ(save(kSampleTable), kSaved);
  expect_everywhere(kSampleTable);
  EXPECT_TRUE(asked.empty());
  comment_table();
  EXPECT_EQ(save(kGrid), kSaved);
  EXPECT_EQ(asked, std::vector<std::string>{"Rebuild table"});
  expect_everywhere(kGrid);
}

// Another client's change committed through another node after the load
// (and applied here): the save through node 2 sees it before the swap and
// asks; cancel keeps it on every node.
TEST_F(ClusterProductSave, AChangeThroughAnotherNodeIsSeenBeforeTheSwap) {
  GtkTreeModel *items;
  {
    CoutCapture quiet;
    items = create_items_model();
  }
  cluster.node(1).exec("UPDATE test SET price = 222 WHERE id = 1");
  cluster.sync();
  std::string text;
  {
    QuestionAnswers cancel(GTK_RESPONSE_CANCEL);
    CoutCapture out;
    save_items(NULL, items);
    text = out.take();
    EXPECT_EQ(cancel.titles, std::vector<std::string>{"Table changed"});
  }
  EXPECT_EQ(text, "\n#\t Not saved: table test changed since the grid was loaded: it holds 2 "
                  "rows now, the grid loaded 2 rows\n");
  expect_everywhere({{1, 2, "Pen", 5}, {0, 1, "Ink", 222}});
  g_object_unref(items);
}

// The new table takes the node's default engine: MyISAM is refused before
// a row is written, unless the node replicates MyISAM.
TEST_F(ClusterProductSave, ANewTableTheClusterWouldNotReplicateIsRefused) {
  comment_table();
  close_program();
  NodeGlobal engine(cluster.node(2), "default_storage_engine", "MyISAM");
  open();
  EXPECT_EQ(save(kGrid), "\n#\t Not saved: the cluster does not replicate table test (engine "
                         "MyISAM): the other nodes would keep their old rows\n");
  expect_everywhere(kSampleTable);

  NodeGlobal mode(cluster.node(2), "wsrep_mode", "REPLICATE_MYISAM");
  EXPECT_EQ(save(kGrid), kSaved);
  expect_everywhere(kGrid);
}

// A node that takes only tables with a primary key refuses the rebuilt
// table (error 4165, "Galera replication not supported"): the report says
// why, and table test is as it was.
TEST_F(ClusterProductSave, ARefusedTableIsExplained) {
  comment_table();
  NodeGlobal mode(cluster.node(2), "wsrep_mode", "REQUIRED_PRIMARY_KEY");
  EXPECT_TRUE(matches(save(kGrid),
                      sql_report_re("Galera replication not supported", 4165, "HY000") +
                          re("\n#\t Nothing saved: table test is as it was: the cluster takes "
                             "only tables with a primary key (wsrep_mode REQUIRED_PRIMARY_KEY), "
                             "and table test is created without one\n")));
  expect_everywhere(kSampleTable);
}

// Connection ids and named locks belong to one node. A save running
// through node 3 at the same time (its lock held there, its new table
// made) keeps its table; a table a broken save through node 2 left
// behind goes.
TEST_F(ClusterProductSave, TheTablesOfASaveThroughAnotherNodeStay) {
  auto save_id = [&](int n, const std::string &connection) {
    unsigned long long tag = std::stoull(cluster.node(n).scalar(node_tag_query()));
    return (tag << 32) + std::stoull(connection);
  };
  Db &node3 = cluster.node(3);
  unsigned long long running = save_id(3, node3.scalar("SELECT CONNECTION_ID()"));
  ASSERT_EQ(node3.scalar("SELECT GET_LOCK('" SAVE_LOCK_PREFIX + std::to_string(running) + "', 0)"),
            "1");
  node3.exec("CREATE TABLE " + save_new_table(running) + "(id INT)");
  unsigned long long broken = save_id(2, "999999");
  cluster.node(1).exec("CREATE TABLE " + save_new_table(broken) + "(id INT)");
  cluster.sync();
  EXPECT_NE(save_id(2, "7"), save_id(3, "7"));

  EXPECT_EQ(save(kGrid), kSaved);
  for (int n : {1, 2, 3}) {
    EXPECT_EQ(table_rows(cluster.node(n)), kGrid) << "node " << n;
    EXPECT_EQ(table_names(cluster.node(n)),
              (std::vector<std::string>{"products", "test", save_new_table(running)}))
        << "node " << n;
  }
}

} // namespace
