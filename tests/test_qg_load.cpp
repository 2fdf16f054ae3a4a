// Loading the grid against the real server: analysis, typing, the two
// stores, the view and what a failure leaves.
#include "ui/combo.h"
#include "test_qg_support.h"

#include <cppconn/statement.h>

#include <set>

using namespace gridora_test;
using namespace qg_test;

namespace {

using DbLoad = QgTest;
using DbTyping = QgTest;

// Listed in the order the drop-down shows them, because tests compare the list position by
// position. The drop-down's "<NULL>" row is not among them; PresetStatements inserts it where it
// belongs.
const char *const kSampleLookup[] = {"Crème brûlée", "Eraser", "Ink",  "Pad",
                                     "Pen",          "Pencil", "Ruler"};

// One row per record in the order products, no, price, flag, each cell as the text grid_rows gives
// it, with the check box as "1" or "0". Tests rely on the first row being no = 1.
const std::vector<TextRow> kSampleGrid = {{"Pen", "1", "5", "1"},
                                          {"Ink", "2", "3", "0"},
                                          {"Pad", "3", "12", "0"},
                                          {"Crème brûlée", "4", "7", "1"}};

// Whether `instance` has a handler `func` connected with `data`.
bool connected(gpointer instance, gpointer func, gpointer data) {
  // The mask names only the function and its data, so the zeros for signal, detail and closure are
  // ignored: a match proves the handler is connected, not to which signal. Handler ids start above
  // 0, so 0 means none was found.
  return g_signal_handler_find(instance,
                               GSignalMatchType(G_SIGNAL_MATCH_FUNC | G_SIGNAL_MATCH_DATA), 0, 0,
                               NULL, func, data) != 0;
}

// Fills the globals that types_extract reads without going through fld_extract, so a test can pass
// names that no parsed statement has to supply.
void set_fields(const std::string &table, const std::vector<std::string> &fields) {
  tbl_name = table;
  for (size_t i = 0; i < fields.size(); i++)
    fld_arr[i] = fields[i];
  // fld_cnt is the index of the last field, not the number of fields: nine names give 8, and loops
  // therefore run while i <= fld_cnt.
  fld_cnt = (int)fields.size() - 1;
}

} // namespace

TEST_F(DbTyping, TypesFromTheCatalogueOfThisSchema) {
  db().exec("CREATE TABLE t(id INT, product CHAR(50), price INT, flag BOOL, v VARCHAR(9), "
            "`it's` INT, big BIGINT)");
  // A table of the same name in another schema must not decide.
  ScratchSchema other;
  // The columns have the same names but other types, so a catalogue query that did not restrict
  // the schema could give id the string type instead of the integer one.
  other.db().exec("CREATE TABLE t(id CHAR(5), product INT, price BOOL, flag INT)");
  // Besides the plain columns this covers two types the grid does not map (VARCHAR and BIGINT), a
  // star, a name with a quote that must survive being put into the catalogue query, and a column
  // that does not exist.
  set_fields("t", {"id", "product", "price", "flag", "v", "*", "it's", "big", "nosuch"});
  types_extract();
  // 0 stands for a field without a grid type. The unmapped types, the star and the missing column
  // all get it, and the check at the end shows that none of them is reported.
  const GType expected[] = {
      G_TYPE_INT, G_TYPE_STRING, G_TYPE_INT, G_TYPE_BOOLEAN, 0, 0, G_TYPE_INT, 0, 0};
  for (int i = 0; i <= fld_cnt; i++)
    EXPECT_EQ(TypeArr[i], expected[i]) << fld_arr[i];
  // A shorter statement leaves the entries after it as they were.
  set_fields("t", {"flag", "id"});
  types_extract();
  EXPECT_EQ(TypeArr[0], G_TYPE_BOOLEAN);
  EXPECT_EQ(TypeArr[1], G_TYPE_INT);
  // Entries 2 and 3 still hold the types of price and flag from the first call, since fld_cnt is
  // now 1. Code that reads TypeArr must stop at fld_cnt.
  EXPECT_EQ(TypeArr[2], G_TYPE_INT);
  EXPECT_EQ(TypeArr[3], G_TYPE_BOOLEAN);
  EXPECT_EQ(cout.take(), "");
}

