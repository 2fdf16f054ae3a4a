// The grid's tools in productgrid-lite's window, built in this process:
// the find bar, the filter (a filtered save keeps the hidden rows), the row
// count, the context menu, Copy All Rows and the export to CSV.
#include "test_pg_support.h"

#include "clipboard.h"
#include "desktop.h"
#include "productgrid.h"
#include "ui/find_bar.h"
#include "ui/grid_export.h"
#include "ui/grid_filter.h"
#include "ui/grid_keys.h"
#include "ui/grid_menu.h"
#include "ui/grid_paste.h"
#include "ui/undo.h"
#include "ui/unsaved.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace gridora_test;
using namespace pg_test;

namespace {

class GuiTools : public ProgramTest {
protected:
  void build(const ProductProgram &p) {
    open(p);
    build_button_window();
    out.take();
    ASSERT_TRUE(wait_until([] { return window && gtk_widget_get_mapped(window); }));
    // The grid's keys are for a window with the keyboard.
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(wait_until([] { return gtk_window_has_toplevel_focus(GTK_WINDOW(window)); }));
    gtk_widget_grab_focus(GTK_WIDGET(view()));
  }
  void TearDown() override {
    if (window)
      gtk_widget_destroy(window);
    gdk_flush();
    forget_unsaved();
    ProgramTest::TearDown();
  }
  GtkWidget *part(int n) {
    GList *kids = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window))));
    GtkWidget *w = GTK_WIDGET(g_list_nth_data(kids, n));
    g_list_free(kids);
    return w;
  }
  GtkTreeView *view() { return GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(part(1)))); }
  GtkTreeModel *store() { return grid_store(view()); }
  GtkTreeModel *shown() { return gtk_tree_view_get_model(view()); }
  // Presses a key in the widget that has the window's keyboard, as the
  // toolkit hands it on.
  void key(guint keyval, guint state = 0) {
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(window));
    GdkEvent *e = gdk_event_new(GDK_KEY_PRESS);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.state = state;
    e->key.keyval = keyval;
    GdkKeymapKey *keys = NULL;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), keyval, &keys, &n) && n > 0)
      e->key.hardware_keycode = (guint16)keys[0].keycode;
    g_free(keys);
    gtk_widget_event(focus ? focus : window, e);
    gdk_event_free(e);
    while (gtk_events_pending())
      gtk_main_iteration_do(FALSE);
  }
  // The cursor cell as "row,column" of the view.
  std::string cursor() {
    GtkTreePath *path = NULL;
    GtkTreeViewColumn *column = NULL;
    gtk_tree_view_get_cursor(view(), &path, &column);
    if (!path)
      return "none";
    int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    GList *columns = gtk_tree_view_get_columns(view());
    int c = g_list_index(columns, column);
    g_list_free(columns);
    return std::to_string(row) + "," + std::to_string(c);
  }
  GtkCellRenderer *renderer(int n) {
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtk_tree_view_get_column(view(), n)));
    GtkCellRenderer *r = GTK_CELL_RENDERER(cells->data);
    g_list_free(cells);
    return r;
  }
  bool focus_is(GtkWidget *w) { return gtk_window_get_focus(GTK_WINDOW(window)) == w; }
  void shot(const std::string &name) { screenshot_of(window, name); }
  CoutCapture out;
};

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

