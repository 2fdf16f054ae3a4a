// Editing the grid in memory: the handlers called directly on the stores
// and renderers of a grid loaded from the real server.
#include "ui/combo.h"
#include "test_qg_support.h"

using namespace gridora_test;
using namespace qg_test;

namespace {

using DbEditing = QgTest;

// Reads the model afresh on each call, so an edit made just before is seen. A row the grid does
// not have throws from at() and fails the test instead of reading past the end.
std::vector<std::string> cells(int row) {
  return grid_rows(items_model).at(row);
}

} // namespace

TEST_F(DbEditing, NewAppendsDefaultsAfterALoadAndAfterASave) {
  db().exec("ALTER TABLE test ADD COLUMN note VARCHAR(9) DEFAULT 'dflt'");
  ASSERT_EQ(load("SELECT products, no, price, flag, note FROM test"), "");
  add_item(NULL, NULL);
  EXPECT_EQ(grid_rows(items_model).size(), 5u);
  EXPECT_EQ(cells(4), (TextRow{"***", "0", "0", "0", "<NULL>"}));
  // The new row's note cell shows <NULL>, yet no bit of its null mask is set. The save below
  // therefore writes DEFAULT for it, not NULL, and the server fills in 'dflt'.
  EXPECT_EQ(grid_nulls(items_model)[4], 0u);
  std::string out = save();
  EXPECT_NE(out.find("INSERT INTO test(products, no, price, flag, note) VALUES "
                     "('***',0,0,0,DEFAULT)\n"),
            std::string::npos)
      << out;
  // The saved row stays in the grid at index 4, so this one lands at index 5. It is never saved,
  // which is why the table below still has a single row with no = 0.
  add_item(NULL, NULL);
  EXPECT_EQ(cells(5), (TextRow{"***", "0", "0", "0", "<NULL>"}));
  EXPECT_EQ(table_rows(db(), "SELECT products, note FROM test WHERE no = 0"),
            (std::vector<TextRow>{{"***", "dflt"}}));
}

TEST_F(DbEditing, NumberCellsReadLikeAtoi) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  // Leading blanks are skipped, reading stops at the first character that is no digit, text
  // without a number gives 0, and a value too large for an int ends at 2147483647.
  const std::vector<std::pair<const char *, const char *>> cases = {
      {"12abc", "12"}, {"abc", "0"}, {" -5", "-5"}, {"", "0"}, {"99999999999", "2147483647"}};
  for (const auto &c : cases) {
    // 77 goes in first so that an edit that was ignored shows up as 77 and cannot pass for a
    // result of 0.
    edit_cell(2, "1", "77");
    edit_cell(2, "1", c.first);
    EXPECT_EQ(cells(1)[2], c.second) << c.first;
  }
  EXPECT_EQ(cells(1)[1], "2");
}

TEST_F(DbEditing, TextCellsTakeTheTextAsTyped) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  // The empty text comes last, so the check of the whole row after the loop expects "" in its
  // first cell.
  for (const char *text : {"Ruler", "it's \\ 日本 €", ""}) {
    edit_cell(0, "2", text);
    EXPECT_EQ(cells(2)[0], text);
  }
  // A number column's renderer never writes text, and the reverse.
  EXPECT_EQ(cells(2), (TextRow{"", "3", "12", "0"}));
}

TEST_F(DbEditing, TogglingTwiceRestoresTheBox) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  toggle_cell(3, "0");
  EXPECT_EQ(cells(0)[3], "0");
  toggle_cell(3, "0");
  EXPECT_EQ(cells(0)[3], "1");
  // Row 1 starts unticked. Ticking it must leave row 0 as the two toggles left it.
  toggle_cell(3, "1");
  EXPECT_EQ(cells(1)[3], "1");
  EXPECT_EQ(cells(0), (TextRow{"Pen", "1", "5", "1"}));
}

TEST_F(DbEditing, EditsForgetTheNullMarkAndUnchangedEditsKeepIt) {
  db().exec("INSERT INTO test VALUES (NULL, NULL, NULL, NULL)");
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  // The mask has one bit per column, the first column lowest: products 1, no 2, price 4, flag 8,
  // so four NULLs make 15. The edits below take away 1, then 2, then 8, which leaves 4 for price.
  ASSERT_EQ(grid_nulls(items_model)[4], 15u);
  // The shown mark typed again is no edit; an empty text and 0 are.
  edit_cell(0, "4", "NULL");
  // Read as a number this text would be 0, but it equals the mark shown, so the cell stays NULL.
  edit_cell(1, "4", "NULL");
  EXPECT_EQ(grid_nulls(items_model)[4], 15u);
  edit_cell(0, "4", "");
  EXPECT_EQ(grid_nulls(items_model)[4], 14u);
  edit_cell(1, "4", "0");
  EXPECT_EQ(grid_nulls(items_model)[4], 12u);
  toggle_cell(3, "4");
  EXPECT_EQ(grid_nulls(items_model)[4], 4u);
  // price is still NULL here: its cell reads "0", and only the mask tells it from a real 0.
  EXPECT_EQ(cells(4), (TextRow{"", "0", "0", "1"}));
}