TEST_F(DbTyping, FieldExtractMessages) {
  gtk_entry_set_text(GTK_ENTRY(entry1), "Select a From t");
  // With neither keyword in upper case the statement is refused, and the one call prints its
  // message twice.
  EXPECT_FALSE(fld_extract());
  EXPECT_EQ(cout.take(), "Please insert a valid SQL statement!\nPlease insert a valid SQL "
                         "statement!\n");
  gtk_entry_set_text(GTK_ENTRY(entry1), "SELECT a, b FROM t WHERE a > 1");
  EXPECT_TRUE(fld_extract());
  EXPECT_EQ(fld_cnt, 1);
  EXPECT_EQ(fld_arr[1], "b");
  EXPECT_EQ(tbl_name, "t");
  // The clause keeps its WHERE keyword, so it can follow the table name as it stands.
  EXPECT_EQ(where_clause, "WHERE a > 1");
  EXPECT_EQ(cout.take(), "");
}

TEST_F(DbLoad, PresetStatements) {
  EXPECT_EQ(load(EXAMPLE_QUERY_1, EXAMPLE_QUERY_2), "");
  ASSERT_NE(items_model, nullptr);
  // Four fields give six columns: 0 to 3 hold the values, and the two after them belong to the row
  // as a whole, such as the one original_column finds.
  ASSERT_EQ(gtk_tree_model_get_n_columns(items_model), 6);
  const GType types[] = {G_TYPE_STRING, G_TYPE_INT, G_TYPE_INT, G_TYPE_BOOLEAN};
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(gtk_tree_model_get_column_type(items_model, i), types[i]);
  EXPECT_EQ(grid_rows(items_model), kSampleGrid);
  // A mask of 0 means that no field of the row was NULL in the database.
  EXPECT_EQ(grid_nulls(items_model), std::vector<guint>(4, 0));
  // The drop-down's separator has a row of its own at the sixth place.
  std::vector<std::string> lookup(std::begin(kSampleLookup), std::end(kSampleLookup));
  // Index 5 puts the row between "Pen" and "Pencil", so the list has eight rows for seven
  // products.
  lookup.insert(lookup.begin() + 5, "<NULL>");
  EXPECT_EQ(list_texts(products_model), lookup);
  ASSERT_NE(products, nullptr);
  // The array counts the products alone, without the drop-down's extra row.
  EXPECT_EQ(products->len, 7u);

  // The view: one column per field, in the scrolled window.
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(sw)), treeview);
  EXPECT_EQ(gtk_tree_view_get_model(GTK_TREE_VIEW(treeview)), items_model);
  EXPECT_TRUE(gtk_tree_view_get_rules_hint(GTK_TREE_VIEW(treeview)));
  EXPECT_EQ(gtk_tree_selection_get_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(treeview))),
            GTK_SELECTION_SINGLE);
  EXPECT_EQ(view_titles(), (std::vector<std::string>{"products", "no", "price", "flag"}));
  // Each renderer carries the number of its model column, which ties a cell in the view to its
  // value in the store.
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(renderer_of(i)), "column")), i);

  GtkCellRenderer *combo = renderer_of(0);
  ASSERT_TRUE(GTK_IS_CELL_RENDERER_COMBO(combo));
  GtkTreeModel *model = NULL;
  gint text_column = -1;
  gboolean has_entry = FALSE, editable = FALSE;
  g_object_get(combo, "model", &model, "text-column", &text_column, "has-entry", &has_entry,
               "editable", &editable, NULL);
  EXPECT_EQ(model, products_model);
  EXPECT_EQ(text_column, COLUMN_PRODUCT_TEXT);
  EXPECT_TRUE(has_entry);
  EXPECT_TRUE(editable);
  // g_object_get returns an object property with a reference of its own, which the caller must
  // release.
  g_object_unref(model);
  EXPECT_TRUE(connected(combo, (gpointer)editing_started, NULL));
  // The handler's data is the store of this load, so an edit reaches the store that the view
  // shows.
  EXPECT_TRUE(connected(combo, (gpointer)cell_edited, items_model));

  GtkCellRenderer *number = renderer_of(1);
  // The combo renderer derives from the text renderer, so the text check alone would also accept a
  // combo.
  ASSERT_TRUE(GTK_IS_CELL_RENDERER_TEXT(number) && !GTK_IS_CELL_RENDERER_COMBO(number));
  g_object_get(number, "editable", &editable, NULL);
  EXPECT_TRUE(editable);
  EXPECT_TRUE(connected(number, (gpointer)cell_edited, items_model));
  GtkCellRenderer *toggle = renderer_of(3);
  ASSERT_TRUE(GTK_IS_CELL_RENDERER_TOGGLE(toggle));
  EXPECT_TRUE(connected(toggle, (gpointer)fixed_toggled, items_model));

  for (int i = 0; i < 3; i++)
    EXPECT_EQ(gtk_tree_view_column_get_sort_column_id(
                  gtk_tree_view_get_column(GTK_TREE_VIEW(treeview), i)),
              i == 2 ? 2 : i);
  GtkTreeViewColumn *flag = gtk_tree_view_get_column(GTK_TREE_VIEW(treeview), 3);
  // -1 means the column has no sort id: a click on this header does not sort, unlike the other
  // three.
  EXPECT_EQ(gtk_tree_view_column_get_sort_column_id(flag), -1);
  EXPECT_EQ(gtk_tree_view_column_get_sizing(flag), GTK_TREE_VIEW_COLUMN_FIXED);
  EXPECT_EQ(gtk_tree_view_column_get_fixed_width(flag), 50);
}

