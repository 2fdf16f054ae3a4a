// The product editors with unsaved edits, the caption that tells what a
// load or save did, and how a NULL looks: in process and as the real
// programs.
#include "test_pg_support.h"

#include "desktop.h"
#include "productgrid.h"
#include "proxy.h"
#include "ui/unsaved.h"

using namespace gridora_test;
using namespace pg_test;

namespace {

// The window of productgrid-lite or pricegrid built in this process.
class GuiCaption : public ProgramTest, protected InProcessWindow {
protected:
  GuiCaption() : InProcessWindow(&window) {}
  void build(const ProductProgram &p) {
    open(p);
    build_button_window();
    out.take();
    ASSERT_TRUE(wait_shown());
  }
  void TearDown() override {
    close();
    forget_unsaved();
    ProgramTest::TearDown();
  }
  CoutCapture out;
};

} // namespace

TEST_F(GuiCaption, SaveRefusalAndLostConnection) {
  build(productgrid_lite_program);
  // From here on the program's connection goes through a proxy the test
  // can take down.
  Proxy proxy;
  // The grid was loaded over the direct connection; only the saves go through the proxy. The
  // fixture's own connection never does, so the table can still be read while the proxy is down.
  reopen_through(session, proxy);
  EXPECT_EQ(caption(), "Gridora (you can edit the cells!)");
  EXPECT_EQ(title(), "Gridora");
  click("Add item");
  EXPECT_EQ(title(), "*Gridora");
  EXPECT_EQ(unsaved_row_count(), 1);
  click("Save");
  EXPECT_EQ(out.take(), "\n#\t Records saved\n");
  // Three rows are the two of the sample and the one just added.
  EXPECT_EQ(caption(), "3 rows saved to test");
  EXPECT_EQ(title(), "Gridora");
  shot("productgrid-lite-saved");

  // A value the server refuses: the server's words, and the table as it was.
  g_signal_emit_by_name(
      gtk_tree_view_column_get_cell_renderers(gtk_tree_view_get_column(GTK_TREE_VIEW(grid()), 1))
          ->data,
      "edited", "0", std::string(60, 'x').c_str());
  // The text has 60 characters and column product holds 50. The grid takes the edit and marks the
  // title, so the refusal comes only with the save.
  EXPECT_EQ(title(), "*Gridora");
  click("Save");
  EXPECT_NE(out.take().find("not ok 1"), std::string::npos);
  EXPECT_EQ(caption(),
            "Data too long for column 'product' at row 1\nNothing saved: table test is as it was");
  // The mark stays after a failed save, since the edit is still only in the grid.
  EXPECT_EQ(title(), "*Gridora");
  shot("productgrid-lite-save-failed");

  // A server that cannot be reached.
  proxy.set_down(true);
  click("Save");
  EXPECT_NE(out.take().find("not ok 1"), std::string::npos);
  EXPECT_EQ(caption(), "Connection lost: nothing was done");
  // This is what the first save wrote, in id order; neither failed save left a trace. The added
  // row has number 2 like Pen, which the table accepts because it has no key.
  EXPECT_EQ(
      table_rows(schema.db()),
      (std::vector<Line>{{0, 1, "Ink", 3}, {1, 2, "Pen", 5}, {0, 2, "Description here", 50}}));
}

namespace {

// The background an information bar of message type `type` has.
GdkColor bar_colour(GtkMessageType type) {
  GtkWidget *top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The bar sits in a window that is never shown. Ensuring its style gives it the theme's colours
  // without a need to realize it.
  GtkWidget *bar = gtk_info_bar_new();
  gtk_container_add(GTK_CONTAINER(top), bar);
  gtk_widget_ensure_style(bar);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), type);
  // The colour is copied before the window is destroyed, because the bar and its hold on the style
  // go with it.
  GdkColor c = gtk_widget_get_style(bar)->bg[GTK_STATE_NORMAL];
  gtk_widget_destroy(top);
  return c;
}

} // namespace

