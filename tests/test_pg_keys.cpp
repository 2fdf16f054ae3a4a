// The keys of the five programs with buttons, as a user presses them in
// the real programs: Insert, Delete, Ctrl+S, Ctrl+Q and Ctrl+W; and Ctrl+S
// while a cell is being edited.
#include "test_pg_support.h"

#include "clipboard.h"
#include "desktop.h"

#include <gtest/gtest.h>

using namespace gridora_test;
using namespace pg_test;

namespace {

struct KeyCase {
  const char *program;
  bool args;    // whether it takes the connection parameters
  bool product; // a product editor (else a shopping list)
  bool saves;   // Ctrl+S writes table test
  bool writes;  // every change is written at once (shoplist-live)
  const char *close;
};

const KeyCase kKeyCases[] = {
    {"productgrid-lite", true, true, true, false, "ctrl+w"},
    {"pricegrid", true, true, true, false, "ctrl+q"},
    {"shoplist-seed", true, false, false, false, "ctrl+w"},
    {"shoplist-first", false, false, false, false, "ctrl+q"},
    {"shoplist-live", true, false, false, true, "ctrl+w"},
};

std::vector<std::string> args_of(const ScratchSchema &s) {
  ConnParams p = s.params();
  return {p.url, p.user, p.pass, p.database};
}

// What table test of `db` holds, one text per row in id order.
std::vector<std::string> rows_of(Db &db, const char *query) {
  std::vector<std::string> out;
  for (const Row &r : db.rows(query)) {
    std::string line;
    for (size_t i = 0; i < r.size(); i++)
      line += (i ? "|" : "") + (r[i] ? *r[i] : std::string("NULL"));
    out.push_back(line);
  }
  return out;
}

const char *const kProductRows = "SELECT id, product, price FROM test ORDER BY id, product";
const char *const kShoplistRows = "SELECT id, produs, yummy FROM test ORDER BY id, produs";

using SerialButtonKeys = testing::Test;

} // namespace

// Each program: a click selects the first row; Insert adds an item (whose
// first typed cell is being edited, left with Escape), Delete removes the
// selected one (the new one), Insert adds again; Ctrl+S saves where the
// program saves; the close key ends the program.
TEST(SerialButtonKeys, InsertDeleteSaveAndClose) {
  for (const KeyCase &c : kKeyCases) {
    SCOPED_TRACE(c.program);
    ScratchSchema s;
    Db &db = s.db();
    if (c.product) {
      create_sample_tables(db);
      // pricegrid shows no sold flag: over a table without one its save
      // has nothing to ask.
      if (std::string(c.program) == "pricegrid")
        db.exec("ALTER TABLE test DROP COLUMN flag");
    } else if (c.writes) {
      db.exec("CREATE TABLE test(id INT, produs CHAR(50), yummy INT)");
      db.exec("INSERT INTO test VALUES (1, 'Milk', 40), (2, 'Tea', 60)");
    }
    Program p(c.program, c.args ? args_of(s) : std::vector<std::string>{});
    const char *title = c.product ? "Gridora" : "Shopping list";
    std::string win = find_window(title, 30, p.pid());
    ASSERT_FALSE(win.empty()) << p.output();
    ASSERT_TRUE(wait_window_redrawn(win, "", "the loaded grid"));
    const std::string start = p.output();
    std::string before = window_pixels(win);
    // The first row's Price or Yummy cell: a click selects the row, no
    // editing.
    ASSERT_TRUE(click_cell(win, 2, 0));
    ASSERT_TRUE(send_key(win, "Insert"));
    if (c.product) {
      ASSERT_TRUE(wait_until([&] { return window_title(win) == "*Gridora"; })) << c.program;
    }
    if (c.writes) {
      ASSERT_TRUE(p.wait_output("#\t New row created!\n")) << p.output();
    }
    ASSERT_TRUE(wait_window_redrawn(win, before, "the added row"));
    before = window_pixels(win);
    // Escape ends the new row's edit: the entry goes.
    xdo({"key", "Escape"});
    ASSERT_TRUE(wait_window_redrawn(win, before, "the edit ended"));
    before = window_pixels(win);
    ASSERT_TRUE(send_key(win, "Delete"));
    if (c.writes) {
      ASSERT_TRUE(p.wait_output("#\t Row was deleted!\n")) << p.output();
    }
    ASSERT_TRUE(wait_window_redrawn(win, before, "the removed row"));
    before = window_pixels(win);
    ASSERT_TRUE(send_key(win, "Insert"));
    ASSERT_TRUE(wait_window_redrawn(win, before, "the row added again"));
    before = window_pixels(win);
    xdo({"key", "Escape"});
    ASSERT_TRUE(wait_window_redrawn(win, before, "the second edit ended"));
    ASSERT_TRUE(send_key(win, "ctrl+s"));
    if (c.saves) {
      ASSERT_TRUE(p.wait_output("\n#\t Records saved\n")) << p.output();
      EXPECT_TRUE(wait_until([&] { return window_title(win) == "Gridora"; }));
      // The two sample rows and the one added item, numbered by the counter.
      EXPECT_EQ(rows_of(db, kProductRows),
                (std::vector<std::string>{"1|Ink|3", "2|Description here|50", "2|Pen|5"}));
    }
    ASSERT_TRUE(send_key(win, c.close));
    EXPECT_EQ(p.wait_exit(), 0) << p.output();
    if (c.writes) {
      EXPECT_EQ(p.output(), start +
                                "INSERT INTO test(id, produs, yummy) VALUES (3, 'Description here' "
                                ",50)#\t New row created!\n"
                                "DELETE FROM test WHERE id=3#\t Row was deleted!\n"
                                "INSERT INTO test(id, produs, yummy) VALUES (3, 'Description here' "
                                ",50)#\t New row created!\n");
      EXPECT_EQ(rows_of(db, kShoplistRows),
                (std::vector<std::string>{"1|Milk|40", "2|Tea|60", "3|Description here|50"}));
    } else if (!c.saves) {
      // The programs that edit in memory print nothing after their load.
      EXPECT_EQ(p.output(), start);
    } else {
      EXPECT_EQ(p.output(), start + "\n#\t Records saved\n");
    }
  }
}