TEST_F(DbLoad, LookupStatements) {
  struct Case {
    const char *lookup;
    std::vector<std::string> values;
    bool reports;
  };
  // An empty result, a result whose second column is ignored and whose order is kept, and a lookup
  // that fails. None of these lists gets the "<NULL>" row that the preset lookup's list has.
  const std::vector<Case> cases = {
      {"SELECT product FROM products WHERE product = 'none'", {}, false},
      {"SELECT product, 'second' FROM products WHERE product LIKE 'P%' ORDER BY product DESC",
       {"Pencil", "Pen", "Pad"},
       false},
      {"SELECT product FROM no_such_table", {}, true},
  };
  for (const auto &c : cases) {
    std::string out = load(EXAMPLE_QUERY_1, c.lookup);
    if (c.reports) {
      // Reported once, with the loader's own line, and the grid is still built.
      EXPECT_TRUE(matches(
          out, sql_report_re("hw.cpp", "Table '" + schema.name() + ".no_such_table' doesn't exist",
                             1146, "42S02")))
          << out;
    } else {
      EXPECT_EQ(out, "") << c.lookup;
    }
    // Even a failed lookup leaves a model, only an empty one, so the combo column still has
    // something to point at.
    ASSERT_NE(products_model, nullptr) << c.lookup;
    EXPECT_EQ(list_texts(products_model), c.values) << c.lookup;
    EXPECT_EQ(grid_rows(items_model), kSampleGrid) << c.lookup;
    EXPECT_EQ(view_titles().size(), 4u);
  }
}

TEST_F(DbLoad, FailingDataStatementsLeaveNoGrid) {
  struct Case {
    const char *statement;
    std::string report; // regular expression of the report
  };
  // The third report has code 0 and no SQL state because the connector raises it, not the server.
  // In the last statement the subquery counts rows up to the current no: for no = 1 it finds one
  // row and passes, for no = 2 it finds two and the server stops with error 1242.
  const std::vector<Case> cases = {
      {"SELECT products, no FROM test WHER no > 1",
       sql_report_re("hw.cpp", "You have an error in your SQL syntax.*", 1064, "42000")},
      {"SELECT products FROM missing",
       sql_report_re("hw.cpp", re("Table '" + schema.name() + ".missing' doesn't exist"), 1146,
                     "42S02")},
      // Two fields for one result column.
      {"SELECT CONCAT(products, no) FROM test",
       sql_report_re("hw.cpp", re("MySQL_ResultSet::getString: invalid value of 'columnIndex'"), 0,
                     "")},
      // The server fails after it has sent the first row.
      {"SELECT products, no FROM test WHERE (SELECT t.no FROM test t WHERE t.no <= test.no) > 0",
       sql_report_re("hw.cpp", "Subquery returns more than 1 row", 1242, "21000")},
  };
  for (const auto &c : cases) {
    // Each case starts from a grid that loaded well. Without this, the null checks below would
    // hold from the second case on merely because the case before had cleared everything.
    ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
    ASSERT_NE(treeview, nullptr);
    std::string out = load(c.statement);
    EXPECT_TRUE(matches(out, c.report)) << c.statement << "\n" << out;
    EXPECT_EQ(treeview, nullptr);
    EXPECT_EQ(items_model, nullptr);
    EXPECT_EQ(products_model, nullptr);
    EXPECT_EQ(products, nullptr);
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(sw)), nullptr);
    // New, Delete and Save find no grid.
    add_item(NULL, NULL);
    // With the pointers null, the handlers must return without touching a store, and the row count
    // below shows that nothing reached the table either.
    remove_item(NULL, NULL);
    EXPECT_EQ(save(), "");
    EXPECT_EQ(table_rows(db(), "SELECT COUNT(*) FROM test"), (std::vector<TextRow>{{"4"}}));
  }
  EXPECT_EQ(load(EXAMPLE_QUERY_1), "");
  EXPECT_EQ(grid_rows(items_model), kSampleGrid);
}

