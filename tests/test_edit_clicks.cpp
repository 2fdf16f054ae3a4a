// A click with the mouse while a cell is being edited, in the real
// programs: on a button ("Save", "Add item", "Remove item"), on an item
// of the Edit menu or on a column title; a menu opened by its key; another
// window activated. The click first ends the edit as Return does (the text
// typed so far becomes the cell's, shoplist-live writes it through), then
// the button or the menu item acts; the table is checked afterwards.
#include "console.h"
#include "desktop.h"
#include "fixture.h"
#include "statements.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <sstream>

using namespace gridora_test;

namespace {

// The mapped windows at the top of the display (a menu that pops up is
// one of them), by id.
std::set<std::string> shown_top_windows() {
  std::set<std::string> out;
  std::istringstream children(shell_output("xwininfo -root -children"));
  static const std::regex child("^\\s+(0x[0-9a-f]+) ");
  std::string line;
  std::smatch m;
  while (std::getline(children, line))
    if (std::regex_search(line, m, child) &&
        shell_output("xwininfo -id " + m[1].str()).find("Map State: IsViewable") !=
            std::string::npos)
      out.insert(m[1].str());
  return out;
}

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

bool window_box(const std::string &win, Box &b) {
  std::string out = shell_output("xwininfo -id " + win);
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("Absolute upper-left X:\\s+(-?\\d+)")))
    return false;
  b.x = std::stoi(m[1]);
  if (!std::regex_search(out, m, std::regex("Absolute upper-left Y:\\s+(-?\\d+)")))
    return false;
  b.y = std::stoi(m[1]);
  return window_size(win, &b.width, &b.height);
}

// The Edit menu of querygrid's window `win`: its items New, Open, Save,
// Delete, a separator and Quit.
const char *const kEditItems[] = {"New", "Open", "Save", "Delete", "", "Quit"};

// Opens the Edit menu by a click on its title, the first of the menu bar
// at the window's top left, and chooses `item` by a click on it. The menu
// is the window that the click showed; its items are found from its
// height (five items and the separator, which is at most as high as an
// item: the middle of an item is taken, within half an item either way).
bool choose_edit_item(const std::string &win, const std::string &item) {
  int n = -1;
  for (int i = 0; i < int(G_N_ELEMENTS(kEditItems)); i++)
    if (item == kEditItems[i])
      n = i;
  if (n < 0 || n == 4)
    return false;
  std::set<std::string> before = shown_top_windows();
  if (!click_at(win, 15, 12))
    return false;
  std::string menu;
  Box box;
  bool shown = wait_for("the Edit menu", [&] {
    for (const std::string &w : shown_top_windows())
      if (!before.count(w) && window_box(w, box) && box.height > 40)
        menu = w;
    return !menu.empty();
  });
  if (!shown)
    return false;
  // Items of height h and a separator of s <= h: the middle of item n
  // (n < 4) lies at (n + 0.5) h, of Quit at 4 h + s + 0.5 h.
  double items = n < 4 ? n + 0.5 : 5.5;
  double y_small = items * box.height / 5.0 - (n < 4 ? 0 : 0.5 * box.height / 5.0);
  double y_large = items * box.height / 6.0;
  int y = int((y_small + y_large) / 2);
  return xdo({"mousemove", std::to_string(box.x + box.width / 2), std::to_string(box.y + y)}) &&
         xdo({"click", "1"});
}

// A new row (Edit > New, or "Add item"), whose first typed cell is being
// edited; `typed` typed into it; then a click on the button `target`, or
// Edit > `target` chosen with the mouse.
struct ClickCase {
  const char *name;
  const char *program;
  std::vector<std::string> tables;
  const char *title;
  // The button row, or null: querygrid's menus (its grid loaded first).
  const std::vector<std::string> *buttons;
  const char *typed;
  const char *target;
  // The console after the start, and the table afterwards.
  std::string console;
  const char *query;
  const char *rows;
  // Instead of the click: a click on the title of view column
  // `title_column` when it is one, then `keys` pressed one after another
  // (xdotool's names, separated by blanks).
  int title_column = -1;
  const char *keys = nullptr;
  // Instead of the click: another program's window is activated (the
  // window loses the keyboard), then `keys` are pressed in this one.
  bool other_window = false;
};

