// The grid's tools in the real querygrid and productgrid-lite, used as a
// user uses them: the find bar, the filter and a save under it, the context
// menu opened with the Menu key, Copy All Rows and Export as CSV read back.
#include "test_qg_support.h"

#include "clipboard.h"
#include "desktop.h"
#include "ui/grid_export.h"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace gridora_test;
using namespace qg_test;

namespace {

std::vector<std::string> args_of(const ScratchSchema &s) {
  ConnParams p = s.params();
  return {p.url, p.user, p.pass, p.database};
}

const char *const kAll = "SELECT products, no, price, flag FROM test ORDER BY no";

bool keys(const std::string &win, const std::vector<std::string> &presses) {
  xdo({"windowactivate", "--sync", win});
  std::vector<std::string> a = {"key", "--clearmodifiers", "--delay", "40"};
  a.insert(a.end(), presses.begin(), presses.end());
  return xdo(a);
}

bool type(const std::string &text) {
  return xdo({"type", "--delay", "20", text});
}

// querygrid over the sample tables, its grid loaded through the "Data
// source" dialog.
struct LoadedQuerygrid {
  explicit LoadedQuerygrid(ScratchSchema &s, const std::map<std::string, std::string> &env = {},
                           const std::string &dir = "")
      : p("querygrid", args_of(s), env, dir), w(p, "Gridora") {
    loaded = w.found() && w.load() && wait_window_redrawn(w.win, "", "the loaded grid");
  }
  // Ctrl+S once the title tells of unsaved edits, until the console says
  // the rows are saved.
  bool save() {
    if (!wait_until([&] { return window_title(w.win) == "*Gridora"; }))
      return false;
    size_t from = p.output().size();
    return send_key(w.win, "ctrl+s") && wait_output_after(p, from, "\n#\t Records saved\n");
  }
  Program p;
  UserWindow w;
  bool loaded = false;
};

class GuiQuerygridTools : public testing::Test {
protected:
  void SetUp() override {
    create_sample_tables(s.db());
    q.reset(new LoadedQuerygrid(s));
    ASSERT_TRUE(q->loaded) << q->p.output();
  }
  ScratchSchema s;
  std::unique_ptr<LoadedQuerygrid> q;
};

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

// Ctrl+F finds as the user types and Escape gives the grid the keyboard
// back; Ctrl+Shift+F filters; a cell edited under the filter and Ctrl+S
// write the table with its hidden rows; the Menu key opens the context
// menu, whose Copy All Rows copies the rows shown.
TEST_F(GuiQuerygridTools, FindFilterSaveAndTheMenuKey) {
  Program &p = q->p;
  UserWindow &w = q->w;
  ASSERT_TRUE(click_cell(w.win, 0, 0));

  ASSERT_TRUE(send_key(w.win, "ctrl+f"));
  ASSERT_TRUE(type("brû"));
  screenshot("querygrid-find-bar");
  // Escape closes the bar: the grid's cursor is on the cell found.
  ASSERT_TRUE(keys(w.win, {"Escape"}));
  ASSERT_TRUE(send_key(w.win, "ctrl+c"));
  EXPECT_TRUE(clipboard_shows("Crème brûlée"));

  ASSERT_TRUE(send_key(w.win, "ctrl+shift+f"));
  ASSERT_TRUE(type("pa"));
  // Pad alone is shown: its price, the third column, becomes 99.
  g_usleep(500000);
  screenshot("querygrid-filter");
  // Escape gives the grid the keyboard, its cursor on Pad's product: two
  // cells to the right is its price, which Return edits.
  ASSERT_TRUE(keys(w.win, {"Escape", "Right", "Right", "Return"}));
  ASSERT_TRUE(type("99"));
  ASSERT_TRUE(keys(w.win, {"Return"}));
  ASSERT_TRUE(q->save());
  EXPECT_EQ(table_rows(s.db(), kAll), (std::vector<TextRow>{{"Pen", "1", "5", "1"},
                                                            {"Ink", "2", "3", "0"},
                                                            {"Pad", "3", "99", "0"},
                                                            {"Crème brûlée", "4", "7", "1"}}));

  // The context menu by its key: Find..., Filter..., Find Next, Find
  // Previous, Copy Cell, Copy Row, Copy All Rows.
  ASSERT_TRUE(keys(w.win, {"Menu"}));
  g_usleep(500000);
  screenshot("querygrid-context-menu");
  ASSERT_TRUE(keys(w.win, {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}));
  EXPECT_TRUE(clipboard_shows("products\tno\tprice\tflag\nPad\t3\t99\t0\n"));
  ASSERT_TRUE(send_key(w.win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
}

// Export as CSV... from the context menu of productgrid-lite: the file
// chooser takes a name, and the file read back holds the table's rows.
TEST(GuiProductgridLiteTools, ExportFromTheMenuReadBack) {
  ScratchSchema s;
  s.db().exec("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)");
  s.db().exec("INSERT INTO test VALUES (1, 'Ink, blue', 3, 0), (2, 'Pen \"fine\"', NULL, 1)");
  s.db().exec("CREATE TABLE products(product CHAR(50))");
  s.db().exec("INSERT INTO products VALUES ('Ink, blue'), ('Pen \"fine\"')");
  std::string dir = make_temp_dir("gridora-export");
  std::string file = dir + "/rows.csv";
  // The file chooser notes the file among the recently used documents of
  // the user's data folder.
  // Its memory kept for the process's life is told apart from a leak by
  // the whole call stack (the quick unwinding stops inside GLib).
  const char *asan = getenv("ASAN_OPTIONS");
  std::string options = std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0";
  Program p("productgrid-lite", args_of(s), {{"XDG_DATA_HOME", dir}, {"ASAN_OPTIONS", options}},
            dir);
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  ASSERT_TRUE(wait_window_redrawn(win, "", "the loaded grid"));
  ASSERT_TRUE(click_cell(win, 0, 0));
  // The last item of the menu, Export as CSV...
  ASSERT_TRUE(keys(win, {"Menu", "Up", "Return"}));
  std::string chooser = find_window("Export as CSV", 20, p.pid());
  ASSERT_FALSE(chooser.empty());
  // It opens in the folder the program was started from, with the name
  // rows.csv: Return saves there.
  xdo({"windowactivate", "--sync", chooser});
  g_usleep(300000);
  ASSERT_TRUE(xdo({"key", "--clearmodifiers", "Return"}));
  bool written = wait_until([&] { return read_file(file).size() > 0; }, 10);
  screenshot("productgrid-lite-exported");
  ASSERT_TRUE(written);
  ASSERT_TRUE(wait_window_gone("Export as CSV", p.pid()));
  std::vector<std::vector<CsvField>> records;
  std::string why;
  ASSERT_TRUE(csv_records(read_file(file), records, &why)) << why;
  std::vector<Row> table = s.db().rows("SELECT id, product, price, flag FROM test ORDER BY id");
  ASSERT_EQ(records.size(), table.size() + 1);
  EXPECT_EQ(records[0][0].text, "Number");
  for (size_t r = 0; r < table.size(); r++)
    for (size_t c = 0; c < 4; c++) {
      EXPECT_EQ(records[r + 1][c].null, !table[r][c]) << r << "," << c;
      if (table[r][c]) {
        EXPECT_EQ(records[r + 1][c].text, *table[r][c]) << r << "," << c;
      }
    }
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
  unlink(file.c_str());
  unlink((dir + "/recently-used.xbel").c_str());
  rmdir(dir.c_str());
}

// A Ctrl+V of several lines fills a row each from the cursor row down and
// adds the rows it needs; one Ctrl+Z takes it all back, Ctrl+Y gives it
// again, and the save writes it.
TEST_F(GuiQuerygridTools, APasteOfSeveralLines) {
  Program &p = q->p;
  UserWindow &w = q->w;
  // The cursor on Ink's product (the rows in the table's order: Pen, Ink,
  // Pad, Crème brûlée).
  ASSERT_TRUE(click_cell(w.win, 0, 1));
  offer_clipboard_text("Tea\t6\t2\t0\r\nCup\t7\t8\t1\r\nMug\t8\t9\t0\r\nBox\t9\t1\t1\r\n");
  ASSERT_TRUE(paste_by_keys(w.win));
  ASSERT_TRUE(wait_until([&] { return window_title(w.win) == "*Gridora"; }));
  screenshot("querygrid-paste-rows");
  ASSERT_TRUE(send_key(w.win, "ctrl+z"));
  ASSERT_TRUE(wait_until([&] { return window_title(w.win) == "Gridora"; }));
  ASSERT_TRUE(send_key(w.win, "ctrl+y"));
  ASSERT_TRUE(q->save());
  EXPECT_EQ(table_rows(s.db(), kAll), (std::vector<TextRow>{{"Pen", "1", "5", "1"},
                                                            {"Tea", "6", "2", "0"},
                                                            {"Cup", "7", "8", "1"},
                                                            {"Mug", "8", "9", "0"},
                                                            {"Box", "9", "1", "1"}}));
  ASSERT_TRUE(send_key(w.win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
}

namespace {

// Waits, answering the programs that read this process's clipboard.
void pause(double seconds) {
  wait_until([] { return false; }, seconds);
}

// querygrid started in a folder of its own, where its file choosers open
// (and note what they opened), as the user's folder.
class GuiQuerygridFiles : public testing::Test {
protected:
  void SetUp() override {
    create_sample_tables(s.db());
    dir = make_temp_dir("gridora-files");
    mkdir((dir + "/.data").c_str(), 0700);
    // The choosers' memory kept for the process's life is told apart from
    // a leak by the whole call stack (the quick unwinding stops in GLib).
    const char *asan = getenv("ASAN_OPTIONS");
    std::string options = std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0";
    q.reset(new LoadedQuerygrid(s, {{"XDG_DATA_HOME", dir + "/.data"}, {"ASAN_OPTIONS", options}},
                                dir));
    ASSERT_TRUE(q->loaded) << q->p.output();
  }
  void TearDown() override {
    q.reset();
    shell_output("rm -rf '" + dir + "'");
  }
  void write(const std::string &name, const std::string &text) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << text;
  }
  // The grid's context menu by its key, the item `ups` from its end.
  bool menu_item_from_end(int ups) {
    std::vector<std::string> presses = {"Menu"};
    for (int i = 0; i < ups; i++)
      presses.push_back("Up");
    presses.push_back("Return");
    return keys(q->w.win, presses);
  }
  // Import CSV... (the third item from the end): Ctrl+L opens the
  // chooser's location entry, where `name` is typed (from the folder it
  // shows, the one the program started in); Return opens the file.
  bool import_by_typing(const std::string &name) {
    if (!menu_item_from_end(3))
      return false;
    std::string chooser = find_window("Import CSV", 20, q->p.pid());
    if (chooser.empty())
      return false;
    xdo({"windowactivate", "--sync", chooser});
    pause(0.3);
    xdo({"key", "ctrl+l"});
    pause(0.3);
    type(name);
    pause(0.3);
    screenshot("querygrid-import-typed");
    return xdo({"key", "--clearmodifiers", "Return"}) && wait_window_gone("Import CSV", q->p.pid());
  }
  ScratchSchema s;
  std::string dir;
  std::unique_ptr<LoadedQuerygrid> q;
};

std::string raw_offered;

void give_raw(GtkClipboard *, GtkSelectionData *data, guint, gpointer) {
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar *>(raw_offered.data()),
                         (gint)raw_offered.size());
}

void forget_raw(GtkClipboard *, gpointer) {}

// Text on the clipboard that is not UTF-8 and says it is.
void offer_bytes_as_text(const std::string &bytes) {
  raw_offered = bytes;
  static const GtkTargetEntry targets[] = {
      {(gchar *)"UTF8_STRING", 0, 0}, {(gchar *)"STRING", 0, 0}, {(gchar *)"TEXT", 0, 0}};
  gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets,
                              G_N_ELEMENTS(targets), give_raw, forget_raw, NULL);
}

} // namespace

// "Paste rows" of the context menu reads the clipboard as CSV, its header
// of the titles left out; "Import CSV..." reads the file whose path the
// user types into its chooser, then Return; a file with a field a cell
// cannot take changes nothing (the window names the line and why: seen in
// the screenshot); the save writes what came in.
TEST_F(GuiQuerygridFiles, PasteRowsAndImportFromTheMenu) {
  Program &p = q->p;
  UserWindow &w = q->w;
  // The cursor on Ink's product (rows: Pen, Ink, Pad, Crème brûlée).
  ASSERT_TRUE(click_cell(w.win, 0, 1));
  offer_clipboard_text("products,no,price,flag\r\nTea,6,2,0\r\n\"Cup, big\",7,8,1\r\n");
  // Paste rows: the fourth item from the end.
  ASSERT_TRUE(menu_item_from_end(4));
  ASSERT_TRUE(wait_until([] { return clipboard_text_taken(); }));
  ASSERT_TRUE(q->save());
  EXPECT_EQ(table_rows(s.db(), kAll), (std::vector<TextRow>{{"Pen", "1", "5", "1"},
                                                            {"Crème brûlée", "4", "7", "1"},
                                                            {"Tea", "6", "2", "0"},
                                                            {"Cup, big", "7", "8", "1"}}));

  // Import CSV..., the file's path typed into the chooser.
  write("rows.csv", "products,no,price,flag\r\nBox,9,1,1\r\n");
  write("bad.csv", "products,no,price,flag\r\nLid,10,1,0\r\nJar,eleven,2,1\r\n");
  // Over the last row, Crème brûlée.
  ASSERT_TRUE(keys(w.win, {"ctrl+End"}));
  ASSERT_TRUE(import_by_typing("rows.csv"));
  ASSERT_TRUE(q->save());
  EXPECT_EQ(table_rows(s.db(), kAll), (std::vector<TextRow>{{"Pen", "1", "5", "1"},
                                                            {"Tea", "6", "2", "0"},
                                                            {"Cup, big", "7", "8", "1"},
                                                            {"Box", "9", "1", "1"}}));

  // The refused file: line 3's number is no number; nothing changes.
  ASSERT_TRUE(click_cell(w.win, 0, 0));
  ASSERT_TRUE(import_by_typing("bad.csv"));
  ASSERT_TRUE(wait_window_redrawn(w.win, "", "the refusal"));
  // The window says "Not pasted: line 3: column no takes whole numbers
  // only, not "eleven"" (the file's line, its header counted).
  screenshot("querygrid-import-refused");
  EXPECT_EQ(window_title(w.win), "Gridora") << "nothing changed, nothing to save";
  ASSERT_TRUE(send_key(w.win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
}

// A paste that is not UTF-8 into the entries the toolkit makes by itself:
// the type-ahead entry of a file chooser's list of files and that of the
// grid. The paste is refused, and the toolkit warns of nothing (a warning
// on the program's standard error fails the test).
TEST_F(GuiQuerygridFiles, APasteThatIsNoUtf8IntoTheTypeAheadEntries) {
  Program &p = q->p;
  UserWindow &w = q->w;
  ASSERT_TRUE(click_cell(w.win, 0, 0));
  write("a file.csv", "");
  offer_bytes_as_text(std::string("A\xff\xfe\x80"));
  ASSERT_TRUE(menu_item_from_end(3));
  std::string chooser = find_window("Import CSV", 20, p.pid());
  ASSERT_FALSE(chooser.empty());
  xdo({"windowactivate", "--sync", chooser});
  pause(0.3);
  // A letter starts the type-ahead find of the list of files.
  ASSERT_TRUE(type("a"));
  pause(0.3);
  ASSERT_TRUE(xdo({"key", "ctrl+v"}));
  ASSERT_TRUE(xdo({"key", "shift+Insert"}));
  pause(0.5);
  xdo({"key", "Escape"});
  xdo({"key", "Escape"});
  xdo({"key", "Escape"});
  ASSERT_TRUE(wait_window_gone("Import CSV", p.pid()));
  // The grid's own type-ahead find is there once the find bar was closed.
  ASSERT_TRUE(send_key(w.win, "ctrl+f"));
  ASSERT_TRUE(keys(w.win, {"Escape"}));
  ASSERT_TRUE(type("P"));
  pause(0.3);
  ASSERT_TRUE(xdo({"key", "ctrl+v"}));
  pause(0.5);
  xdo({"key", "Escape"});
  ASSERT_TRUE(send_key(w.win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(p.error_output().find("WARNING"), std::string::npos) << p.error_output();
}

// productgrid sorted by a column title: the sort reorders the grid's rows,
// and an edit, a removal, a new row and the saves after it change the rows
// the user sees and no other.
TEST(GuiProductgridSorted, EditsAfterASortChangeTheRowsShown) {
  ScratchSchema s;
  s.db().exec("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)");
  s.db().exec("INSERT INTO test VALUES (1, 'Ink', 3, 0), (2, 'Pen', 5, 1), (3, 'Pad', 1, 0)");
  s.db().exec("CREATE TABLE products(product CHAR(50))");
  s.db().exec("INSERT INTO products VALUES ('Ink'), ('Pen'), ('Pad')");
  Program p("productgrid", args_of(s));
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  std::string dialog = open_data_source(win, p.pid());
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  ASSERT_TRUE(wait_window_redrawn(win, "", "the loaded grid"));
  const char *const all = "SELECT id, product, price, flag FROM test ORDER BY id";
  auto save = [&] {
    size_t from = p.output().size();
    return send_key(win, "ctrl+s") && wait_output_after(p, from, "\n#\t Records saved\n");
  };
  auto edit = [&](int column, int row, const std::string &text) {
    return click_cell(win, column, row) && keys(win, {"Return"}) && type(text) &&
           keys(win, {"Return"});
  };
  // Price upwards: Pad 1, Ink 3, Pen 5. The first row shown is Pad's.
  ASSERT_TRUE(click_title(win, 2));
  ASSERT_TRUE(edit(2, 0, "9"));
  ASSERT_TRUE(save()) << p.output();
  EXPECT_EQ(table_rows(s.db(), all),
            (std::vector<TextRow>{
                {"1", "Ink", "3", "0"}, {"2", "Pen", "5", "1"}, {"3", "Pad", "9", "0"}}));
  // Pad moved to the end (9): Ink, Pen, Pad. Ink's number becomes 7, then
  // Pen (the second row shown) is removed and a row added.
  ASSERT_TRUE(edit(0, 0, "7"));
  ASSERT_TRUE(click_cell(win, 1, 1));
  ASSERT_TRUE(keys(win, {"Delete"}));
  ASSERT_TRUE(keys(win, {"Insert", "Escape"}));
  ASSERT_TRUE(save()) << p.output();
  EXPECT_EQ(table_rows(s.db(), all), (std::vector<TextRow>{{"2", "Description here", "50", "0"},
                                                           {"3", "Pad", "9", "0"},
                                                           {"7", "Ink", "3", "0"}}));
  screenshot("productgrid-sorted-edited");
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
}