// The caption tells the kind of each outcome as the information bar does,
// by its icon and colours, and a long refusal wraps in it: read whole at
// the default size, with the grid's first rows still in view below it.
TEST_F(GuiCaption, TellsTheKindAndALongRefusalWhole) {
  build(productgrid_lite_program);
  Proxy proxy;
  reopen_through(session, proxy);
  EXPECT_EQ(outcome_icon_in(part(0)), "");
  const std::string refusal = "Not saved: table test changed since the grid was loaded: it has no "
                              "column flag now";
  struct Kind {
    GtkMessageType type;
    const char *icon;
    std::string text;
  } kinds[] = {
      {GTK_MESSAGE_INFO, GTK_STOCK_DIALOG_INFO, "2 rows saved to test"},
      {GTK_MESSAGE_WARNING, GTK_STOCK_DIALOG_WARNING, refusal},
      {GTK_MESSAGE_ERROR, GTK_STOCK_DIALOG_ERROR, "Connection lost: nothing was done"},
  };
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.text);
    if (k.type == GTK_MESSAGE_WARNING) {
      // Another client drops a column the grid shows (a change of rows
      // would be merged); the question is answered Cancel.
      schema.db().exec("ALTER TABLE test DROP COLUMN flag");
      DialogAnswer cancel("Table changed", GTK_RESPONSE_CANCEL);
      click("Save");
      EXPECT_TRUE(cancel.seen);
      EXPECT_EQ(out.take(), "\n#\t " + refusal + "\n");
    } else {
      proxy.set_down(k.type == GTK_MESSAGE_ERROR);
      click("Save");
      out.take();
    }
    EXPECT_EQ(caption(), k.text);
    GtkWidget *outcome = outcome_widget_in(part(0));
    ASSERT_TRUE(GTK_IS_INFO_BAR(outcome));
    EXPECT_EQ(gtk_info_bar_get_message_type(GTK_INFO_BAR(outcome)), k.type);
    EXPECT_EQ(outcome_icon_in(outcome), k.icon);
    GdkColor shown = gtk_widget_get_style(outcome)->bg[GTK_STATE_NORMAL];
    GdkColor bar = bar_colour(k.type);
    EXPECT_TRUE(gdk_color_equal(&shown, &bar));
    if (k.type != GTK_MESSAGE_WARNING)
      continue;
    shot("productgrid-lite-long-refusal");
    GtkAllocation a;
    gtk_widget_get_allocation(window, &a);
    EXPECT_EQ(a.width, 320);
    ShownLines lines = shown_lines(outcome_label_in(part(0)));
    EXPECT_GE(lines.lines.size(), 2u);
    EXPECT_FALSE(lines.ellipsized);
    EXPECT_TRUE(lines.inside);
    EXPECT_EQ(joined(lines), refusal);
    EXPECT_TRUE(row_shown_whole(GTK_TREE_VIEW(grid()), 0));
    EXPECT_TRUE(row_shown_whole(GTK_TREE_VIEW(grid()), 1));
    expect_grid_seen_where_allocated(GTK_TREE_VIEW(grid()));
  }
}

TEST_F(GuiCaption, AFailedLoadAtStartIsTold) {
  schema.db().exec("DROP TABLE test");
  // The new table has no column id, so the program's SELECT fails at the server while the window
  // still opens, with an empty grid.
  schema.db().exec("CREATE TABLE test(products CHAR(50), no INT)");
  build(pricegrid_program);
  EXPECT_EQ(caption(), "Unknown column 'id' in 'SELECT'");
  EXPECT_EQ(gtk_tree_model_iter_n_children(store(), NULL), 0);
  shot("pricegrid-load-failed");
}

// A drop-down list that cannot be read qualifies a load that worked and
// never hides why the rows could not be read.
TEST_F(GuiCaption, AFailingListIsToldApartFromTheRows) {
  // The server names the table with its schema, and the scratch schema's name is known only at run
  // time.
  const std::string missing = "Table '" + schema.name() + ".products' doesn't exist";
  struct Case {
    // When false, both reads fail, and the caption must then give the rows' error alone.
    bool rows_readable;
    std::string caption;
  } cases[] = {
      {true, "2 rows loaded; the drop-down list could not be read: " + missing},
      {false, "Unknown column 'id' in 'SELECT'"},
  };
  for (const Case &c : cases) {
    // Each turn starts from fresh tables, since the one before left products missing and may have
    // left test with other columns. IF EXISTS lets the drop pass over the missing one.
    schema.db().exec("DROP TABLE IF EXISTS test, products");
    create_sample_tables(schema.db());
    schema.db().exec("DROP TABLE products");
    if (!c.rows_readable) {
      schema.db().exec("DROP TABLE test");
      schema.db().exec("CREATE TABLE test(products CHAR(50), no INT)");
    }
    build(productgrid_lite_program);
    EXPECT_EQ(caption(), c.caption);
    EXPECT_EQ(gtk_tree_model_iter_n_children(store(), NULL), c.rows_readable ? 2 : 0);
    shot(c.rows_readable ? "productgrid-lite-list-failed" : "productgrid-lite-both-failed");
    // The same order as in TearDown, so the next turn builds a new window on a new session.
    // TearDown runs close_program() once more after the last turn.
    gtk_widget_destroy(window);
    close_program();
  }
}