// The tables each program starts on.
const std::vector<std::string> kQuerygridTables = {
    "CREATE TABLE test(products CHAR(50), no INT PRIMARY KEY, price INT, flag BOOL)",
    "INSERT INTO test VALUES ('Pen', 1, 5, 1), ('Ink', 2, 3, 0)",
    "CREATE TABLE products(product CHAR(50) PRIMARY KEY)",
    "INSERT INTO products VALUES ('Ink'), ('Pen')"};
const std::vector<std::string> kProductTables = {
    "CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)",
    "INSERT INTO test VALUES (1, 'Ink', 3, 0), (2, 'Pen', 5, 1)",
    "CREATE TABLE products(product CHAR(50))", "INSERT INTO products VALUES ('Ink'), ('Pen')"};
const std::vector<std::string> kShoplistTables = {
    "CREATE TABLE test(id INT, produs CHAR(50), yummy INT)",
    "INSERT INTO test VALUES (1, 'Milk', 30), (2, 'Tea', 40)"};

std::string sl_insert(int id) {
  return insert_statement(id, "Description here", 50) + "#\t New row created!\n";
}

const std::vector<ClickCase> &cases() {
  static const std::vector<ClickCase> all = {
      {"productgrid-lite, Save", "productgrid-lite", kProductTables, "Gridora", &kProductButtons,
       "7", "Save", "\n#\t Records saved\n", "SELECT id, product, price FROM test ORDER BY id",
       "1|Ink|3|\n2|Pen|5|\n7|Description here|50|\n"},
      {"shoplist-live, Add item", "shoplist-live", kShoplistTables, "Shopping list",
       &kShoplistButtons, "Bread", "Add item",
       sl_insert(3) + update_product_statement("Bread", 3) + "#\t Row was updated!\n" +
           sl_insert(4),
       "SELECT id, produs, yummy FROM test ORDER BY id",
       "1|Milk|30|\n2|Tea|40|\n3|Bread|50|\n4|Description here|50|\n"},
      {"shoplist-live, Remove item", "shoplist-live", kShoplistTables, "Shopping list",
       &kShoplistButtons, "Bread", "Remove item",
       sl_insert(3) + update_product_statement("Bread", 3) + "#\t Row was updated!\n" +
           delete_statement(3) + "#\t Row was deleted!\n",
       "SELECT id, produs, yummy FROM test ORDER BY id", "1|Milk|30|\n2|Tea|40|\n"},
      {"querygrid, Edit > Save", "querygrid", kQuerygridTables, "Gridora", nullptr, "Glue", "Save",
       "INSERT INTO test(products, no, price, flag) VALUES ('Pen',1,5,1)\n"
       "INSERT INTO test(products, no, price, flag) VALUES ('Ink',2,3,0)\n"
       "INSERT INTO test(products, no, price, flag) VALUES ('Glue',0,0,0)\n"
       "\n#\t Records saved\n",
       "SELECT products, no, price, flag FROM test ORDER BY no",
       "Glue|0|0|0|\nPen|1|5|1|\nInk|2|3|0|\n"},
      {"querygrid, Alt+E S", "querygrid", kQuerygridTables, "Gridora", nullptr, "Glue", "Save",
       "INSERT INTO test(products, no, price, flag) VALUES ('Pen',1,5,1)\n"
       "INSERT INTO test(products, no, price, flag) VALUES ('Ink',2,3,0)\n"
       "INSERT INTO test(products, no, price, flag) VALUES ('Glue',0,0,0)\n"
       "\n#\t Records saved\n",
       "SELECT products, no, price, flag FROM test ORDER BY no",
       "Glue|0|0|0|\nPen|1|5|1|\nInk|2|3|0|\n", -1, "alt+e s"},
      {"querygrid, a title, Ctrl+S", "querygrid", kQuerygridTables, "Gridora", nullptr, "Glue", "",
       // The save writes the rows in the grid's order, sorted by price.
       "INSERT INTO test(products, no, price, flag) VALUES ('Glue',0,0,0)\n"
       "INSERT INTO test(products, no, price, flag) VALUES ('Ink',2,3,0)\n"
       "INSERT INTO test(products, no, price, flag) VALUES ('Pen',1,5,1)\n"
       "\n#\t Records saved\n",
       "SELECT products, no, price, flag FROM test ORDER BY no",
       "Glue|0|0|0|\nPen|1|5|1|\nInk|2|3|0|\n", 2, "ctrl+s"},
      {"productgrid-lite, a title, Ctrl+S", "productgrid-lite", kProductTables, "Gridora",
       &kProductButtons, "7", "", "\n#\t Records saved\n",
       "SELECT id, product, price FROM test ORDER BY id",
       "1|Ink|3|\n2|Pen|5|\n7|Description here|50|\n", 2, "ctrl+s"},
      {"productgrid-lite, another window, Ctrl+S", "productgrid-lite", kProductTables, "Gridora",
       &kProductButtons, "7", "", "\n#\t Records saved\n",
       "SELECT id, product, price FROM test ORDER BY id",
       "1|Ink|3|\n2|Pen|5|\n7|Description here|50|\n", -1, "ctrl+s", true},
      {"shoplist-live, another window", "shoplist-live", kShoplistTables, "Shopping list",
       &kShoplistButtons, "Bread", "",
       sl_insert(3) + update_product_statement("Bread", 3) + "#\t Row was updated!\n",
       "SELECT id, produs, yummy FROM test ORDER BY id", "1|Milk|30|\n2|Tea|40|\n3|Bread|50|\n", -1,
       "", true},
  };
  return all;
}