TEST_F(DbLoad, ALoadAfterAKilledConnectionReconnects) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  // The test's own connection is spared. The count of 1 shows that the loader keeps one connection
  // open between loads, which is the one the next load finds dead.
  ASSERT_EQ(kill_connections_on(schema.name(), db().connection_id()), 1);
  EXPECT_EQ(load(EXAMPLE_QUERY_1), "");
  EXPECT_EQ(grid_rows(items_model), kSampleGrid);
}

TEST_F(DbLoad, TooManyFieldsAreRefused) {
  // Creates c0 to c20, one column more than a grid may have, so the limit can be tried from both
  // sides.
  db().exec("CREATE TABLE wide(" + [] {
    std::string cols;
    for (int i = 0; i < 21; i++)
      cols += (i ? ", c" : "c") + std::to_string(i) + " INT";
    return cols;
  }() + ")");
  db().exec("INSERT INTO wide(c0, c19) VALUES (1, 19)");
  std::string fields;
  for (int i = 0; i < 20; i++)
    fields += (i ? ", c" : "c") + std::to_string(i);
  EXPECT_EQ(load("SELECT " + fields + " FROM wide"), "");
  ASSERT_NE(items_model, nullptr);
  EXPECT_EQ(view_titles().size(), 20u);
  // Index 19 is the last field allowed; its value shows that the twentieth column is filled and
  // not just created.
  EXPECT_EQ(grid_rows(items_model)[0][19], "19");
  // The refusal also takes away the grid of 20 fields loaded just before, as a failing statement
  // does.
  EXPECT_EQ(load("SELECT " + fields + ", c20 FROM wide"), "Please select at most 20 fields!\n");
  EXPECT_EQ(treeview, nullptr);
  EXPECT_EQ(items_model, nullptr);
}

TEST_F(DbLoad, WhereAndOrderByRunAsTyped) {
  EXPECT_EQ(load("SELECT products, no, price, flag FROM test WHERE no > 1 ORDER BY price DESC"),
            "");
  // The rows stay in the server's order, by price 12, 7, 3, and are not put back in order of no.
  EXPECT_EQ(grid_rows(items_model),
            (std::vector<TextRow>{
                {"Pad", "3", "12", "0"}, {"Crème brûlée", "4", "7", "1"}, {"Ink", "2", "3", "0"}}));
  // Counts the rows the condition selected, not the four in the table.
  EXPECT_EQ(grid_table_rows, 3);
}

