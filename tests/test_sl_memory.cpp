// shoplist-first and shoplist-seed: the seeding loader, the statement
// texts, the window and the in-memory editing, in process and as the real
// programs.
#include "db/examples.h"
#include "fixture.h"
#include "shoplist.h"
#include "statements.h"
#include "test_sl_support.h"

#include "desktop.h"

#include "ui/combo.h"
#include "ui/grid_keys.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <fstream>
#include <map>

using namespace gridora_test;
using namespace sl_test;

namespace {

// What a seeding program prints when its server cannot be reached.
const std::string kUnreachable = re(kHeader) + report_line_re("SQLException", "hw.cpp") +
                                 sql_error_re("Can.t connect .*") + re(kNotOk);

// Copies the parameters into the program's global connection settings. The loader takes no
// arguments, so a test must set these before load(). Tests that need a failing connection
// overwrite url alone afterwards.
void use_connection(const ConnParams &p) {
  url = p.url;
  user = p.user;
  pass = p.pass;
  database = p.database;
}

// The seeding loader against a schema of the test's own.
class Seeding : public testing::Test {
protected:
  // after_seeding is a global too, so it is cleared before and after each test. A hook left behind
  // would add its row during the next test's load.
  void SetUp() override {
    use_connection(schema.params());
    after_seeding = NULL;
  }
  void TearDown() override {
    after_seeding = NULL;
    // model is set only by load(). The window tests built on this fixture never call it, so the
    // pointer is still NULL there and there is no reference to drop.
    if (model)
      g_object_unref(model);
    clear_items();
  }
  // Runs the loader once and returns what it printed. The model of an earlier call is released
  // first, so a test may load twice and still hold a single reference for TearDown to drop.
  std::string load() {
    if (model)
      g_object_unref(model);
    CoutCapture out;
    model = create_items_model();
    return out.take();
  }
  ScratchSchema schema;
  GtkTreeModel *model = NULL;
};

using DbSeeding = Seeding;

// The hook is a plain function without arguments, so the schema it should write to travels through
// this global. A test sets it before it assigns after_seeding.
std::string other_client_schema;
void other_client_adds_a_row() {
  // This opens a connection of its own, so the row really arrives from a second client and not
  // through the loader's session.
  Db(other_client_schema).exec("INSERT INTO test(id, produs, yummy) VALUES (5, 'late', 1)");
}

} // namespace

TEST(PureShoplistStatements, Texts) {
  EXPECT_EQ(insert_statement(1, "dasdfsdfa", 20),
            "INSERT INTO test(id, produs, yummy) VALUES (1, 'dasdfsdfa' ,20)");
  EXPECT_EQ(insert_statement(4, "Description here", 50),
            "INSERT INTO test(id, produs, yummy) VALUES (4, 'Description here' ,50)");
  // The C++ literals double each backslash. The product is a'b\c and the statement holds a\'b\\c,
  // so both the quote and the backslash gain one backslash in the SQL.
  EXPECT_EQ(insert_statement(-3, "a'b\\c", 0),
            "INSERT INTO test(id, produs, yummy) VALUES (-3, 'a\\'b\\\\c' ,0)");
  EXPECT_EQ(delete_statement(1), "DELETE FROM test WHERE id=1");
  EXPECT_EQ(update_number_statement(7, 2), "UPDATE test SET id=7 WHERE id=2");
  EXPECT_EQ(update_product_statement("Bob's \\ milk", 7),
            "UPDATE test SET produs='Bob\\'s \\\\ milk' WHERE id=7");
  // An empty product is written as an empty string, not as NULL, and 0 is a number like any other
  // in the condition.
  EXPECT_EQ(update_product_statement("", 0), "UPDATE test SET produs='' WHERE id=0");
  EXPECT_STREQ(SL_DROP_TABLE, "DROP TABLE IF EXISTS test");
  EXPECT_STREQ(SL_CREATE_TABLE, "CREATE TABLE test(id INT, produs CHAR(50), yummy INT)");
  EXPECT_STREQ(SL_SELECT_ITEMS, "SELECT id, produs, yummy FROM test ORDER BY id ASC");
  // An ASSERT, because the loop below indexes kSampleRows with the same counter. Going on with
  // another count could read past its end.
  ASSERT_EQ(EXAMPLE_NUM_TEST_ROWS, 4);
  for (int i = 0; i < EXAMPLE_NUM_TEST_ROWS; i++)
    EXPECT_EQ(Entry(test_data[i].id, test_data[i].product, test_data[i].yummy), kSampleRows[i]);
}