TEST_F(GuiCaption, RemovingAndEditingMarkTheRows) {
  build(pricegrid_program);
  GtkTreePath *path = gtk_tree_path_new_from_string("0");
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(grid())), path);
  gtk_tree_path_free(path);
  click("Remove item");
  EXPECT_EQ(unsaved_row_count(), 1);
  GtkCellRenderer *price = GTK_CELL_RENDERER(
      gtk_tree_view_column_get_cell_renderers(gtk_tree_view_get_column(GTK_TREE_VIEW(grid()), 2))
          ->data);
  // The same value again is no edit.
  g_signal_emit_by_name(price, "edited", "0", "5");
  EXPECT_EQ(unsaved_row_count(), 1);
  g_signal_emit_by_name(price, "edited", "0", "6");
  EXPECT_EQ(unsaved_row_count(), 2);
  {
    DialogAnswer answer("Unsaved changes", UNSAVED_RESPONSE_SAVE);
    // pricegrid over the table with the flag asks before it drops it.
    DialogAnswer rebuild("Rebuild table", GTK_RESPONSE_YES);
    EXPECT_TRUE(may_discard_edits(DISCARD_BY_CLOSING));
    EXPECT_TRUE(answer.seen);
    EXPECT_EQ(answer.text, "Save the changes to 2 rows before closing?");
    EXPECT_TRUE(rebuild.seen);
    EXPECT_EQ(rebuild.secondary, "Table test has what the program's columns (id, product, "
                                 "price) lack:\n\342\200\242 the column flag (with its "
                                 "data)\n\nSaving drops table test and creates it again with "
                                 "the grid's rows only.");
  }
  EXPECT_EQ(out.take(), "\n#\t Records saved\n");
  EXPECT_EQ(table_rows(schema.db(), false), (std::vector<Line>{{0, 2, "Pen", 6}}));
}

// A NULL differs at a glance from '', 0 and an unticked box; an edit of it
// to '' or 0 is saved as typed, the mark typed again is no edit.
TEST_F(GuiCaption, NullsAreDrawnApartAndEditedAsTyped) {
  // Row 3 holds NULL where row 4 holds the empty or zero value of the same column, so the two can
  // be compared cell by cell. In the grid they have the indexes 2 and 3.
  schema.db().exec("INSERT INTO test VALUES (3, NULL, NULL, NULL), (4, '', 0, 0)");
  build(productgrid_lite_program);
  auto drawn = [&](int n, int row) { return drawn_cell(GTK_TREE_VIEW(grid()), store(), n, row); };
  EXPECT_EQ(drawn_row(GTK_TREE_VIEW(grid()), store(), 2),
            (std::vector<std::string>{"3", "/NULL", "/NULL", "[?]"}));
  EXPECT_EQ(drawn_row(GTK_TREE_VIEW(grid()), store(), 3),
            (std::vector<std::string>{"4", "", "0", "[ ]"}));
  shot("productgrid-lite-null-cells");

  // Edits the row with id 3, which has the path "2". Emitting the signal does what the end of
  // typing in the cell would do.
  auto edit = [&](int n, const char *text) {
    GtkTreeViewColumn *column = gtk_tree_view_get_column(GTK_TREE_VIEW(grid()), n);
    g_signal_emit_by_name(gtk_tree_view_column_get_cell_renderers(column)->data, "edited", "2",
                          text);
  };
  edit(1, "NULL");
  edit(2, "NULL");
  EXPECT_FALSE(has_unsaved_edits());
  edit(1, "");
  edit(2, "0");
  EXPECT_EQ(drawn(1, 2), "");
  // The edits of product and price must leave the flag of the same row a NULL.
  EXPECT_EQ(drawn(3, 2), "[?]");
  click("Save");
  EXPECT_EQ(out.take(), "\n#\t Records saved\n");
  // Typed '' and 0 arrive as values, while the untouched flag is still NULL in the table.
  EXPECT_EQ(schema.db().rows("SELECT product, price, flag FROM test WHERE id = 3"),
            (std::vector<Row>{{"", "0", std::nullopt}}));
}

