// The product list editors' save on the test cluster: the rebuilt table is
// what every node serves, and a node that would not replicate it, or
// refuses it, is told in words.
#include "cluster_fixture.h"
#include "productgrid.h"
#include "save_attempt.h"
#include "statements.h"
#include "test_pg_support.h"

#include "ui/unsaved.h"

#include <thread>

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
  void TearDown() override {
    merge_read_hook = nullptr;
    close_program();
  }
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
  // The table loaded into a grid, as productgrid-lite loads it.
  GtkTreeModel *load() {
    CoutCapture quiet;
    return create_items_model();
  }
  // The sample loaded; then another client sets Ink's price to 222 through
  // node 1, and the user sets Pen's (grid row 1) to 6.
  GtkTreeModel *load_and_change() {
    GtkTreeModel *items = load();
    cluster.node(1).exec("UPDATE test SET price = 222 WHERE id = 1");
    cluster.sync();
    edit_price(items, 1, "6");
    return items;
  }
  // The user sets the price of grid row `row`.
  void edit_price(GtkTreeModel *items, int row, const char *text) {
    GtkCellRenderer *cell = GTK_CELL_RENDERER(g_object_ref_sink(gtk_cell_renderer_text_new()));
    g_object_set_data(G_OBJECT(cell), "column", GINT_TO_POINTER(COLUMN_ITEM_PRICE));
    cell_edited(GTK_CELL_RENDERER_TEXT(cell), std::to_string(row).c_str(), text, items);
    g_object_unref(cell);
  }
  // Saves the grid of `items`, every question answered `answer`.
  std::string save_grid(GtkTreeModel *items, gint answer) {
    QuestionAnswers answers(answer);
    CoutCapture out;
    save_items(NULL, items);
    asked = answers.titles;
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
// merges it with the user's change; a row both changed is asked about, and
// Cancel leaves the table as the other client wrote it, on every node.
TEST_F(ClusterProductSave, AChangeThroughAnotherNodeIsMergedBeforeTheSwap) {
  GtkTreeModel *items = load_and_change();
  EXPECT_EQ(save_grid(items, GTK_RESPONSE_CANCEL),
            "\n#\t Records saved; 1 row another client changed since the load is kept and "
            "shown\n");
  EXPECT_TRUE(asked.empty());
  const std::vector<Line> merged = {{1, 2, "Pen", 6}, {0, 1, "Ink", 222}};
  expect_everywhere(merged);
  EXPECT_EQ(store_rows(items), merged);

  cluster.node(3).exec("UPDATE test SET price = 7 WHERE id = 2");
  cluster.sync();
  edit_price(items, 0, "8");
  EXPECT_EQ(save_grid(items, GTK_RESPONSE_CANCEL),
            "\n#\t Not saved: 1 row you changed was changed by another client too; table test "
            "is as the other left it\n");
  EXPECT_EQ(asked, std::vector<std::string>{"Rows changed by both"});
  expect_everywhere({{1, 2, "Pen", 7}, {0, 1, "Ink", 222}});
  g_object_unref(items);
}

// A commit through node 3 that comes between the merge's read of table test
// and the swap: the swap's check sees it (the session's read wait), and the
// save merges again, keeping it too. When one comes every time, the save
// gives up after the merge and three more: nothing is saved, and the grid
// keeps the user's edits.
TEST_F(ClusterProductSave, AChangeBeforeTheSwapOfAMergeIsMergedAgain) {
  GtkTreeModel *items = load_and_change();
  int reads = 0;
  merge_read_hook = [&] {
    if (reads++ == 0)
      cluster.node(3).exec("INSERT INTO test VALUES (7, 'Cup', 2, 0)");
  };
  EXPECT_EQ(save_grid(items, GTK_RESPONSE_CANCEL),
            "\n#\t Records saved; 2 rows another client changed since the load are kept and "
            "shown\n");
  EXPECT_EQ(reads, 2);
  EXPECT_TRUE(asked.empty());
  const std::vector<Line> merged = {{1, 2, "Pen", 6}, {0, 1, "Ink", 222}, {0, 7, "Cup", 2}};
  expect_everywhere(merged);
  EXPECT_EQ(store_rows(items), merged);

  edit_price(items, 2, "3");
  cluster.node(1).exec("UPDATE test SET price = 1 WHERE id = 2");
  cluster.sync();
  reads = 0;
  merge_read_hook = [&] {
    reads++;
    cluster.node(3).exec("UPDATE test SET price = price + 1 WHERE id = 1");
  };
  EXPECT_EQ(save_grid(items, GTK_RESPONSE_CANCEL),
            "\n#\t Nothing saved: table test changed again each time the save merged what other "
            "clients changed (4 times); it is as they left it\n");
  merge_read_hook = nullptr;
  EXPECT_EQ(reads, 4);
  cluster.sync();
  expect_everywhere({{1, 2, "Pen", 1}, {0, 1, "Ink", 226}, {0, 7, "Cup", 2}});
  EXPECT_EQ(store_rows(items),
            (std::vector<Line>{{1, 2, "Pen", 6}, {0, 1, "Ink", 222}, {0, 7, "Cup", 3}}));
  EXPECT_TRUE(has_unsaved_edits());
  g_object_unref(items);
}

// Another client of node 2 holds a row that the swap's check of a merge
// waits for, and meanwhile a commit through node 3 changes a row the check
// holds already: node 2 rolls the check back (1213) to apply that commit,
// and the save merges again with it: no failure is told.
TEST_F(ClusterProductSave, ACheckRolledBackForACommitThroughAnotherNodeMergesAgain) {
  cluster.node(1).exec("INSERT INTO test VALUES (3, 'Pad', 4, 1)");
  cluster.sync();
  GtkTreeModel *items = load_and_change();
  Db holder(cluster.params(2)), watcher(cluster.params(2));
  const std::string aborts_before =
      watcher.rows("SHOW STATUS LIKE 'wsrep_local_bf_aborts'")[0][1].value_or("");
  std::thread other;
  bool rolled_back = false;
  merge_read_hook = [&] {
    if (other.joinable())
      return;
    // Pad, the last row the check reads, held.
    holder.exec("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
    holder.exec("START TRANSACTION");
    holder.rows("SELECT * FROM test WHERE id = 3 FOR UPDATE");
    other = std::thread([&] {
      rolled_back = wait_until(
          [&] {
            return watcher.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO "
                                  "LIKE '%INTO n, h FROM test FOR UPDATE'") != "0";
          },
          20);
      if (rolled_back) {
        Db node3(cluster.params(3));
        node3.exec("UPDATE test SET price = 223 WHERE id = 1");
        rolled_back = wait_until(
            [&] {
              return watcher.rows("SHOW STATUS LIKE 'wsrep_local_bf_aborts'")[0][1].value_or("") !=
                     aborts_before;
            },
            20);
      }
      holder.exec("ROLLBACK");
    });
  };
  std::string out = save_grid(items, GTK_RESPONSE_CANCEL);
  if (other.joinable())
    other.join();
  EXPECT_TRUE(rolled_back);
  EXPECT_EQ(out, "\n#\t Records saved; 1 row another client changed since the load is kept and "
                 "shown\n");
  EXPECT_TRUE(asked.empty());
  const std::vector<Line> merged = {{1, 2, "Pen", 6}, {1, 3, "Pad", 4}, {0, 1, "Ink", 223}};
  expect_everywhere(merged);
  EXPECT_EQ(store_rows(items), merged);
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