TEST(PureGridTools, Matching) {
  struct Case {
    const char *shown, *needle;
    bool found;
  } cases[] = {
      {"Pen", "pen", true},     {"Fountain PEN", "pen", true},
      {"Ink", "pen", false},    {"Café", "CAFÉ", true},
      {"", "", true},           {"x", "", true},
      {"日本", "本", true},     {"12345", "234", true},
      {"\xff\xfe", "a", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(text_contains(c.shown, folded_text(c.needle)), c.found) << c.shown << " " << c.needle;
  EXPECT_EQ(row_count_text(4, 4, false), "4 rows");
  EXPECT_EQ(row_count_text(1, 1, false), "1 row");
  EXPECT_EQ(row_count_text(0, 0, false), "0 rows");
  EXPECT_EQ(row_count_text(2, 4, true), "showing 2 of 4 rows");
}

TEST(PureGridTools, CsvFieldsAndBack) {
  struct Case {
    CsvField field;
    bool null_as_n;
    const char *csv;
  } cases[] = {
      {{"plain", false}, false, "plain"},
      {{"a,b", false}, false, "\"a,b\""},
      {{"say \"hi\"", false}, false, "\"say \"\"hi\"\"\""},
      {{"two\r\nlines", false}, false, "\"two\r\nlines\""},
      {{" padded ", false}, false, "\" padded \""},
      {{"", false}, false, "\"\""},
      {{"", true}, false, ""},
      {{"", true}, true, "\\N"},
      {{"\\N", false}, true, "\"\\N\""},
      {{"\\N", false}, false, "\\N"},
      {{"", false}, true, "\"\""},
      {{"日本", false}, false, "日本"},
  };
  for (const Case &c : cases) {
    std::string line;
    append_csv_field(line, c.field, c.null_as_n);
    EXPECT_EQ(line, c.csv);
  }
  std::vector<std::vector<CsvField>> records;
  std::string why;
  ASSERT_TRUE(csv_records("a,\"b,c\",\r\n\"x\"\"y\",\\N,\"\"\n\"multi\nline\",2", records, &why));
  ASSERT_EQ(records.size(), 3u);
  ASSERT_EQ(records[0].size(), 3u);
  EXPECT_EQ(records[0][1].text, "b,c");
  EXPECT_TRUE(records[0][2].null);
  EXPECT_EQ(records[1][0].text, "x\"y");
  EXPECT_TRUE(records[1][1].null);
  EXPECT_FALSE(records[1][2].null);
  EXPECT_EQ(records[2][0].text, "multi\nline");
  EXPECT_FALSE(csv_records("a\n\"open", records, &why));
  EXPECT_EQ(why, "line 2: a quote is left open");
  EXPECT_FALSE(csv_records("\"a\"b", records, &why));
  EXPECT_EQ(why, "line 1: text after a closing quote");
}

// Ctrl+F opens the bar; typing finds in every column from the cursor on,
// Return and F3 go on, Shift+Return back, both wrapping; a text found
// nowhere says so; Escape closes the bar and gives the grid the keyboard,
// and the grid's own type-ahead find is there again.
TEST_F(GuiTools, FindBar) {
  build(productgrid_lite_program);
  schema.db().exec("SELECT 1");
  EXPECT_FALSE(find_bar_open(view()));
  EXPECT_EQ(shown_row_count(view()), "2 rows");
  key(GDK_f, GDK_CONTROL_MASK);
  ASSERT_TRUE(find_bar_open(view()));
  EXPECT_FALSE(gtk_tree_view_get_enable_search(view()));
  // Rows as loaded: (1, Ink, 3), (2, Pen, 5); columns Number, Product,
  // Price, Sold?.
  set_find_text(view(), "pen");
  EXPECT_EQ(cursor(), "1,1");
  set_find_text(view(), "3");
  EXPECT_EQ(cursor(), "0,2");
  key(GDK_Return);
  EXPECT_EQ(cursor(), "0,2") << "the only 3 again, wrapped";
  set_find_text(view(), "");
  set_find_text(view(), "N");
  EXPECT_EQ(cursor(), "1,1") << "from the cursor cell on";
  key(GDK_Return);
  EXPECT_EQ(cursor(), "0,1") << "wrapped";
  key(GDK_Return, GDK_SHIFT_MASK);
  EXPECT_EQ(cursor(), "1,1") << "back from the first wraps to the last";
  key(GDK_F3, GDK_SHIFT_MASK);
  EXPECT_EQ(cursor(), "0,1");
  shot("productgrid-lite-find-bar");
  set_find_text(view(), "zzz");
  EXPECT_EQ(cursor(), "0,1");
  key(GDK_Escape);
  EXPECT_FALSE(find_bar_open(view()));
  EXPECT_TRUE(focus_is(GTK_WIDGET(view())));
  EXPECT_TRUE(gtk_tree_view_get_enable_search(view()));
  // F3 in the grid goes on with the bar's text.
  set_find_text(view(), "pen");
  key(GDK_F3);
  EXPECT_EQ(cursor(), "1,1");
}

// A NULL matches nothing, unless the bar's NULL box asks for it.
TEST_F(GuiTools, FindNull) {
  schema.db().exec("UPDATE test SET product=NULL WHERE id=2");
  build(productgrid_lite_program);
  open_find_bar(view(), false);
  std::string before = cursor();
  set_find_text(view(), "nul");
  EXPECT_EQ(cursor(), before);
  set_find_nulls(view(), true);
  EXPECT_EQ(cursor(), "1,1");
}

// Once the search text of the rows is made (while the window is idle), a
// find gives what reading the cells gives, from every cell, both ways, and
// the filter shows the same rows; an edit is found at once.
TEST_F(GuiTools, FindThroughTheSearchText) {
  schema.db().exec("INSERT INTO test VALUES (3, 'Crème brûlée', NULL, 1), (4, NULL, 35, 0), "
                   "(5, 'pen PAL', 53, 1)");
  build(productgrid_lite_program);
  struct Search {
    const char *text;
    bool nulls;
  } searches[] = {{"pen", false}, {"3", false},  {"5", false},   {"CRÈME", false},
                  {"nul", false}, {"nul", true}, {"null", true}, {"zz", false},
                  {"e", false},   {"L", true},   {"1", false}};
  auto place = [&](int row, int column) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_view_set_cursor(view(), path, gtk_tree_view_get_column(view(), column), FALSE);
    gtk_tree_path_free(path);
  };
  // Each find from every cell, through the cells (the search text is not
  // made yet: nothing let the window idle), then through the search text.
  auto finds = [&]() {
    std::vector<std::string> found;
    for (const Search &f : searches)
      for (int row = 0; row < 5; row++)
        for (int column = 0; column < 4; column++)
          for (int way = 0; way < 4; way++) {
            place(row, column);
            bool hit = find_in_grid(view(), f.text, f.nulls, way & 1, way & 2);
            found.push_back(std::string(f.text) + (hit ? " " + cursor() : " none"));
          }
    return found;
  };
  std::vector<std::string> by_cells = finds();
  prepare_grid_search(view());
  while (gtk_events_pending())
    gtk_main_iteration_do(FALSE);
  EXPECT_EQ(finds(), by_cells);
  std::vector<std::string> filtered;
  for (const Search &f : searches) {
    set_grid_filter(view(), f.text, f.nulls);
    filtered.push_back(f.text + std::string(" ") + shown_row_count(view()));
  }
  end_grid_filter(view());
  EXPECT_EQ(filtered,
            (std::vector<std::string>{
                "pen showing 2 of 5 rows", "3 showing 4 of 5 rows", "5 showing 3 of 5 rows",
                "CRÈME showing 1 of 5 rows", "nul showing 0 of 5 rows", "nul showing 2 of 5 rows",
                "null showing 2 of 5 rows", "zz showing 0 of 5 rows", "e showing 3 of 5 rows",
                "L showing 3 of 5 rows", "1 showing 1 of 5 rows"}));
  // An edit is searched at once: Ink's price becomes 777.
  g_signal_emit_by_name(renderer(2), "edited", "0", "777");
  place(4, 0);
  EXPECT_TRUE(find_in_grid(view(), "777", false, false, true));
  EXPECT_EQ(cursor(), "0,2");
}

// The filter shows the matching rows; editing, adding, removing, undo and
// the count work on them; a click on a title sorts the store; the save
// writes every row, the hidden ones too.
TEST_F(GuiTools, FilterAndSave) {
  schema.db().exec("INSERT INTO test VALUES (3, 'Pencil', 7, 0)");
  build(productgrid_lite_program);
  EXPECT_EQ(shown_row_count(view()), "3 rows");
  key(GDK_f, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  ASSERT_TRUE(find_bar_open(view()));
  set_find_text(view(), "pen");
  ASSERT_TRUE(grid_filtered(view()));
  EXPECT_EQ(shown_row_count(view()), "showing 2 of 3 rows");
  EXPECT_EQ(gtk_tree_model_iter_n_children(shown(), NULL), 2);
  shot("productgrid-lite-filter");
  // Return edits the cursor cell of the rows shown, as without a filter.
  key(GDK_Escape);
  ASSERT_TRUE(focus_is(GTK_WIDGET(view())));
  GtkTreePath *cursor_path = gtk_tree_path_new_from_string("1");
  gtk_tree_view_set_cursor(view(), cursor_path, gtk_tree_view_get_column(view(), 2), FALSE);
  gtk_tree_path_free(cursor_path);
  key(GDK_Return);
  EXPECT_TRUE(cell_being_edited(view()));
  end_cell_edit(view());
  // The second row shown is the store's third: Pencil.
  g_signal_emit_by_name(renderer(2), "edited", "1", "70");
  std::vector<Line> rows = store_rows(store());
  EXPECT_EQ(std::get<3>(rows[2]), 70);
  EXPECT_EQ(std::get<3>(rows[0]), 3) << "Ink is as it was";
  EXPECT_EQ(std::get<3>(rows[1]), 5) << "Pen is as it was";
  EXPECT_EQ(std::get<3>(article_rows()[2]), 70);
  g_signal_emit_by_name(renderer(3), "toggled", "1");
  EXPECT_EQ(std::get<0>(store_rows(store())[2]), 1);
  undo_last();
  EXPECT_EQ(std::get<0>(store_rows(store())[2]), 0);
  // A row added under the filter is shown, whatever it holds.
  press_button(window, "Add item");
  end_cell_edit(view());
  EXPECT_EQ(shown_row_count(view()), "showing 3 of 4 rows");
  // Remove the shown Pencil: the store's third row goes.
  GtkTreePath *p = gtk_tree_path_new_from_string("1");
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(view()), p);
  gtk_tree_path_free(p);
  press_button(window, "Remove item");
  EXPECT_EQ(shown_row_count(view()), "showing 2 of 3 rows");
  rows = store_rows(store());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(std::get<2>(rows[0]), "Ink");
  EXPECT_EQ(std::get<2>(rows[1]), "Pen");
  EXPECT_EQ(std::get<2>(rows[2]), "Description here");
  EXPECT_EQ(article_rows().size(), 3u);
  undo_last();
  EXPECT_EQ(shown_row_count(view()), "showing 3 of 4 rows") << "the row back is shown";
  EXPECT_EQ(std::get<2>(store_rows(store())[2]), "Pencil");
  // A title sorts the store, as without a filter (Price: 3, 5, 7 upwards).
  g_signal_emit_by_name(gtk_tree_view_get_column(view(), 2), "clicked");
  rows = store_rows(store());
  EXPECT_EQ(std::get<2>(rows[0]), "Ink");
  EXPECT_EQ(std::get<2>(rows[1]), "Pen");
  g_signal_emit_by_name(gtk_tree_view_get_column(view(), 2), "clicked");
  EXPECT_EQ(std::get<2>(store_rows(store())[0]), "Pencil") << "70 first, downwards";
  press_button(window, "Save");
  EXPECT_EQ(table_rows(schema.db()).size(), 4u) << out.take();
  bool ink = false;
  for (const Line &l : table_rows(schema.db()))
    ink = ink || std::get<2>(l) == "Ink";
  EXPECT_TRUE(ink) << "the hidden row is saved";
  // Clearing the box ends the filter: the view shows the store, and its
  // titles sort it themselves again.
  set_find_filter(view(), false);
  EXPECT_FALSE(grid_filtered(view()));
  EXPECT_EQ(shown(), store());
  EXPECT_EQ(shown_row_count(view()), "4 rows");
  EXPECT_EQ(gtk_tree_view_column_get_sort_column_id(gtk_tree_view_get_column(view(), 2)),
            COLUMN_ITEM_PRICE);
  // A store emptied and filled again (a list read again) ends the filter.
  set_grid_filter(view(), "pen", false);
  ASSERT_TRUE(grid_filtered(view()));
  gtk_list_store_clear(GTK_LIST_STORE(store()));
  ASSERT_TRUE(wait_until([&] { return !grid_filtered(view()); }));
}

// The Menu key opens the context menu at the cursor row, naming each action
// with its key; Copy All Rows copies the shown rows with the titles.
TEST_F(GuiTools, ContextMenuAndCopyAllRows) {
  build(productgrid_lite_program);
  key(GDK_Menu);
  GtkWidget *menu = NULL;
  ASSERT_TRUE(wait_until([&] {
    GtkWidget *grab = gtk_grab_get_current();
    menu = grab && GTK_IS_MENU(grab) ? grab : NULL;
    return menu && gtk_widget_get_mapped(menu);
  }));
  std::vector<std::string> items;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = kids; l; l = l->next) {
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
    if (!child || !GTK_IS_ACCEL_LABEL(child))
      continue;
    gtk_accel_label_refetch(GTK_ACCEL_LABEL(child));
    std::string label = gtk_label_get_text(GTK_LABEL(child));
    guint width = gtk_accel_label_get_accel_width(GTK_ACCEL_LABEL(child));
    items.push_back(label + (width ? " +key" : ""));
  }
  g_list_free(kids);
  EXPECT_EQ(items, (std::vector<std::string>{
                       "Find... +key", "Filter... +key", "Find Next +key", "Find Previous +key",
                       "Copy Cell +key", "Copy Row +key", "Copy All Rows", "Paste +key",
                       "Paste rows", "Import CSV...", "Set to NULL +key", "Export as CSV..."}));
  shot("productgrid-lite-menu");
  gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
  copy_all_rows(view());
  EXPECT_TRUE(clipboard_shows("Number\tProduct\tPrice\tSold?\n1\tInk\t3\t0\n2\tPen\t5\t1\n"));
}

