// shoplist-live's round trips: each action through the test proxy, which
// counts what the program's connection sends. A later change that adds a
// round trip to an action fails here.
#include "db/connection.h"
#include "fixture.h"
#include "proxy.h"
#include "shoplist.h"
#include "statements.h"
#include "test_sl_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace gridora_test;
using namespace sl_test;

namespace {

class DbLiveRoundTrips : public testing::Test {
protected:
  void SetUp() override {
    schema.db().exec(SL_CREATE_TABLE);
    schema.db().exec("INSERT INTO test VALUES (0, 'a', 1), (1, 'b', 2)");
    open_session(session, schema.params());
    reopen_through(session, proxy);
    for (int column : {COLUMN_ITEM_NUMBER, COLUMN_ITEM_PRODUCT}) {
      renderers[column] = gtk_cell_renderer_text_new();
      g_object_ref_sink(renderers[column]);
      g_object_set_data(G_OBJECT(renderers[column]), "column", GINT_TO_POINTER(column));
    }
    CoutCapture out;
    model = create_items_model();
    view = gtk_tree_view_new_with_model(model);
    g_object_ref_sink(view);
  }
  void TearDown() override {
    g_object_unref(view);
    g_object_unref(model);
    clear_items();
    for (GtkCellRenderer *r : renderers)
      if (r)
        g_object_unref(r);
    reset_shoplist_state();
  }
  void select(int row) {
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_selection_select_path(sel, path);
    gtk_tree_path_free(path);
  }
  void edit(int column, int row, const char *text) {
    cell_edited(GTK_CELL_RENDERER_TEXT(renderers[column]), std::to_string(row).c_str(), text,
                model);
  }
  ScratchSchema schema;
  Proxy proxy;
  GtkCellRenderer *renderers[NUM_ITEM_COLUMNS] = {NULL, NULL, NULL};
  GtkTreeModel *model = NULL;
  GtkWidget *view = NULL;
};

// Every action writes one row: at most two round trips, the check that
// the row is the one shown (and the number free), and the write with its
// COMMIT.
TEST_F(DbLiveRoundTrips, EachActionTakesAtMostTwoRoundTrips) {
  struct Case {
    const char *action;
    std::function<void()> act;
    std::vector<Entry> table; // afterwards
    int most;
  } cases[] = {
      {"Add item",
       [&] { add_item(NULL, model); },
       {{0, "a", 1}, {1, "b", 2}, {2, "Description here", 50}},
       2},
      {"Product edit",
       [&] { edit(COLUMN_ITEM_PRODUCT, 1, "Cheese"); },
       {{0, "a", 1}, {1, "Cheese", 2}, {2, "Description here", 50}},
       2},
      {"Number edit",
       [&] { edit(COLUMN_ITEM_NUMBER, 0, "7"); },
       {{1, "Cheese", 2}, {2, "Description here", 50}, {7, "a", 1}},
       2},
      {"Remove item",
       [&] {
         select(2);
         remove_item(NULL, view);
       },
       {{1, "Cheese", 2}, {7, "a", 1}},
       2},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.action);
    proxy.reset_count();
    {
      CoutCapture out;
      c.act();
    }
    EXPECT_LE(proxy.round_trips(), c.most) << proxy.log_text();
    EXPECT_EQ(proxy.connections(), 0) << proxy.log_text();
    EXPECT_EQ(table_rows(schema.db()), c.table);
  }
}

// The first write after the server was restarted sends no ping first: the
// check that opens its transaction finds the connection lost, and the
// transaction is sent once more on a new one.
TEST(DbLiveRestartRoundTrips, TheFirstWriteAfterARestartSendsNoPing) {
  PrivateServer server;
  ASSERT_TRUE(server.started());
  std::unique_ptr<Db> db = server.create_schema("rt");
  db->exec(SL_CREATE_TABLE);
  db->exec("INSERT INTO test VALUES (0, 'a', 1)");
  const std::string url = server.params("rt").url;
  Proxy proxy(std::stoi(url.substr(url.rfind(':') + 1)));
  ConnParams p = server.params("rt");
  p.url = proxy.url();
  open_session(session, p);
  GtkTreeModel *model;
  {
    CoutCapture out;
    model = create_items_model();
  }
  db.reset();
  ASSERT_TRUE(server.stop());
  ASSERT_TRUE(server.start());
  proxy.reset_count();
  {
    CoutCapture out;
    add_item(NULL, model);
  }
  const std::string log = proxy.log_text();
  std::vector<std::string> sent = proxy.command_log();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].find(" PING"), std::string::npos) << log;
  EXPECT_EQ(proxy.connections(), 1) << log;
  // The check that met the lost connection, the opening of a new one
  // (5: its connection takes several statements a text), then the Add
  // item's own 2: reopening costs what opening costs.
  EXPECT_LE(proxy.round_trips(), 1 + 5 + 2) << log;
  Db after(server.params("rt"));
  EXPECT_EQ(table_rows(after), (std::vector<Entry>{{0, "a", 1}, {1, "Description here", 50}}));
  g_object_unref(model);
  reset_shoplist_state();
}

} // namespace