TEST_F(DbSeeding, TranscriptTableAndGrid) {
  // Whatever was there goes.
  schema.db().exec("CREATE TABLE test(a INT)");
  // The old table has one column of another kind, so the seeding can only succeed if it drops the
  // table and creates its own.
  schema.db().exec("INSERT INTO test VALUES (9)");
  EXPECT_EQ(load(), kSeedTranscript);
  // The same rows are checked in three places: the server's table, the GTK model the grid shows
  // and the articles array behind it. A load has to fill all of them alike.
  EXPECT_EQ(table_rows(schema.db()), kSampleRows);
  EXPECT_EQ(store_rows(model), kSampleRows);
  EXPECT_EQ(article_rows(), kSampleRows);
  EXPECT_EQ(schema.db().scalar("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE "
                               "TABLE_SCHEMA=DATABASE() AND TABLE_NAME='test' AND "
                               "COLUMN_NAME='produs'"),
            "char(50)");
}

TEST_F(DbSeeding, SecondLoadSeedsAgain) {
  load();
  // One row goes and one comes, so the table still has 4 rows (4 - 1 + 1). A check of the row
  // count alone would not notice; the comparison of whole rows shows that the table was seeded
  // afresh.
  schema.db().exec("DELETE FROM test WHERE id=2");
  schema.db().exec("INSERT INTO test VALUES (8, 'extra', 5)");
  EXPECT_EQ(load(), kSeedTranscript);
  EXPECT_EQ(table_rows(schema.db()), kSampleRows);
  EXPECT_EQ(store_rows(model), kSampleRows);
}

TEST_F(DbSeeding, FifthRowFromAnotherClient) {
  other_client_schema = schema.name();
  // The hook runs once the sample rows are in and before they are counted, so the count is 4 + 1 =
  // 5. The loader then refuses the result instead of fetching.
  after_seeding = other_client_adds_a_row;
  std::string out = load();
  std::string before = std::string(kSeedTranscript);
  before = before.substr(0, before.find("#\t\t Number of rows"));
  // Everything up to the count line matches a normal run. The count and the error report follow it
  // directly, with no line about fetching, so the check comes before the first row is read.
  EXPECT_TRUE(matches(out, re(before) + re("#\t\t Number of rows\tres->rowsCount() = 5\n") +
                               report_line_re("runtime_error", "hw.cpp") +
                               re(std::string("# ERR: Expecting 4rows, found 5\n") + kNotOk)))
      << out;
  // Neither the model nor the array keeps any row after a refused count; the list is not filled
  // with the first four of the five.
  EXPECT_TRUE(store_rows(model).empty());
  EXPECT_TRUE(article_rows().empty());
}

TEST_F(DbSeeding, ServerUnreachable) {
  // Only the loader's global url changes. The schema fixture keeps its own connection and can
  // still clean up afterwards.
  url = "tcp://127.0.0.1:1";
  std::string out = load();
  EXPECT_TRUE(matches(out, kUnreachable)) << out;
  EXPECT_TRUE(store_rows(model).empty());
}

TEST_F(DbSeeding, FailingStatementLeavesTheTableAsFarAsItGot) {
  // A view named test is no table: the seeding stops at the server's error.
  schema.db().exec("CREATE VIEW test AS SELECT 1 AS id");
  std::string out = load();
  // The server's wording is matched by .* since only the kind of report matters here. The report
  // comes straight after the header, so no later step was announced.
  EXPECT_TRUE(matches(out, re(kHeader) + report_line_re("SQLException", "hw.cpp") +
                               sql_error_re(".*") + re(kNotOk)))
      << out;
  EXPECT_TRUE(store_rows(model).empty());
}