// Ctrl+S while a Price is being typed: the text typed so far is the cell's
// before the save runs, as Return would have made it.
TEST(GuiButtonKeysWhileEditing, CtrlSKeepsTheTypedText) {
  ScratchSchema s;
  create_sample_tables(s.db());
  Program p("productgrid-lite", args_of(s));
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  ASSERT_TRUE(wait_window_redrawn(win, "", "the loaded grid"));
  // The Price of the first row (Ink): the click puts the cursor there,
  // Return starts editing it.
  ASSERT_TRUE(click_cell(win, 2, 0));
  xdo({"key", "Return"});
  xdo({"type", "--delay", "5", "42"});
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n")) << p.output();
  EXPECT_EQ(rows_of(s.db(), kProductRows), (std::vector<std::string>{"1|Ink|42", "2|Pen|5"}));
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0) << p.output();
}

// Undo and redo in productgrid-lite: an added item and a removed row are
// taken back, with the row counter, to the rows as loaded (no "*"), and
// made again; the save writes what the grid then shows.
TEST(GuiButtonKeysUndo, AddRemoveUndoRedoThenSave) {
  ScratchSchema s;
  create_sample_tables(s.db());
  Program p("productgrid-lite", args_of(s));
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  ASSERT_TRUE(wait_window_redrawn(win, "", "the loaded grid"));
  auto title_is = [&](const std::string &t) {
    return wait_until([&] { return window_title(win) == t; });
  };
  // Ink's price: the click selects the row, no edit starts.
  ASSERT_TRUE(click_cell(win, 2, 0));
  ASSERT_TRUE(send_key(win, "Delete")); // Ink goes
  ASSERT_TRUE(title_is("*Gridora"));
  std::string before = window_pixels(win);
  ASSERT_TRUE(send_key(win, "Insert")); // item 1: the counter went back to 1
  ASSERT_TRUE(wait_window_redrawn(win, before, "the added item"));
  before = window_pixels(win);
  xdo({"key", "Escape"});
  ASSERT_TRUE(wait_window_redrawn(win, before, "the edit ended"));
  ASSERT_TRUE(send_key(win, "ctrl+z"));
  ASSERT_TRUE(send_key(win, "ctrl+z"));
  ASSERT_TRUE(title_is("Gridora"));
  ASSERT_TRUE(send_key(win, "ctrl+y")); // Ink goes again
  ASSERT_TRUE(title_is("*Gridora"));
  ASSERT_TRUE(send_key(win, "ctrl+shift+z")); // the item comes again, as number 1
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n")) << p.output();
  EXPECT_EQ(rows_of(s.db(), kProductRows),
            (std::vector<std::string>{"1|Description here|50", "2|Pen|5"}));
  ASSERT_TRUE(title_is("Gridora"));
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0) << p.output();
}

// Ctrl+C copies the cursor cell as the grid shows it, Ctrl+Shift+C the
// selected row as tab-separated fields in the grid's column order (a check
// box as 1 or 0, an SQL NULL as an empty text); the clipboard is read from
// this process.
TEST(GuiButtonKeysClipboard, CopyACellAndARow) {
  const struct {
    const char *program;
    const char *table; // test's rows
    int column;        // a cell of the first row: a click selects it, no edit
    const char *cell, *row;
  } cases[] = {
      {"productgrid-lite", "(2, 'Pen', 5, 1), (1, 'Ink', 3, 0)", 2, "3", "1\tInk\t3\t0"},
      {"productgrid-lite", "(1, 'Ink', NULL, 1)", 0, "1", "1\tInk\t\t1"},
      {"shoplist-live", "(NULL, 'Milk', 40), (2, 'Tea', 60)", 2, "40", "\tMilk\t40"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.program) + " over " + c.table);
    ScratchSchema s;
    const bool product = std::string(c.program) == "productgrid-lite";
    if (product) {
      create_sample_tables(s.db());
      s.db().exec("DELETE FROM test");
    } else {
      s.db().exec("CREATE TABLE test(id INT, produs CHAR(50), yummy INT)");
    }
    s.db().exec(std::string("INSERT INTO test VALUES ") + c.table);
    Program p(c.program, args_of(s));
    std::string win = find_window(product ? "Gridora" : "Shopping list", 30, p.pid());
    ASSERT_FALSE(win.empty()) << p.output();
    ASSERT_TRUE(wait_window_redrawn(win, "", "the loaded grid"));
    ASSERT_TRUE(click_cell(win, c.column, 0));
    ASSERT_TRUE(send_key(win, "ctrl+c"));
    EXPECT_TRUE(clipboard_shows(c.cell));
    ASSERT_TRUE(send_key(win, "ctrl+shift+c"));
    EXPECT_TRUE(clipboard_shows(c.row));
    ASSERT_TRUE(send_key(win, "ctrl+w"));
    EXPECT_EQ(p.wait_exit(), 0) << p.output();
  }
}