TEST_F(DbLoad, TextAsTypedAndNulls) {
  db().exec("CREATE TABLE t(c CHAR(20), n INT, b BOOL, v VARCHAR(20))");
  // The rows cover characters within U+FFFF, NULL in every field, the empty text and zero that
  // must stay distinct from NULL, and a four-byte character above U+FFFF.
  db().exec("INSERT INTO t VALUES ('é € 日本', 1, 1, 'x'), (NULL, NULL, NULL, NULL), "
            "('', 0, 0, ''), ('smile \xF0\x9F\x98\x80', 7, 1, 'a\xF0\x9F\x98\x80')");
  EXPECT_EQ(load("SELECT c, n, b, v FROM t"), "");
  ASSERT_NE(items_model, nullptr);
  // The VARCHAR field is kept as text and not shown.
  EXPECT_EQ(gtk_tree_model_get_n_columns(items_model), 6);
  EXPECT_EQ(gtk_tree_model_get_column_type(items_model, 3), G_TYPE_STRING);
  EXPECT_EQ(view_titles(), (std::vector<std::string>{"c", "n", "b"}));
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(renderer_of(2)), "column")), 2);
  // NULL appears as "<NULL>" in a text field but as 0 in a number or check box, so those cells
  // alone cannot tell NULL from zero. The four-byte character is replaced by U+FFFD, the bytes EF
  // BF BD.
  EXPECT_EQ(grid_rows(items_model),
            (std::vector<TextRow>{{"é € 日本", "1", "1", "x"},
                                  {"<NULL>", "0", "0", "<NULL>"},
                                  {"", "0", "0", ""},
                                  {"smile \xEF\xBF\xBD", "7", "1", "a\xEF\xBF\xBD"}}));
  // One bit per field, the hidden VARCHAR included: 1 + 2 + 4 + 8 = 15 for the row of NULLs. The
  // row of empty text and zeros has 0, which is what tells the two apart.
  EXPECT_EQ(grid_nulls(items_model), (std::vector<guint>{0, 15, 0, 0}));
  // The value the grid cannot show is kept as read.
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(items_model, &iter, NULL, 3));
  gchar **kept = NULL;
  gtk_tree_model_get(items_model, &iter, original_column(items_model), &kept, -1);
  ASSERT_NE(kept, nullptr);
  // g_strv_length stops at the first null pointer, so a field with nothing to keep must hold an
  // empty string for the later ones to be reached.
  EXPECT_EQ(g_strv_length(kept), 4u);
  // Kept as an SQL literal, quotes included, so that the text itself cannot be mistaken for the
  // empty "nothing kept" entry.
  EXPECT_STREQ(kept[0], "'smile \xF0\x9F\x98\x80'");
  EXPECT_STREQ(kept[1], "");
  EXPECT_STREQ(kept[3], "'a\xF0\x9F\x98\x80'");
  g_strfreev(kept);
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(items_model, &iter, NULL, 0));
  gtk_tree_model_get(items_model, &iter, original_column(items_model), &kept, -1);
  // A row whose values the grid can all show has no array at all, so readers must expect null
  // here.
  EXPECT_EQ(kept, nullptr);

  // A text column holding a NULL sorts like one holding the empty text.
  CriticalLog log;
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(items_model), 0, GTK_SORT_DESCENDING);
  // Comparing a null string in the sort function would log a GLib critical message, which this
  // catches.
  EXPECT_TRUE(log.messages.empty());
  auto sorted = grid_rows(items_model);
  ASSERT_EQ(sorted.size(), 4u);
  // NULL and the empty text compare as equal, so either may come first; a set checks that they
  // share the last two places without fixing their order.
  std::set<std::string> last = {sorted[2][0], sorted[3][0]};
  EXPECT_EQ(last, (std::set<std::string>{"<NULL>", ""}));
}

TEST_F(DbLoad, NumbersTheGridCannotHoldAreKept) {
  db().exec("CREATE TABLE t(u INT UNSIGNED, z INT(4) ZEROFILL, b TINYINT)");
  db().exec("INSERT INTO t VALUES (3000000000, 5, 2), (1, 12345, -1)");
  EXPECT_EQ(load("SELECT u, z, b FROM t"), "");
  // 3000000000 does not fit a signed 32-bit integer and wraps: 3000000000 - 4294967296 =
  // -1294967296. A TINYINT becomes a check box, so 2 and -1 both show as "1".
  EXPECT_EQ(grid_rows(items_model),
            (std::vector<TextRow>{{"-1294967296", "5", "1"}, {"1", "12345", "1"}}));
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(items_model, &iter));
  gchar **kept = NULL;
  gtk_tree_model_get(items_model, &iter, original_column(items_model), &kept, -1);
  ASSERT_NE(kept, nullptr);
  // Numbers are kept as the server's text, without quotes. The zero fill matters too: 5 in a width
  // of 4 is read as "0005", while the cell shows only "5".
  EXPECT_STREQ(kept[0], "3000000000");
  EXPECT_STREQ(kept[1], "0005");
  EXPECT_STREQ(kept[2], "2");
  g_strfreev(kept);
}

TEST_F(DbLoad, ReloadsReplaceTheGridAndReleaseTheLookup) {
  // If a load added to the old lookup array instead of replacing it, the length would be 14 on the
  // second pass.
  for (int i = 0; i < 50; i++) {
    ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
    ASSERT_EQ(products->len, 7u);
  }
  // A reload shows the database's rows, not the grid's edits.
  add_item(NULL, NULL);
  db().exec("DELETE FROM test WHERE no = 1");
  EXPECT_EQ(load(EXAMPLE_QUERY_1), "");
  // Both the row added in the grid and the deleted first row are gone, which leaves the sample
  // from its second row on.
  EXPECT_EQ(grid_rows(items_model),
            std::vector<TextRow>(kSampleGrid.begin() + 1, kSampleGrid.end()));
}