TEST_F(DbSeeding, ReportsDifferInTheirLineNumbers) {
  url = "tcp://127.0.0.1:1";
  std::string sql_line = report_line_number(load());
  // The url has to be put back, or the second load would fail to connect as well and report the
  // same SQLException instead of reaching the row count.
  url = schema.params().url;
  other_client_schema = schema.name();
  after_seeding = other_client_adds_a_row;
  std::string runtime_line = report_line_number(load());
  // Both numbers must have been found first. If one report had no line number, an empty string
  // would differ from the other and the last check would pass for nothing.
  EXPECT_NE(sql_line, "");
  EXPECT_NE(runtime_line, "");
  EXPECT_NE(sql_line, runtime_line);
}

TEST_F(DbSeeding, MissingRowArray) {
  GArray *kept = articles;
  articles = NULL;
  CriticalLog log;
  CoutCapture out;
  add_items();
  std::string text = out.take();
  // The array is put back before the first ASSERT, which leaves the test at once on failure.
  // TearDown's clear_items() must find the real array again.
  articles = kept;
  // The expected text is the normal transcript cut off before its first "Fetching" line: the
  // seeding and counting are done before the array is needed. That is why the table still holds
  // the sample rows below.
  EXPECT_EQ(
      text,
      std::string(kSeedTranscript).substr(0, std::string(kSeedTranscript).find("#\t\t Fetching")));
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0], "void add_items(): assertion 'articles != NULL' failed");
  EXPECT_EQ(table_rows(schema.db()), kSampleRows);
}

namespace {

// The main window built in this process over a freshly seeded table.
class Window : public Seeding {
protected:
  // The base class goes first, as building the window runs the loader, which needs the connection
  // globals. The loader's output is captured here so that a test can compare it later.
  void SetUp() override {
    Seeding::SetUp();
    CoutCapture out;
    build_shoplist_window();
    transcript = out.take();
    parts = shown.parts();
    // With any other number of parts the pointers stay NULL and the vector of buttons empty, since
    // the lookups below rely on the expected layout.
    if (parts.size() == 3) {
      treeview = GTK_TREE_VIEW(shown.grid());
      store = shown.store();
      buttons = shown.buttons();
    }
  }
  // The window is closed before the base class clears the items, so no grid is left showing rows
  // whose array has been emptied.
  void TearDown() override {
    shown.close();
    Seeding::TearDown();
  }
  // This takes the address of the global, not its value, because the window is only built later,
  // in SetUp, and the pointer changes again when it is destroyed.
  InProcessWindow shown{&window};
  // Returns the first renderer of a view column, or NULL if it has none. The list belongs to the
  // caller and is freed; the renderer still belongs to its column and must not be unreferenced.
  GtkCellRenderer *renderer(int column) {
    GList *cells =
        gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtk_tree_view_get_column(treeview, column)));
    GtkCellRenderer *r = cells ? GTK_CELL_RENDERER(cells->data) : NULL;
    g_list_free(cells);
    return r;
  }
  void select(int row) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(treeview), path);
    gtk_tree_path_free(path);
  }
  // Emits the signal GTK sends when a cell edit is finished, without opening an editor. The text
  // therefore skips the drop-down's list, and the path is the row index as a string.
  void edit(int column, const char *path, const char *text) {
    g_signal_emit_by_name(renderer(column), "edited", path, text);
  }
  std::string transcript;
  std::vector<GtkWidget *> parts;
  std::vector<GtkWidget *> buttons;
  GtkTreeView *treeview = NULL;
  GtkTreeModel *store = NULL;
};

using GuiShoplistWindow = Window;

} // namespace