// The export writes the shown rows as the table holds them, read back and
// compared with the table; NULL as empty (the empty text quoted) or \N.
TEST_F(GuiTools, ExportReadBack) {
  schema.db().exec("INSERT INTO test VALUES (3, 'a \"quoted\", text', NULL, 1), (4, '', 8, 0)");
  build(productgrid_lite_program);
  std::string dir = make_temp_dir("gridora-export");
  std::string file = dir + "/rows.csv";
  ASSERT_TRUE(export_grid_csv(view(), file, false));
  std::vector<std::vector<CsvField>> records;
  std::string why;
  ASSERT_TRUE(csv_records(read_file(file), records, &why)) << why;
  std::vector<Row> table =
      schema.db().rows("SELECT id, product, price, flag FROM test ORDER BY id");
  ASSERT_EQ(records.size(), table.size() + 1);
  EXPECT_EQ(records[0][1].text, "Product");
  for (size_t r = 0; r < table.size(); r++)
    for (size_t c = 0; c < 4; c++) {
      const CsvField &f = records[r + 1][c];
      EXPECT_EQ(f.null, !table[r][c]) << r << "," << c;
      if (table[r][c]) {
        EXPECT_EQ(f.text, *table[r][c]) << r << "," << c;
      }
    }
  EXPECT_NE(read_file(file).find("3,\"a \"\"quoted\"\", text\",,1\r\n4,\"\",8,0\r\n"),
            std::string::npos);
  ASSERT_TRUE(export_grid_csv(view(), file, true));
  EXPECT_NE(read_file(file).find("3,\"a \"\"quoted\"\", text\",\\N,1\r\n4,\"\",8,0\r\n"),
            std::string::npos);
  // Under a filter only the shown rows go.
  set_grid_filter(view(), "quoted", false);
  ASSERT_TRUE(export_grid_csv(view(), file, false));
  EXPECT_EQ(read_file(file), "Number,Product,Price,Sold?\r\n3,\"a \"\"quoted\"\", text\",,1\r\n");
  EXPECT_FALSE(export_grid_csv(view(), dir + "/no/such/dir.csv", false));
  unlink(file.c_str());
  rmdir(dir.c_str());
}