namespace {

std::vector<std::string> args_for(const ScratchSchema &s) {
  ConnParams p = s.params();
  return {p.url, p.user, p.pass, p.database};
}

// Add item, until the title shows the mark.
bool add_until_marked(const std::string &win) {
  return press_row_button_until_title(win, kProductButtons, "Add item", "*Gridora");
}

using GuiProductUnsaved = ProgramTest;

// The order the sample was inserted in, Pen first. A save writes the rows by id, Ink first, so
// this order also proves that the table was not rewritten.
const std::vector<Line> kSample = {{1, 2, "Pen", 5}, {0, 1, "Ink", 3}};

} // namespace

TEST_F(GuiProductUnsaved, LiteAsksBeforeClosing) {
  Program p("productgrid-lite", args_for(schema));
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  // Taken once the window is up, so the comparison at the end shows that closing without a save
  // printed nothing.
  const std::string start = p.output();
  ASSERT_TRUE(add_until_marked(win));
  // This asks the window to close as its close button would, so the program gets the chance to put
  // its question; it does not kill the process.
  shell_output("wmctrl -i -c " + win);
  ASSERT_FALSE(find_window("Unsaved changes", 20, p.pid()).empty());
  screenshot("productgrid-lite-unsaved");
  // The first answer cancels: the program must go on running with its edits still marked. The
  // second, alt+w further down, closes without saving.
  ASSERT_TRUE(answer_program_dialog("Unsaved changes", p.pid(), "alt+c"));
  EXPECT_TRUE(p.running());
  EXPECT_EQ(window_title(win), "*Gridora");
  shell_output("wmctrl -i -c " + win);
  ASSERT_TRUE(answer_program_dialog("Unsaved changes", p.pid(), "alt+w"));
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(table_rows(schema.db()), kSample);
  EXPECT_EQ(p.output(), start);
}

TEST_F(GuiProductUnsaved, PricegridSavesBeforeClosing) {
  Program p("pricegrid", args_for(schema));
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  ASSERT_TRUE(add_until_marked(win));
  shell_output("wmctrl -i -c " + win);
  ASSERT_TRUE(answer_program_dialog("Unsaved changes", p.pid(), "Return"));
  // The table has pricegrid's columns and the flag: the save asks first.
  ASSERT_TRUE(answer_program_dialog("Rebuild table", p.pid(), "alt+r"));
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_TRUE(p.output().find("\n#\t Records saved\n") != std::string::npos) << p.output();
  EXPECT_EQ(
      table_rows(schema.db(), false),
      (std::vector<Line>{{0, 1, "Ink", 3}, {0, 2, "Pen", 5}, {0, 2, "Description here", 50}}));
}

TEST_F(GuiProductUnsaved, ProductgridNewThenQuitSaves) {
  Program p("productgrid", args_for(schema));
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  // The rows are loaded only after the data source dialog has been answered, unlike in the two
  // tests above.
  std::string dialog = open_data_source(win, p.pid());
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  // Table test has just rows 0 and 1, so a row 2 can only be the third product. That is the last
  // row fetched, so the load is over by then.
  ASSERT_TRUE(p.wait_output("\n#\t\t Fetching row 2\t")) << p.output();
  ASSERT_TRUE(send_key(win, "ctrl+n"));
  // The key is handled in another process, so the title is polled for up to 5 seconds instead of
  // read once.
  ASSERT_TRUE(wait_until([&] { return window_title(win) == "*Gridora"; }, 5));
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  // Escape counts as a cancel, so the program keeps running and ctrl+q can be tried again.
  ASSERT_TRUE(answer_program_dialog("Unsaved changes", p.pid(), "Escape"));
  EXPECT_TRUE(p.running());
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  ASSERT_TRUE(answer_program_dialog("Unsaved changes", p.pid(), "alt+s"));
  EXPECT_EQ(p.wait_exit(), 0);
  // Here the flag survives the save: Pen keeps its 1, and the new row gets 0.
  EXPECT_EQ(
      table_rows(schema.db()),
      (std::vector<Line>{{0, 1, "Ink", 3}, {1, 2, "Pen", 5}, {0, 2, "Description here", 50}}));
}