TEST_F(GuiShoplistWindow, Layout) {
  EXPECT_EQ(transcript, kSeedTranscript);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Shopping list");
  EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(window)), 5u);
  gint w, h;
  gtk_window_get_default_size(GTK_WINDOW(window), &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  GtkWidget *vbox = gtk_bin_get_child(GTK_BIN(window));
  ASSERT_TRUE(GTK_IS_VBOX(vbox));
  EXPECT_FALSE(gtk_box_get_homogeneous(GTK_BOX(vbox)));
  EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(vbox)), 5);
  ASSERT_EQ(parts.size(), 3u);
  // The caption, with the row count beside it.
  GtkWidget *caption = outcome_widget_in(parts[0]);
  ASSERT_TRUE(GTK_IS_LABEL(caption));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(caption)), "Shopping list (you can edit the cells!)");
  EXPECT_EQ(row_count_beside(parts[0]), "4 rows");
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(parts[1]));
  EXPECT_EQ(gtk_scrolled_window_get_shadow_type(GTK_SCROLLED_WINDOW(parts[1])),
            GTK_SHADOW_ETCHED_IN);
  GtkPolicyType hp, vp;
  gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(parts[1]), &hp, &vp);
  EXPECT_EQ(hp, GTK_POLICY_AUTOMATIC);
  EXPECT_EQ(vp, GTK_POLICY_AUTOMATIC);
  ASSERT_TRUE(GTK_IS_HBOX(parts[2]));
  EXPECT_TRUE(gtk_box_get_homogeneous(GTK_BOX(parts[2])));
  EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(parts[2])), 4);
  gboolean expand, fill;
  guint padding;
  GtkPackType pack;
  // Only the middle part, the scrolled grid, takes up extra height; the caption and the button row
  // keep their natural size.
  const gboolean grows[] = {FALSE, TRUE, FALSE};
  for (int i = 0; i < 3; i++) {
    gtk_box_query_child_packing(GTK_BOX(vbox), parts[i], &expand, &fill, &padding, &pack);
    EXPECT_EQ(expand, grows[i]) << i;
    EXPECT_EQ(fill, grows[i]) << i;
    EXPECT_EQ(padding, 0u);
    EXPECT_EQ(pack, GTK_PACK_START);
  }
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[0])), "Add item");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[1])), "Remove item");
  // Sizes mean nothing until GTK has laid the window out: a widget starts with an allocation one
  // pixel wide. Waiting for a mapped button wider than that makes the comparisons below valid.
  ASSERT_TRUE(wait_until([&] {
    GtkAllocation a;
    gtk_widget_get_allocation(buttons[1], &a);
    return gtk_widget_get_mapped(buttons[1]) && a.width > 1;
  }));
  GtkAllocation a0, a1;
  gtk_widget_get_allocation(buttons[0], &a0);
  gtk_widget_get_allocation(buttons[1], &a1);
  EXPECT_EQ(a0.width, a1.width);
  EXPECT_EQ(a0.y, a1.y);
  EXPECT_LT(a0.x, a1.x);

  ASSERT_TRUE(GTK_IS_TREE_VIEW(treeview));
  EXPECT_TRUE(gtk_tree_view_get_rules_hint(treeview));
  EXPECT_EQ(gtk_tree_selection_get_mode(gtk_tree_view_get_selection(treeview)),
            GTK_SELECTION_SINGLE);
  const char *titles[] = {"Number", "Product", "Yummy"};
  for (int i = 0; i < 3; i++) {
    ASSERT_NE(gtk_tree_view_get_column(treeview, i), nullptr);
    EXPECT_STREQ(gtk_tree_view_column_get_title(gtk_tree_view_get_column(treeview, i)), titles[i]);
    EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(renderer(i)), "column")), i);
  }
  EXPECT_EQ(gtk_tree_view_get_column(treeview, 3), nullptr);
  ASSERT_TRUE(GTK_IS_CELL_RENDERER_COMBO(renderer(0)));
  GtkTreeModel *numbers;
  gint text_column;
  gboolean has_entry, editable;
  // Reading the model property returns a new reference, which is dropped once the list has been
  // checked.
  g_object_get(renderer(0), "model", &numbers, "text-column", &text_column, "has-entry", &has_entry,
               "editable", &editable, NULL);
  EXPECT_EQ(text_column, COLUMN_NUMBER_TEXT);
  EXPECT_FALSE(has_entry);
  EXPECT_TRUE(editable);
  ASSERT_NE(numbers, nullptr);
  // The digits 0 to 9, with the separator's row of its own before 5.
  EXPECT_EQ(gtk_tree_model_iter_n_children(numbers, NULL), N_NUMBERS + 1);
  for (int k = 0; k <= N_NUMBERS; k++) {
    GtkTreeIter iter;
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(numbers, &iter, NULL, k));
    gchar *text;
    gtk_tree_model_get(numbers, &iter, COLUMN_NUMBER_TEXT, &text, -1);
    // Rows before the separator hold their own index and later ones the index less one: row 4 is
    // "4", row 5 has no text, row 6 is "5" and row 10 is "9".
    EXPECT_EQ(text ? std::string(text) : "<NULL>",
              k == 5 ? "<NULL>" : std::string(1, '0' + (k < 5 ? k : k - 1)));
    g_free(text);
    EXPECT_EQ(separator_row(numbers, &iter, NULL), k == 5) << k;
  }
  g_object_unref(numbers);
  ASSERT_TRUE(GTK_IS_CELL_RENDERER_TEXT(renderer(1)));
  g_object_get(renderer(1), "editable", &editable, NULL);
  EXPECT_TRUE(editable);
  EXPECT_TRUE(GTK_IS_CELL_RENDERER_PROGRESS(renderer(2)));
  EXPECT_EQ(store_rows(store), kSampleRows);
}

