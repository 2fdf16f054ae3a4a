// shoplist-live's caption: what the load at start and each write-through
// did, as the window shows it.
#include "db/connection.h"
#include "fixture.h"
#include "shoplist.h"
#include "statements.h"
#include "test_sl_support.h"
#include "ui/outcome.h"

#include "desktop.h"
#include "proxy.h"

#include <gtest/gtest.h>

using namespace gridora_test;
using namespace sl_test;

namespace {

class GuiLiveCaption : public testing::Test {
protected:
  void SetUp() override { open_session(session, schema.params()); }
  void TearDown() override {
    if (window)
      gtk_widget_destroy(window);
    gdk_flush();
    reset_shoplist_state();
  }
  void build() {
    caption_tells_outcome = true;
    build_shoplist_window();
    out.take();
    ASSERT_TRUE(wait_until([] { return window && gtk_widget_get_mapped(window); }));
    GtkWidget *box = gtk_bin_get_child(GTK_BIN(window));
    GList *kids = gtk_container_get_children(GTK_CONTAINER(box));
    caption = GTK_WIDGET(g_list_nth_data(kids, 0));
    view = gtk_bin_get_child(GTK_BIN(g_list_nth_data(kids, 1)));
    g_list_free(kids);
  }
  std::string text() { return outcome_text_in(caption); }
  GtkTreeModel *store() { return gtk_tree_view_get_model(GTK_TREE_VIEW(view)); }
  void shot(const std::string &name) { screenshot_of(window, name); }
  ScratchSchema schema;
  CoutCapture out;
  GtkWidget *caption = NULL;
  GtkWidget *view = NULL;
};

} // namespace

TEST_F(GuiLiveCaption, EachWriteThroughIsTold) {
  schema.db().exec(SL_CREATE_TABLE);
  schema.db().exec("INSERT INTO test VALUES (1, 'Milk', 40), (1, 'Tea', 60)");
  // The program's connection goes through a proxy the test can take down.
  Proxy proxy;
  reopen_through(session, proxy);
  build();
  // The start-up text stays after a load that worked.
  EXPECT_EQ(text(), "Shopping list (you can edit the cells!)");
  add_item(NULL, store());
  EXPECT_EQ(text(), "Row 2 added to test");
  out.take();
  shot("shoplist-live-caption-added");

  // Two rows share number 1: a refusal, in the console's words.
  GtkTreePath *path = gtk_tree_path_new_from_indices(0, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), path);
  gtk_tree_path_free(path);
  remove_item(NULL, view);
  EXPECT_EQ(out.take(), "#\t Number 1 is held by several rows: nothing was changed\n");
  EXPECT_EQ(text(), "Number 1 is held by several rows: nothing was changed");

  // A server that cannot be reached.
  proxy.set_down(true);
  add_item(NULL, store());
  EXPECT_EQ(text(), "Connection lost: nothing was done");
  shot("shoplist-live-caption-lost");
  EXPECT_EQ(gtk_tree_model_iter_n_children(store(), NULL), 3);
}

TEST_F(GuiLiveCaption, AFailedLoadIsTold) {
  build();
  EXPECT_EQ(text(), "Table '" + schema.name() + ".test' doesn't exist");
}

namespace {

// A window whose outcome label was set up again (a second window, a rebuilt
// caption) keeps its outcome line when the earlier label is destroyed later.
TEST(GuiOutcomeLine, AnEarlierLabelDestroyedLaterLeavesTheCurrentOne) {
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *box = gtk_vbox_new(FALSE, 0);
  GtkWidget *earlier = gtk_label_new("earlier");
  GtkWidget *current = gtk_label_new("current");
  gtk_box_pack_start(GTK_BOX(box), earlier, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), current, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(win), box);
  gtk_widget_show_all(win);
  set_outcome_label(earlier, NULL);
  set_outcome_label(current, NULL);
  gtk_widget_destroy(earlier);
  show_outcome(OUTCOME_DONE, "Row 5 added to test");
  EXPECT_EQ(outcome_text_in(box), "Row 5 added to test");
  gtk_widget_destroy(win);
  reset_outcome_state();
}

} // namespace