TEST_F(DbEditing, KeptValuesSurviveUnchangedEditsOnly) {
  db().exec("INSERT INTO test VALUES ('a\xF0\x9F\x98\x80', 9, 9, 0)");
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  auto kept = [] {
    GtkTreeIter iter;
    gtk_tree_model_iter_nth_child(items_model, &iter, NULL, 4);
    gchar **k = NULL;
    gtk_tree_model_get(items_model, &iter, original_column(items_model), &k, -1);
    std::string first = k ? k[0] : "<none>";
    g_strfreev(k);
    return first;
  };
  EXPECT_EQ(kept(), "'a\xF0\x9F\x98\x80'");
  // The grid shows the four-byte character as U+FFFD, so typing that text again changes nothing
  // and the original stays. Any other text drops it.
  edit_cell(0, "4", "a\xEF\xBF\xBD");
  EXPECT_EQ(kept(), "'a\xF0\x9F\x98\x80'");
  edit_cell(0, "4", "b");
  EXPECT_EQ(kept(), "<none>");
}

TEST_F(DbEditing, DeleteRemovesTheSelectedRowOnly) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  // With no row selected, Delete leaves all four rows.
  remove_item(NULL, NULL);
  EXPECT_EQ(grid_rows(items_model).size(), 4u);
  GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(treeview));
  GtkTreePath *path = gtk_tree_path_new_from_string("1");
  gtk_tree_selection_select_path(selection, path);
  gtk_tree_path_free(path);
  remove_item(NULL, NULL);
  EXPECT_EQ(grid_rows(items_model),
            (std::vector<TextRow>{
                {"Pen", "1", "5", "1"}, {"Pad", "3", "12", "0"}, {"Crème brûlée", "4", "7", "1"}}));
  // The rows move up after each removal, so path "0" names the next one until the grid is empty.
  for (int i = 0; i < 3; i++) {
    path = gtk_tree_path_new_from_string("0");
    gtk_tree_selection_select_path(selection, path);
    gtk_tree_path_free(path);
    remove_item(NULL, NULL);
  }
  EXPECT_TRUE(grid_rows(items_model).empty());
}

TEST_F(DbEditing, NoGridNoEdits) {
  add_item(NULL, NULL);
  remove_item(NULL, NULL);
  EXPECT_EQ(items_model, nullptr);
  EXPECT_EQ(cout.take(), "");
}

TEST_F(DbEditing, TheSeparatorHasARowOfItsOwn) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  // Seven values and the separator's row in the sixth place.
  ASSERT_EQ(list_texts(products_model),
            (std::vector<std::string>{"Crème brûlée", "Eraser", "Ink", "Pad", "Pen", "<NULL>",
                                      "Pencil", "Ruler"}));
  // The combo box that the renderer creates gets the separator rule.
  GtkWidget *combo = gtk_combo_box_new_with_model(products_model);
  // A new widget has a floating reference. Sinking it makes the test an owner, so the combo box
  // stays valid until the unref at the end, even after gtk_widget_destroy.
  g_object_ref_sink(combo);
  editing_started(renderer_of(0), GTK_CELL_EDITABLE(combo), "0", NULL);
  EXPECT_EQ(gtk_combo_box_get_row_separator_func(GTK_COMBO_BOX(combo)), separator_row);
  std::vector<bool> separators;
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(products_model, &iter); ok;
       ok = gtk_tree_model_iter_next(products_model, &iter))
    separators.push_back(separator_row(products_model, &iter, NULL));
  EXPECT_EQ(separators, (std::vector<bool>{false, false, false, false, false, true, false, false}));
  gtk_widget_destroy(combo);
  g_object_unref(combo);

  // Five values: no separator.
  ASSERT_EQ(load(EXAMPLE_QUERY_1, "SELECT product FROM products ORDER BY product LIMIT 5"), "");
  separators.clear();
  for (gboolean ok = gtk_tree_model_get_iter_first(products_model, &iter); ok;
       ok = gtk_tree_model_iter_next(products_model, &iter))
    separators.push_back(separator_row(products_model, &iter, NULL));
  // Comparing the whole vector also checks that the list has exactly five rows, with no extra one
  // added.
  EXPECT_EQ(separators, std::vector<bool>(5, false));
}