TEST_F(GuiShoplistWindow, NumberDropDownHasItsSeparator) {
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(treeview)); }));
  // Every digit can be chosen; the separator has a row of its own.
  std::vector<int> chosen;
  for (int row = 0; row <= N_NUMBERS; row++) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(1, -1);
    // The last argument starts editing, which makes GTK put a combo box into the tree view as a
    // child. Each turn edits the same cell of row 1 and gets a combo of its own.
    gtk_tree_view_set_cursor(treeview, path, gtk_tree_view_get_column(treeview, 0), TRUE);
    gtk_tree_path_free(path);
    GtkWidget *combo = NULL;
    ASSERT_TRUE(wait_until([&] {
      GList *children = gtk_container_get_children(GTK_CONTAINER(treeview));
      for (GList *l = children; l; l = l->next)
        if (GTK_IS_COMBO_BOX(l->data))
          combo = GTK_WIDGET(l->data);
      g_list_free(children);
      return combo != NULL;
    }));
    // The cell is chosen from the list, never typed.
    EXPECT_FALSE(GTK_IS_COMBO_BOX_ENTRY(combo));
    EXPECT_EQ(gtk_combo_box_get_row_separator_func(GTK_COMBO_BOX(combo)), separator_row);
    // On the separator's turn nothing is chosen and nothing is recorded, but the editing is still
    // ended so that the next turn can start. The other ten turns yield the digits 0 to 9.
    if (row != 5)
      gtk_combo_box_set_active(GTK_COMBO_BOX(combo), row);
    gtk_cell_editable_editing_done(GTK_CELL_EDITABLE(combo));
    if (row != 5)
      chosen.push_back(std::get<0>(store_rows(store)[1]));
  }
  EXPECT_EQ(chosen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(GuiShoplistWindow, AddRemoveAndEditInMemory) {
  press_button(window, "Add item");
  std::vector<Entry> expected = kSampleRows;
  expected.emplace_back(0, "Description here", 50);
  EXPECT_EQ(store_rows(store), expected);
  EXPECT_EQ(article_rows(), expected);

  // No selection: nothing happens.
  gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(treeview));
  press_button(window, "Remove item");
  EXPECT_EQ(store_rows(store), expected);

  // Remove the second row, then edit the row that took its place.
  select(1);
  press_button(window, "Remove item");
  // The later rows move up by one in both the store and the array, so path "1" now means what was
  // the third sample row.
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(store_rows(store), expected);
  EXPECT_EQ(article_rows(), expected);
  edit(COLUMN_ITEM_PRODUCT, "1", "Bread");
  std::get<1>(expected[1]) = "Bread";
  EXPECT_EQ(store_rows(store), expected);
  EXPECT_EQ(article_rows(), expected);

  // The leading number is taken and the rest ignored: "12abc" gives 12, "abc" gives 0, and a
  // leading blank or minus sign is accepted. Values outside the drop-down's 0 to 9 get through
  // because the signal bypasses the list.
  const std::pair<const char *, int> numbers[] = {{"7", 7}, {"12abc", 12}, {"abc", 0}, {" -5", -5}};
  for (auto &n : numbers) {
    edit(COLUMN_ITEM_NUMBER, "0", n.first);
    std::get<0>(expected[0]) = n.second;
    EXPECT_EQ(store_rows(store), expected) << n.first;
    EXPECT_EQ(article_rows(), expected) << n.first;
  }
  edit(COLUMN_ITEM_PRODUCT, "2", "");
  std::get<1>(expected[2]) = "";
  EXPECT_EQ(article_rows(), expected);
  // The Yummy renderer is not editable; a stray call changes nothing.
  cell_edited(GTK_CELL_RENDERER_TEXT(renderer(COLUMN_ITEM_PRODUCT)), "9", "nowhere", store);
  // Path 9 lies beyond the four rows left, which have the indexes 0 to 3, so the edit finds no row
  // and the list stays as it was.
  EXPECT_EQ(article_rows(), expected);

  // Remove everything.
  while (!expected.empty()) {
    select(0);
    press_button(window, "Remove item");
    expected.erase(expected.begin());
    EXPECT_EQ(store_rows(store), expected);
  }
  EXPECT_EQ(article_rows(), expected);
  // Nothing of it reached the table.
  EXPECT_EQ(table_rows(schema.db()), kSampleRows);
}