// Several lines pasted fill a row each from the cursor row down, rows
// added at the end; the whole paste is one step of undo; one field a cell
// cannot take pastes nothing and the window names its line; a CSV file
// comes in the same way, its header line of the titles left out; the
// save writes what was pasted.
TEST_F(GuiTools, PasteManyRowsAndImport) {
  build(productgrid_lite_program);
  // Rows as loaded: (1, Ink, 3), (2, Pen, 5). The cursor on Pen's Number.
  GtkTreePath *path = gtk_tree_path_new_from_string("1");
  gtk_tree_view_set_cursor(view(), path, gtk_tree_view_get_column(view(), 0), FALSE);
  gtk_tree_path_free(path);
  offer_clipboard_text("7\tPad\t70\r\n8\tInk\t80\r\n9\tPen\t90\r\n");
  key(GDK_v, GDK_CONTROL_MASK);
  std::vector<Line> rows = store_rows(store());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], Line(0, 1, "Ink", 3));
  EXPECT_EQ(rows[1], Line(1, 7, "Pad", 70));
  EXPECT_EQ(rows[2], Line(0, 8, "Ink", 80));
  EXPECT_EQ(rows[3], Line(0, 9, "Pen", 90));
  EXPECT_EQ(article_rows(), rows);
  EXPECT_EQ(shown_row_count(view()), "4 rows");
  EXPECT_EQ(outcome_text_in(part(0)), "3 rows pasted");
  undo_last();
  EXPECT_EQ(store_rows(store()).size(), 2u);
  EXPECT_EQ(std::get<1>(store_rows(store())[1]), 2) << "one undo takes it all back";
  redo_last();
  EXPECT_EQ(store_rows(store()).size(), 4u);
  undo_last();

  // A refused field: nothing changes, and the line is named.
  struct Refused {
    const char *text, *why;
  } refused[] = {
      {"5\tPad\t1\n6\tNope\t2\n",
       "Not pasted: line 2: column Product takes only a value of its list, not \"Nope\""},
      {"5\tPad\t1\n6\tPad\t12abc\n",
       "Not pasted: line 2: column Price takes whole numbers only, not \"12abc\""},
      {"x\tPad\n", "Not pasted: line 1: column Number takes whole numbers only, not \"x\""},
  };
  for (const Refused &r : refused) {
    EXPECT_FALSE(paste_rows_text(view(), r.text));
    EXPECT_EQ(outcome_text_in(part(0)), r.why);
    EXPECT_EQ(store_rows(store()).size(), 2u);
    EXPECT_EQ(std::get<1>(store_rows(store())[1]), 2);
  }

  // Import CSV: the header of the titles is left out, quotes as CSV has
  // them, NULL as an empty field.
  std::string dir = make_temp_dir("gridora-import");
  std::string file = dir + "/rows.csv";
  {
    std::ofstream out(file, std::ios::binary);
    out << "Number,Product,Price,Sold?\r\n3,Pad,,1\r\n\"4\",\"Ink\",40,0\r\n";
  }
  path = gtk_tree_path_new_from_string("0");
  gtk_tree_view_set_cursor(view(), path, gtk_tree_view_get_column(view(), 0), FALSE);
  gtk_tree_path_free(path);
  EXPECT_TRUE(import_csv_file(view(), file));
  rows = store_rows(store());
  // A refused field of a file: the window names its line in the file.
  std::string bad = dir + "/bad.csv";
  {
    std::ofstream out(bad, std::ios::binary);
    out << "Number,Product,Price,Sold?\r\n5,\"Pad\",1,0\r\n6,Ink,x,1\r\n";
  }
  EXPECT_FALSE(import_csv_file(view(), bad));
  EXPECT_EQ(outcome_text_in(part(0)),
            "Not pasted: line 3: column Price takes whole numbers only, not \"x\"");
  EXPECT_TRUE(store_rows(store()) == rows);
  unlink(bad.c_str());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], Line(1, 3, "Pad", 0));
  EXPECT_EQ(rows[1], Line(0, 4, "Ink", 40));
  press_button(window, "Save");
  std::vector<Row> table =
      schema.db().rows("SELECT id, product, price, flag FROM test ORDER BY id");
  ASSERT_EQ(table.size(), 2u) << out.take();
  EXPECT_EQ(table[0], (Row{std::string("3"), std::string("Pad"), std::nullopt, std::string("1")}));
  EXPECT_EQ(table[1],
            (Row{std::string("4"), std::string("Ink"), std::string("40"), std::string("0")}));
  unlink(file.c_str());
  rmdir(dir.c_str());
}