std::string table(Db &db, const char *query) {
  std::string text;
  for (const Row &r : db.rows(query)) {
    for (const Cell &c : r)
      text += c.value_or("NULL") + "|";
    text += "\n";
  }
  return text;
}

// A case is named by its program and what is clicked.
void PrintTo(const ClickCase &c, std::ostream *os) {
  *os << c.name;
}

class GuiClickWhileEditing : public testing::TestWithParam<ClickCase> {};

} // namespace

TEST_P(GuiClickWhileEditing, EndsTheEditThenActs) {
  const ClickCase &c = GetParam();
  ScratchSchema s;
  for (const std::string &statement : c.tables)
    s.db().exec(statement);
  ConnParams p = s.params();
  Program prog(c.program, {p.url, p.user, p.pass, p.database});
  UserWindow w(prog, c.title, c.buttons ? *c.buttons : std::vector<std::string>());
  ASSERT_TRUE(w.found()) << prog.output();
  if (!c.buttons) {
    ASSERT_TRUE(w.load()) << prog.output();
  }
  ASSERT_TRUE(wait_window_redrawn(w.win, "", "the loaded grid")) << prog.output();
  const size_t start = prog.output().size();
  std::string before = window_pixels(w.win);
  ASSERT_TRUE(w.add_row());
  ASSERT_TRUE(wait_window_redrawn(w.win, before, "the new row")) << prog.output();
  before = window_pixels(w.win);
  ASSERT_TRUE(xdo({"type", "--delay", "5", c.typed}));
  ASSERT_TRUE(wait_window_redrawn(w.win, before, "the typed text")) << prog.output();
  screenshot(std::string(c.program) + "-typed");
  std::unique_ptr<Program> other;
  if (c.other_window) {
    other.reset(new Program("shoplist-first", {}));
    std::string o = find_window("Shopping list", 30, other->pid());
    ASSERT_FALSE(o.empty()) << other->output();
    ASSERT_TRUE(xdo({"windowactivate", "--sync", o}));
    ASSERT_TRUE(xdo({"windowactivate", "--sync", w.win}));
  }
  if (c.title_column >= 0) {
    ASSERT_TRUE(click_title(w.win, c.title_column));
  }
  if (c.keys) {
    std::istringstream keys(c.keys);
    std::string key;
    while (keys >> key)
      ASSERT_TRUE(xdo({"key", key}));
  } else if (c.buttons) {
    ASSERT_TRUE(press_row_button(w.win, *c.buttons, c.target));
  } else {
    ASSERT_TRUE(choose_edit_item(w.win, c.target));
  }
  ASSERT_TRUE(wait_until([&] { return prog.output().size() >= start + c.console.size(); }) &&
              wait_until([&] { return table(s.db(), c.query) == c.rows; }, 5))
      << prog.output().substr(start) << "\ntable:\n"
      << table(s.db(), c.query);
  EXPECT_EQ(prog.output().substr(start), c.console);
  EXPECT_EQ(table(s.db(), c.query), c.rows);
  ASSERT_TRUE(w.close());
  // Nothing is left unsaved: the window closes without a question.
  EXPECT_EQ(prog.wait_exit(), 0) << prog.output();
}

INSTANTIATE_TEST_SUITE_P(Cases, GuiClickWhileEditing, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<ClickCase> &i) {
                           std::string n;
                           for (const char *t = i.param.name; *t; t++)
                             if (g_ascii_isalnum(*t))
                               n += *t;
                           return n;
                         });