// The Yummy bars take no paste, alone or as a field of a row of tabs: the
// caption says why, and the row stays as it was.
TEST_F(GuiShoplistWindow, APasteIntoTheYummyBarsTakesNothing) {
  ASSERT_EQ(parts.size(), 3u);
  const struct {
    int column;
    const char *text;
  } cases[] = {{2, "5"}, {1, "Milk\t5"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    GtkTreePath *path = gtk_tree_path_new_from_indices(0, -1);
    gtk_tree_view_set_cursor(treeview, path, gtk_tree_view_get_column(treeview, c.column), FALSE);
    gtk_tree_path_free(path);
    // In the second case the cursor is on Product and the tab carries "5" over to Yummy. The whole
    // paste is refused, so "Milk" is not written either.
    EXPECT_FALSE(paste_at_cursor(treeview, c.text));
    EXPECT_EQ(outcome_text_in(parts[0]), "Not pasted: column Yummy cannot be changed");
    EXPECT_EQ(store_rows(store), kSampleRows);
  }
}

TEST_F(GuiShoplistWindow, DestroyingTheWindowClearsThePointer) {
  gtk_widget_destroy(window);
  EXPECT_EQ(window, nullptr);
}

namespace {

// Runs a seeding program until its window shows, checks the window, clicks
// "Add item", waits for the grid to show the new row and closes the
// window; returns the console output.
std::string run_seeding_program(const std::string &prog, const std::vector<std::string> &args,
                                const std::string &shot, const std::string &wait_for,
                                const std::map<std::string, std::string> &env = {}) {
  Program p(prog, args, env);
  EXPECT_TRUE(p.wait_output(wait_for)) << p.output();
  std::string win = find_window("Shopping list", 30, p.pid());
  if (win.empty())
    return p.output();
  int w = 0, h = 0;
  EXPECT_TRUE(window_size(win, &w, &h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  // The grid is all but the button row at the bottom, inside the border
  // of 5 pixels.
  const int grid_height = h - 40;
  // Only the top 200 - 40 = 160 pixel rows are compared. The buttons are left out, so a change in
  // their look when clicked is not taken for the new row appearing.
  EXPECT_TRUE(wait_window_redrawn(win, "", "the loaded grid", grid_height));
  const std::string before = window_pixels(win, grid_height);
  EXPECT_TRUE(press_row_button(win, kShoplistButtons, "Add item"));
  EXPECT_TRUE(wait_window_redrawn(win, before, "the grid with the added row", grid_height));
  if (!shot.empty())
    screenshot(shot);
  // This asks the window manager to close the window as a user would, so the program ends through
  // its own main loop and can return 0.
  shell_output("wmctrl -i -c " + win);
  EXPECT_EQ(p.wait_exit(), 0);
  return p.output();
}

// Rows are counted from 0, so row 3 is the fourth and last of a good load. Waiting for this text
// means the grid's data has been read.
const std::string kLastFetch = "#\t\t Fetching row 3\t";

} // namespace

TEST(SerialShoplistFirst, TranscriptInMemoryEditsAndSecondStart) {
  Db db("test");
  db.exec("DROP TABLE IF EXISTS test");
  db.exec("CREATE TABLE test(id INT, produs CHAR(50), yummy INT)");
  db.exec("INSERT INTO test VALUES (9, 'left over', 1)");
  for (int run = 0; run < 2; run++) {
    // The arguments name an unreachable server and a user that does not matter, yet the full
    // transcript is expected: the program must ignore them.
    std::string out = run_seeding_program("shoplist-first", {"tcp://127.0.0.1:1", "nobody"},
                                          run ? "" : "shoplist-first-added", kLastFetch);
    EXPECT_EQ(out, kSeedTranscript) << "run " << run;
    // The added row stayed in memory.
    EXPECT_EQ(table_rows(db), kSampleRows) << "run " << run;
    // This row is there for the second run, which must drop it and end with the four sample rows
    // again.
    db.exec("INSERT INTO test VALUES (5, 'another client', 70)");
  }
}

// shoplist-first takes no arguments: the configuration file's database key
// of its own group sends it to another schema than test.
TEST(GuiShoplistFirst, TheConfiguredDatabase) {
  ScratchSchema schema;
  ConnParams p = schema.params();
  if (p.url != EXAMPLE_HOST)
    GTEST_SKIP() << "the test server is not at " EXAMPLE_HOST ", where shoplist-first connects";
  std::string home = make_temp_dir("gridora-first-config");
  ASSERT_FALSE(home.empty());
  std::string dir = home + "/gridora", conf = dir + "/gridora.conf";
  ASSERT_EQ(g_mkdir(dir.c_str(), 0700), 0);
  {
    // The inner block closes the stream, so the text is on disk before the program reads it. The
    // general group says test and the program's own group names the scratch schema; the latter has
    // to win.
    std::ofstream f(conf);
    f << "[connection]\npassword=\"" << p.pass
      << "\"\ndatabase=test\n[shoplist-first]\ndatabase=" << p.database << "\n";
  }
  ASSERT_EQ(g_chmod(conf.c_str(), 0600), 0);
  std::string out =
      run_seeding_program("shoplist-first", {}, "", kLastFetch, {{"XDG_CONFIG_HOME", home}});
  g_remove(conf.c_str());
  g_rmdir(dir.c_str());
  g_rmdir(home.c_str());
  EXPECT_EQ(out, kSeedTranscript);
  EXPECT_EQ(table_rows(schema.db()), kSampleRows);
}

TEST(SerialShoplistSeed, NoArgumentsOrOnlyTheUrl) {
  Db db("test");
  const std::vector<std::vector<std::string>> args = {{}, {server_params("test").url}};
  for (auto &a : args) {
    // Dropping the table before each run makes sure that the rows found afterwards were written by
    // that run and not by the previous one.
    db.exec("DROP TABLE IF EXISTS test");
    EXPECT_EQ(run_seeding_program("shoplist-seed", a, "", kLastFetch), kSeedTranscript) << a.size();
    EXPECT_EQ(table_rows(db), kSampleRows) << a.size();
  }
}

TEST(GuiShoplistSeed, FourArguments) {
  ScratchSchema schema;
  ConnParams p = schema.params();
  std::string out = run_seeding_program("shoplist-seed", {p.url, p.user, p.pass, p.database},
                                        "shoplist-seed-added", kLastFetch);
  EXPECT_EQ(out, kSeedTranscript);
  EXPECT_EQ(table_rows(schema.db()), kSampleRows);
  EXPECT_EQ(out.find(p.pass), std::string::npos);
}

TEST(GuiShoplistSeed, OnlyTheUrlAndItIsUnreachable) {
  // A failed load prints no "Fetching" line, so the wait is for the closing error text instead.
  // The window still opens, and the helper still adds a row to its empty grid.
  std::string out = run_seeding_program("shoplist-seed", {"tcp://127.0.0.1:1"},
                                        "shoplist-seed-unreachable", kNotOk);
  EXPECT_TRUE(matches(out, kUnreachable)) << out;
}