namespace {

// Stops the action that runs when its progress line shows, with the
// Cancel button or with Escape pressed as a user presses it; keeps what
// the line said then.
struct StopWhenShown {
  GtkWidget *window;
  bool escape;
  std::string progress;
  bool stopped = false;
  guint timer = 0;
  std::string shot; // a screenshot of the window as it shows the line
  StopWhenShown(GtkWidget *w, bool esc) : window(w), escape(esc) {
    timer = g_timeout_add(20, tick, this);
  }
  ~StopWhenShown() {
    if (timer)
      g_source_remove(timer);
  }
  static GtkWidget *cancel_button(GtkWidget *w) {
    if (GTK_IS_BUTTON(w) && gtk_widget_get_visible(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
        std::string(gtk_button_get_label(GTK_BUTTON(w))) == "Cancel")
      return w;
    if (!GTK_IS_CONTAINER(w))
      return NULL;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget *found = NULL;
    for (GList *l = kids; l && !found; l = l->next)
      found = cancel_button(GTK_WIDGET(l->data));
    g_list_free(kids);
    return found;
  }
  static gboolean tick(gpointer data) {
    StopWhenShown *s = static_cast<StopWhenShown *>(data);
    GtkWidget *button = cancel_button(s->window);
    if (!button || s->stopped)
      return TRUE;
    s->progress = outcome_text_in(gtk_widget_get_toplevel(button));
    s->stopped = true;
    if (!s->shot.empty())
      screenshot_of(s->window, s->shot);
    if (s->escape)
      xdo({"key", "Escape"});
    else
      gtk_button_clicked(GTK_BUTTON(button));
    return TRUE;
  }
};

// The folder's files and what they hold.
std::vector<std::string> folder_files(const std::string &dir) {
  std::vector<std::string> out;
  GDir *d = g_dir_open(dir.c_str(), 0, NULL);
  for (const char *n; d && (n = g_dir_read_name(d));)
    out.push_back(std::string(n) + ": " + read_file(dir + "/" + n).substr(0, 20));
  if (d)
    g_dir_close(d);
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace

// An export and a paste of many rows stopped by the progress line's Cancel
// button or by Escape: the line said how far it was and how long it took;
// the window says what was stopped; no part of a file is left, a file of
// the name chosen holds what it held, and the grid and its history of undo
// are as before the paste.
TEST_F(GuiTools, ExportAndPasteCancelled) {
  const int n = 300000;
  schema.db().exec(
      "INSERT INTO test SELECT seq + 2, CONCAT(REPEAT('Pen, ', 8), seq), seq % 100, seq % 2 "
      "FROM seq_1_to_" +
      std::to_string(n));
  build(productgrid_lite_program);
  ASSERT_EQ(gtk_tree_model_iter_n_children(store(), NULL), n + 2);
  std::string dir = make_temp_dir("gridora-export");
  struct Case {
    bool escape, existing;
  } cases[] = {{false, false}, {true, true}};
  for (const Case &c : cases) {
    std::string file = dir + "/rows.csv";
    if (c.existing) {
      std::ofstream old(file, std::ios::binary);
      old << "an older file\r\n";
    }
    std::vector<std::string> before = folder_files(dir);
    {
      StopWhenShown stop(window, c.escape);
      EXPECT_FALSE(export_grid_csv(view(), file, false));
      ASSERT_TRUE(stop.stopped) << "the export ended before its progress line showed";
      EXPECT_TRUE(g_regex_match_simple("^Exporting \\.\\.\\. [0-9]+ of 300002 rows written "
                                       "\\([0-9]+\\.[0-9] s\\)$",
                                       stop.progress.c_str(), GRegexCompileFlags(0),
                                       GRegexMatchFlags(0)))
          << stop.progress;
    }
    EXPECT_EQ(outcome_text_in(part(0)), EXPORT_CANCELLED_TEXT);
    EXPECT_EQ(folder_files(dir), before) << "escape " << c.escape;
  }
  // The same export, not stopped, replaces the file whole.
  ASSERT_TRUE(export_grid_csv(view(), dir + "/rows.csv", false));
  EXPECT_EQ(folder_files(dir), (std::vector<std::string>{"rows.csv: Number,Product,Price"}));
  EXPECT_EQ(outcome_text_in(part(0)), "300002 rows exported to " + dir + "/rows.csv");

  // A paste over the rows from the first, and one that adds its rows at
  // the end, stopped.
  std::string text;
  for (int i = 0; i < 50000; i++)
    text += std::to_string(i) + "\tInk\t" + std::to_string(i % 7) + "\t1\n";
  std::vector<Line> rows = store_rows(store());
  struct Paste {
    bool escape;
    int from;
    const char *progress;
  } pastes[] = {{false, 0, "^Pasting \\.\\.\\. [0-9]+ of 50000 rows \\([0-9]+\\.[0-9] s\\)$"},
                {true, n + 1, "^Adding rows \\.\\.\\. [0-9]+ of 50000 \\([0-9]+\\.[0-9] s\\)$"}};
  for (const Paste &p : pastes) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(p.from, -1);
    gtk_tree_view_set_cursor(view(), path, gtk_tree_view_get_column(view(), 0), FALSE);
    gtk_tree_path_free(path);
    {
      StopWhenShown stop(window, p.escape);
      stop.shot = p.escape ? "" : "productgrid-lite-paste-progress";
      EXPECT_FALSE(paste_rows_text(view(), text));
      ASSERT_TRUE(stop.stopped) << "the paste ended before its progress line showed";
      EXPECT_TRUE(g_regex_match_simple(p.progress, stop.progress.c_str(), GRegexCompileFlags(0),
                                       GRegexMatchFlags(0)))
          << stop.progress;
    }
    EXPECT_EQ(outcome_text_in(part(0)), PASTE_CANCELLED_TEXT);
    EXPECT_TRUE(store_rows(store()) == rows) << "the grid is as it was";
    EXPECT_TRUE(article_rows() == rows);
    EXPECT_FALSE(undo_last()) << "no step of the paste to take back";
    EXPECT_FALSE(redo_last()) << "nor to make again";
  }
  unlink((dir + "/rows.csv").c_str());
  rmdir(dir.c_str());
}
