// shoplist-live's caption: what the load at start and each write-through
// did, as the window shows it.
#include "db/connection.h"
#include "fixture.h"
#include "shoplist.h"
#include "statements.h"
#include "test_sl_support.h"
#include "ui/grid_keys.h"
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
    shown.close();
    reset_shoplist_state();
  }
  void build() {
    caption_tells_outcome = true;
    build_shoplist_window();
    out.take();
    ASSERT_TRUE(shown.wait_shown());
    caption = shown.part(0);
    view = shown.grid();
  }
  std::string text() { return outcome_text_in(caption); }
  // The caption as the window holds it now (an information bar around the
  // label after the first outcome).
  GtkWidget *caption_now() { return outcome_widget_in(shown.part(0)); }
  GtkTreeModel *store() { return shown.store(); }
  void shot(const std::string &name) { shown.shot(name); }
  InProcessWindow shown{&window};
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

// A long refusal wraps in the caption, read whole at the default size with
// the warning's icon, the grid's rows still in view below it.
TEST_F(GuiLiveCaption, ALongRefusalIsReadWhole) {
  schema.db().exec(SL_CREATE_TABLE);
  schema.db().exec("INSERT INTO test VALUES (NULL, 'Milk', 40), (NULL, 'Tea', 60), (3, 'Jam', 20)");
  build();
  GtkTreePath *path = gtk_tree_path_new_from_indices(0, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), path);
  gtk_tree_path_free(path);
  remove_item(NULL, view);
  const std::string refusal =
      "2 rows have no Number (NULL) and nothing tells them apart: nothing was changed";
  EXPECT_EQ(text(), refusal);
  GtkWidget *bar = caption_now();
  ASSERT_TRUE(GTK_IS_INFO_BAR(bar));
  EXPECT_EQ(gtk_info_bar_get_message_type(GTK_INFO_BAR(bar)), GTK_MESSAGE_WARNING);
  EXPECT_EQ(outcome_icon_in(bar), GTK_STOCK_DIALOG_WARNING);
  shot("shoplist-live-long-refusal");
  GtkAllocation a;
  gtk_widget_get_allocation(window, &a);
  EXPECT_EQ(a.width, 320);
  ShownLines lines = shown_lines(outcome_label_in(bar));
  EXPECT_GE(lines.lines.size(), 2u);
  EXPECT_FALSE(lines.ellipsized);
  EXPECT_TRUE(lines.inside);
  EXPECT_EQ(joined(lines), refusal);
  for (int row = 0; row < 3; row++)
    EXPECT_TRUE(row_shown_whole(GTK_TREE_VIEW(view), row)) << row;
  EXPECT_EQ(gtk_tree_model_iter_n_children(store(), NULL), 3);
  // What the window shows is where the grid is: the places a test of the
  // real program finds in its pixels are those of the widgets.
  expect_grid_seen_where_allocated(GTK_TREE_VIEW(view));
}

// The places a test of the real program finds in the window's pixels are
// those of the widgets, for a grid of one row too, whose cell is being
// edited or not.
TEST_F(GuiLiveCaption, TheGridIsSeenWhereItIs) {
  schema.db().exec(SL_CREATE_TABLE);
  schema.db().exec("INSERT INTO test VALUES (3, 'Jam', 20)");
  build();
  expect_grid_seen_where_allocated(GTK_TREE_VIEW(view));
  add_item(NULL, store());
  ASSERT_EQ(gtk_tree_model_iter_n_children(store(), NULL), 2);
  expect_grid_seen_where_allocated(GTK_TREE_VIEW(view));
}

TEST_F(GuiLiveCaption, AFailedLoadIsTold) {
  build();
  EXPECT_EQ(text(), "Table '" + schema.name() + ".test' doesn't exist");
}

// A paste into shoplist-live's grid is a write-through edit like typing:
// each field that goes in is one statement, checked first; one that does
// not fit (the Yummy bars take nothing, the Number takes only a value of
// its list) writes nothing, and the caption says why; a paste over a row
// another client changed writes nothing either.
TEST_F(GuiLiveCaption, APasteIsAWriteThroughEdit) {
  schema.db().exec(SL_CREATE_TABLE);
  schema.db().exec("INSERT INTO test VALUES (1, 'Milk', 40), (2, 'Tea', 60)");
  build();
  out.take();
  GtkTreeView *tree = GTK_TREE_VIEW(view);
  using Rows = std::vector<Entry>;
  const Rows loaded = {{1, "Milk", 40}, {2, "Tea", 60}};
  const Rows bread = {{1, "Milk", 40}, {2, "Bread", 60}};
  const Rows coffee = {{2, "Bread", 60}, {7, "Coffee", 40}};
  const Rows tea = {{2, "Tea", 60}, {7, "Coffee", 40}};
  const char *const yummy = "Not pasted: column Yummy cannot be changed";
  const char *const in_use = "Number 2 is already in use by another row: nothing was changed";
  const char *const changed =
      "Row 2 was changed by another client, nothing was written: the list was read again";
  struct Case {
    int row, column; // the cursor: grid row, view column (Number, Product, Yummy)
    const char *text;
    const char *other; // what another client does first, or null
    bool pasted;       // the grid took it (then each field is written on its own)
    std::string console, caption;
    const Rows &table; // afterwards
  } cases[] = {
      {0, 2, "5", NULL, false, "", yummy, loaded},
      {1, 1, "Cup\t5", NULL, false, "", yummy, loaded},
      {0, 0, "12", NULL, false, "",
       "Not pasted: column Number takes only a value of its list, not \"12\"", loaded},
      // Never the separator row of the list, which has no text.
      {0, 0, "", NULL, false, "",
       "Not pasted: column Number takes only a value of its list, not \"\"", loaded},
      // A field refused on its way to the table ends the paste: the fields
      // after it are not written either.
      {0, 0, "2\tCoffee", NULL, true, std::string("#\t ") + in_use + "\n", in_use, loaded},
      {1, 1, "Bread", NULL, true, "UPDATE test SET produs='Bread' WHERE id=2#\t Row was updated!\n",
       "Row 2 changed in test", bread},
      // A row of tabs from the Number: the row gets its new number, then
      // the Product goes to the row so numbered.
      {0, 0, "7\tCoffee", NULL, true,
       "UPDATE test SET id=7 WHERE id=1#\t Row was updated!\n"
       "UPDATE test SET produs='Coffee' WHERE id=7#\t Row was updated!\n",
       "Row 7 changed in test", coffee},
      {1, 1, "Jam", "UPDATE test SET produs='Tea' WHERE id=2", true,
       std::string("#\t ") + changed + "\n", changed, tea},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at row " + std::to_string(c.row) + ", column " +
                 std::to_string(c.column));
    if (c.other)
      schema.db().exec(c.other);
    GtkTreePath *path = gtk_tree_path_new_from_indices(c.row, -1);
    gtk_tree_view_set_cursor(tree, path, gtk_tree_view_get_column(tree, c.column), FALSE);
    gtk_tree_path_free(path);
    EXPECT_EQ(paste_at_cursor(tree, c.text), c.pasted);
    EXPECT_EQ(out.take(), c.console);
    EXPECT_EQ(text(), c.caption);
    EXPECT_EQ(table_rows(schema.db()), c.table);
    EXPECT_EQ(sorted(store_rows(store())), c.table);
  }
  shot("shoplist-live-paste");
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
