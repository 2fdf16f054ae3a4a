// The grid's tools in the real querygrid and productgrid-lite, used as a
// user uses them: the find bar, the filter and a save under it, the context
// menu opened with the Menu key, Copy All Rows and Export as CSV read back.
#include "test_qg_support.h"

#include "clipboard.h"
#include "desktop.h"
#include "ui/grid_export.h"

#include <fstream>
#include <memory>
#include <sstream>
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
  explicit LoadedQuerygrid(ScratchSchema &s) : p("querygrid", args_of(s)), w(p, "Gridora") {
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
