// The grid keeps the keyboard, in the real programs driven by keys only:
// for each program and each kind of cell (a text, a drop-down with and
// without an entry, a number, a check box), an edit ended as a user ends
// it (Return, Escape, a click elsewhere, a choice from the list), then the
// grid's keys at once, with no click first: Ctrl+C (the clipboard read),
// an arrow, the tools' Ctrl+F, F3, Shift+F3 and Menu, F2, Ctrl+Z, Delete;
// after every way of loading (the start, Edit > Open and Yes, a load after
// the unsaved-changes question, Reload after "Rows changed by both"); and
// the type-ahead find, whose popup gives the keys back as it closes.
#include "clipboard.h"
#include "console.h"
#include "desktop.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace gridora_test;

// Presses the keys (xdotool's names, separated by blanks) in the window
// that has the keyboard; the tests of long texts use it too.
bool press(const std::string &keys) {
  std::istringstream in(keys);
  std::string key;
  while (in >> key)
    if (!xdo({"key", key}))
      return false;
  return true;
}

namespace {

enum Kind { TEXT, LIST_WITH_ENTRY, LIST, NUMBER, CHECK_BOX, READ_ONLY };

// One column of a program's grid as it starts: its kind, and what Ctrl+C
// copies from each row.
struct Column {
  Kind kind;
  std::vector<std::string> rows;
};

struct ProgramCase {
  const char *program;
  bool args;         // takes the connection parameters
  const char *title; // of its main window
  const std::vector<std::string> *buttons;
  std::vector<std::string> tables;
  std::vector<Column> columns;
  bool undo; // has Ctrl+Z
  // A letter that two cells or more hold, none of them at its start in
  // the type-ahead's column (so that only the find bar finds it).
  const char *find;
  // The column the type-ahead searches: the first of text.
  size_t type_ahead;
};

const std::vector<std::string> kQuerygridTables = {
    "CREATE TABLE test(products CHAR(50), no INT PRIMARY KEY, price INT, flag BOOL)",
    "INSERT INTO test VALUES ('Pen', 1, 5, 1), ('Ink', 2, 3, 0), ('Cup', 3, 8, 1)",
    "CREATE TABLE products(product CHAR(50) PRIMARY KEY)",
    "INSERT INTO products VALUES ('Cup'), ('Ink'), ('Pen')"};
const std::vector<std::string> kProductTables = {
    "CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)",
    "INSERT INTO test VALUES (1, 'Ink', 3, 0), (2, 'Pen', 5, 1), (3, 'Cup', 8, 1)",
    "CREATE TABLE products(product CHAR(50))",
    "INSERT INTO products VALUES ('Cup'), ('Ink'), ('Pen')"};
const std::vector<std::string> kPriceTables = {
    "CREATE TABLE test(id INT, product CHAR(50), price INT)",
    "INSERT INTO test VALUES (1, 'Ink', 3), (2, 'Pen', 5), (3, 'Cup', 8)"};
const std::vector<std::string> kShoplistTables = {
    "CREATE TABLE test(id INT, produs CHAR(50), yummy INT)",
    "INSERT INTO test VALUES (1, 'Milk', 30), (2, 'Tea', 40), (3, 'Jam', 50)"};

const std::vector<Column> kProductColumns = {{NUMBER, {"1", "2", "3"}},
                                             {LIST, {"Ink", "Pen", "Cup"}},
                                             {NUMBER, {"3", "5", "8"}},
                                             {CHECK_BOX, {"0", "1", "1"}}};
const std::vector<Column> kSeededColumns = {
    {LIST, {"1", "2", "3", "4"}},
    {TEXT, {"dasdfsdfa", "asdcSACASVC", "dfASFavadv", "asdfAFASFSAF"}},
    {READ_ONLY, {"20", "30", "10", "60"}}};

const std::vector<ProgramCase> &programs() {
  static const std::vector<ProgramCase> all = {
      {"querygrid",
       true,
       "Gridora",
       nullptr,
       kQuerygridTables,
       {{LIST_WITH_ENTRY, {"Pen", "Ink", "Cup"}},
        {NUMBER, {"1", "2", "3"}},
        {NUMBER, {"5", "3", "8"}},
        {CHECK_BOX, {"1", "0", "1"}}},
       true,
       "n",
       0},
      {"productgrid", true, "Gridora", nullptr, kProductTables, kProductColumns, true, "n", 1},
      {"productgrid-lite", true, "Gridora", &kProductButtons, kProductTables, kProductColumns, true,
       "n", 1},
      {"pricegrid",
       true,
       "Gridora",
       &kProductButtons,
       kPriceTables,
       {{LIST, {"1", "2", "3"}}, {TEXT, {"Ink", "Pen", "Cup"}}, {NUMBER, {"3", "5", "8"}}},
       true,
       "n",
       1},
      {"shoplist-first",
       false,
       "Shopping list",
       &kShoplistButtons,
       {},
       kSeededColumns,
       false,
       "s",
       1},
      {"shoplist-seed",
       true,
       "Shopping list",
       &kShoplistButtons,
       {},
       kSeededColumns,
       false,
       "s",
       1},
      {"shoplist-live",
       true,
       "Shopping list",
       &kShoplistButtons,
       kShoplistTables,
       {{LIST, {"1", "2", "3"}}, {TEXT, {"Milk", "Tea", "Jam"}}, {READ_ONLY, {"30", "40", "50"}}},
       false,
       "a",
       1},
  };
  return all;
}

// `keys`, then Ctrl+C: the clipboard then holds `text`. The clipboard
// holds a text of the test's own before, so that nothing copied earlier
// passes for it.
bool copies(const std::string &keys, const std::string &text) {
  offer_clipboard_text("(not copied)");
  if (!press(keys + " ctrl+c"))
    return false;
  return clipboard_shows(text);
}

// The cursor to row 0, column 0 from anywhere: Ctrl+Home goes to the first
// row in the cursor's column; Shift+Tab back to the first cell starts and
// ends edits there without changing anything; Escape ends the last one.
// Leaves the cursor on row 0 in column 0, no cell edited.
bool to_first_cell(const ProgramCase &c) {
  if (!press("ctrl+Home"))
    return false;
  for (size_t i = 0; i < c.columns.size(); i++)
    if (!press("shift+Tab"))
      return false;
  return press("Escape");
}

// A cell of the grid: its row and (shown) column.
struct CellAt {
  size_t row, col;
};

const std::string &text_at(const ProgramCase &c, CellAt at) {
  return c.columns[at.col].rows[at.row];
}

std::string lower(const std::string &s) {
  gchar *l = g_ascii_strdown(s.c_str(), -1);
  std::string r = l;
  g_free(l);
  return r;
}

// The cell the find bar goes to for `text` from the cursor `from`: the
// first that shows it, whatever the case, at or after the cursor (`step`
// 0, as the bar finds while it is typed into), after it (1, F3) or before
// it (-1, Shift+F3), going through the grid row by row, each row left to
// right, and round; a check box never matches.
CellAt find_from(const ProgramCase &c, CellAt from, const std::string &text, int step) {
  const size_t columns = c.columns.size(), rows = c.columns[0].rows.size();
  const long cells = long(columns * rows), start = long(from.row * columns + from.col);
  for (long k = 0; k < cells; k++) {
    long i = step == 0 ? start + k : step > 0 ? start + 1 + k : start - 1 - k;
    i = (i % cells + cells) % cells;
    CellAt at = {size_t(i) / columns, size_t(i) % columns};
    if (c.columns[at.col].kind != CHECK_BOX &&
        lower(text_at(c, at)).find(lower(text)) != std::string::npos)
      return at;
  }
  return from;
}

// The grid tools' keys, each pressed at the cursor `cursor`, which then
// is where the key leaves it.
enum ToolAction { FIND, NEXT, PREVIOUS, MENU };
struct ToolKey {
  const char *name;
  const char *keys;
  ToolAction action;
};
const std::vector<ToolKey> kToolKeys = {
    // The bar opens with the keyboard: the letter goes into it, and the
    // cursor to the first cell showing it; Escape closes the bar.
    {"Ctrl+F, a letter, Escape", "ctrl+f", FIND},
    {"F3", "F3", NEXT},
    {"Shift+F3", "shift+F3", PREVIOUS},
    // The context menu opens over the grid; Escape closes it.
    {"Menu, Escape", "Menu", MENU},
};

bool use_tool_key(const ProgramCase &c, pid_t pid, const ToolKey &t, CellAt &cursor) {
  if (!press(t.keys))
    return false;
  switch (t.action) {
  case FIND:
    cursor = find_from(c, cursor, c.find, 0);
    return xdo({"type", "--delay", "5", c.find}) && press("Escape");
  case NEXT:
  case PREVIOUS:
    cursor = find_from(c, cursor, c.find, t.action == NEXT ? 1 : -1);
    return true;
  case MENU:
    return wait_for(
               "the context menu", [&] { return visible_windows(pid) >= 2; }, 5) &&
           press("Escape") &&
           wait_for(
               "the context menu closed", [&] { return visible_windows(pid) == 1; }, 5);
  }
  return false;
}

// How an edit ends, and the keys that end it from its start (F2 or Tab).
struct Ending {
  const char *name;
  const char *keys; // "" : a click on row 2, column 0
  std::vector<Kind> kinds;
};

const std::vector<Ending> kEndings = {
    {"Return", "Return", {TEXT, NUMBER, LIST_WITH_ENTRY}},
    {"Escape", "Escape", {TEXT, NUMBER, LIST_WITH_ENTRY, LIST}},
    // The list opened by its key, then closed by Escape: the edit goes on
    // until the second Escape.
    {"list closed, Escape", "alt+Down Escape Escape", {LIST_WITH_ENTRY, LIST}},
    // Down in a drop-down without an entry shows the next value, Up the
    // one before it again; Return ends the edit.
    {"arrows, Return", "Down Up Return", {LIST}},
    // The list opened, a value chosen in it, as it was: the one it shows
    // highlighted, or (in a drop-down with an entry, whose list shows none)
    // its last, the value of the first row.
    {"a choice from the list", "alt+Down Return", {LIST}},
    {"the last of the list", "alt+Down End Return", {LIST_WITH_ENTRY}},
    {"a click elsewhere", "", {TEXT, NUMBER, LIST_WITH_ENTRY, LIST}},
};

class SerialGridKeyboard : public testing::TestWithParam<ProgramCase> {};

void PrintTo(const ProgramCase &c, std::ostream *os) {
  *os << c.program;
}

// The program started on its tables, its grid loaded as a user loads it.
struct Started {
  ScratchSchema schema;
  std::unique_ptr<Program> program;
  std::unique_ptr<UserWindow> window;
};

void start(const ProgramCase &c, Started &s, const std::map<std::string, std::string> &env = {}) {
  for (const std::string &t : c.tables)
    s.schema.db().exec(t);
  ConnParams p = s.schema.params();
  std::vector<std::string> args;
  if (c.args)
    args = {p.url, p.user, p.pass, p.database};
  s.program.reset(new Program(c.program, args, env));
  s.window.reset(
      new UserWindow(*s.program, c.title, c.buttons ? *c.buttons : std::vector<std::string>()));
  ASSERT_TRUE(s.window->found()) << s.program->output();
  if (!c.buttons) {
    ASSERT_TRUE(s.window->load()) << s.program->output();
  }
  ASSERT_TRUE(wait_window_redrawn(s.window->win, "", "the loaded grid")) << s.program->output();
  ASSERT_TRUE(xdo({"windowactivate", "--sync", s.window->win}));
}

} // namespace

// Loaded, the grid has the keyboard with the cursor on its first row.
TEST_P(SerialGridKeyboard, EveryEditEndLeavesTheKeysToTheGrid) {
  const ProgramCase &c = GetParam();
  Started s;
  ASSERT_NO_FATAL_FAILURE(start(c, s));
  const std::string &win = s.window->win;
  ASSERT_TRUE(copies("", c.columns[0].rows[0])) << "after the load";
  for (size_t col = 0; col < c.columns.size(); col++) {
    const Column &column = c.columns[col];
    for (const Ending &e : kEndings) {
      if (std::find(e.kinds.begin(), e.kinds.end(), column.kind) == e.kinds.end())
        continue;
      SCOPED_TRACE("column " + std::to_string(col) + ", " + e.name);
      ASSERT_TRUE(to_first_cell(c));
      // Tab to the column starts its edit (F2 in the first column).
      std::string keys = col == 0 ? "F2" : "";
      for (size_t i = 0; i < col; i++)
        keys += " Tab";
      ASSERT_TRUE(press(keys));
      int row = 0;
      if (*e.keys) {
        ASSERT_TRUE(press(e.keys));
      } else {
        // The list of a drop-down without an entry is open over the grid:
        // a click on the window's border closes it.
        if (column.kind == LIST) {
          ASSERT_TRUE(click_at(win, 2, 2));
        } else {
          ASSERT_TRUE(click_cell(win, 0, 1));
        }
        row = 1;
      }
      // The click that closed the list (and ended the edit) moved nothing.
      const size_t at_col = *e.keys || column.kind == LIST ? col : 0;
      const Column &at = c.columns[at_col];
      if (column.kind == LIST)
        row = 0;
      // At once: Ctrl+C copies the cursor cell, Down moves to the next row.
      EXPECT_TRUE(copies("", at.rows[row]));
      EXPECT_TRUE(copies("Down", at.rows[row + 1]));
      // The grid tools' keys, and after each the grid's Ctrl+C.
      CellAt cursor = {size_t(row) + 1, at_col};
      for (const ToolKey &t : kToolKeys) {
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(use_tool_key(c, s.program->pid(), t, cursor));
        EXPECT_TRUE(copies("", text_at(c, cursor)));
      }
    }
  }
  // Nothing was changed: the window closes without a question.
  screenshot(std::string(c.program) + "-keyboard");
  ASSERT_TRUE(s.window->close());
  EXPECT_EQ(s.program->wait_exit(), 0) << s.program->output();
}

// The grid's keys, each at once after the one before: Ctrl+End and
// Ctrl+Home select the last and first row; Tab at the last cell stays;
// an edit typed and ended by Return, taken back by Ctrl+Z; Delete, after
// which the row in the removed one's place has the cursor; Insert, whose
// new row's edit Escape ends; and in querygrid and productgrid the loads
// of Edit > Open and Yes, before and after the unsaved-changes question.
TEST_P(SerialGridKeyboard, TheGridKeysWorkOneAfterAnother) {
  const ProgramCase &c = GetParam();
  Started s;
  ASSERT_NO_FATAL_FAILURE(start(c, s));
  const std::string &win = s.window->win;
  const std::vector<std::string> &first = c.columns[0].rows;
  const size_t last = c.columns.size() - 1;
  const size_t end = first.size() - 1;
  EXPECT_TRUE(copies("ctrl+End", first[end]));
  EXPECT_TRUE(copies("ctrl+Home", first[0]));
  // To the last cell of the last row: Tab on from its first column, its
  // edit (if any) ended by Escape; one more Tab stays there.
  std::string tabs = "ctrl+End";
  for (size_t i = 0; i < last; i++)
    tabs += " Tab";
  EXPECT_TRUE(copies(tabs + " Escape", c.columns[last].rows[end]));
  EXPECT_TRUE(copies("Tab Escape", c.columns[last].rows[end]));
  // Shift+Tab goes back along the row, and on to the row above.
  std::string back = "";
  for (size_t i = 0; i < last; i++)
    back += " shift+Tab";
  EXPECT_TRUE(copies(back + " Escape", first[end]));
  EXPECT_TRUE(copies("shift+Tab Escape", c.columns[last].rows[end - 1]));
  ASSERT_TRUE(to_first_cell(c));

  // The first text or number column: typed into, ended by Return.
  size_t typed = 0;
  while (typed < c.columns.size() && c.columns[typed].kind != TEXT &&
         c.columns[typed].kind != NUMBER)
    typed++;
  ASSERT_LT(typed, c.columns.size());
  std::string keys = "ctrl+Home";
  for (size_t i = 0; i < typed; i++)
    keys += " Tab";
  if (typed == 0)
    keys += " F2";
  ASSERT_TRUE(press(keys));
  ASSERT_TRUE(xdo({"type", "--delay", "5", "77"}));
  EXPECT_TRUE(copies("Return", "77"));
  if (c.undo) {
    EXPECT_TRUE(copies("ctrl+z", c.columns[typed].rows[0]));
  } else {
    // Put back as it was, by an edit.
    ASSERT_TRUE(press("F2 ctrl+a"));
    ASSERT_TRUE(xdo({"type", "--delay", "5", c.columns[typed].rows[0]}));
    EXPECT_TRUE(copies("Return", c.columns[typed].rows[0]));
  }
  // Delete: the second row has the cursor in the first's place.
  EXPECT_TRUE(copies("Delete", c.columns[typed].rows[1]));
  if (c.undo) {
    EXPECT_TRUE(copies("ctrl+z ctrl+Home", c.columns[typed].rows[0]));
  }
  // Insert: the new row's first typed cell is edited; Escape ends it, and
  // the row is selected.
  size_t inserted = 0;
  while (c.columns[inserted].kind == LIST)
    inserted++;
  ASSERT_TRUE(press("Insert Escape"));
  EXPECT_TRUE(copies("ctrl+Home", c.columns[inserted].rows[c.undo ? 0 : 1]));
  screenshot(std::string(c.program) + "-grid-keys");
  if (!c.buttons) {
    // Edit > Open and Yes with unsaved edits: the question, Discard, the
    // load; the new grid has the keyboard, on its first row.
    std::string dialog = open_data_source(win, s.program->pid());
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(answer_data_source(dialog, s.program->pid(), "alt+y"));
    ASSERT_TRUE(answer_program_dialog("Unsaved changes", s.program->pid(), "alt+d"));
    EXPECT_TRUE(wait_until([&] { return window_title(win) == "Gridora"; }));
    EXPECT_TRUE(copies("", first[0]));
    EXPECT_TRUE(copies("Down", first[1]));
    // And again without edits: no question.
    ASSERT_TRUE(s.window->load());
    EXPECT_TRUE(copies("", first[0]));
    EXPECT_TRUE(copies("F2 Escape Down", first[1]));
    // Reload after a question: the first row's price edited, and changed
    // by another client too; Save asks "Rows changed by both", Reload,
    // then the unsaved-changes question, Discard. The grid as the table
    // is now has the keyboard, on its first row.
    ASSERT_TRUE(to_first_cell(c));
    ASSERT_TRUE(press("Tab Tab"));
    ASSERT_TRUE(xdo({"type", "--delay", "5", "99"}));
    EXPECT_TRUE(copies("Return", "99"));
    s.schema.db().exec("UPDATE test SET price = 42 WHERE price = " + c.columns[2].rows[0]);
    ASSERT_TRUE(press("ctrl+s"));
    ASSERT_TRUE(answer_program_dialog("Rows changed by both", s.program->pid(), "alt+r"));
    ASSERT_TRUE(answer_program_dialog("Unsaved changes", s.program->pid(), "alt+d"));
    EXPECT_TRUE(wait_until([&] { return window_title(win) == "Gridora"; }));
    EXPECT_TRUE(copies("", first[0]));
    EXPECT_TRUE(copies("Tab Tab Escape", "42"));
    EXPECT_TRUE(copies("Down", c.columns[2].rows[1]));
  }
  if (c.buttons && c.undo) {
    // Undo back to the table as loaded, so that closing asks nothing.
    for (int i = 0; i < 5; i++)
      press("ctrl+z");
  }
  s.program.reset();
}

// Typing in the grid finds by the start of its first text column (the
// toolkit's type-ahead): the cursor goes to the row, Escape closes the
// popup and the grid's keys work at once. The popup's entry pastes as a
// cell's entry does: bytes that are not UTF-8 and a megabyte are refused
// with "Not pasted", no warning (a warning fails the test); Ctrl+F in it
// opens the find bar with what was typed.
TEST_P(SerialGridKeyboard, TypingFindsAndTheGridKeepsItsKeys) {
  const ProgramCase &c = GetParam();
  Started s;
  // The megabyte's paste (the toolkit's lost byte is told apart).
  ASSERT_NO_FATAL_FAILURE(start(c, s, whole_stacks_env()));
  const std::string &win = s.window->win;
  const pid_t pid = s.program->pid();
  const std::vector<std::string> &searched = c.columns[c.type_ahead].rows;
  const size_t last = searched.size() - 1;
  // The shortest start of the last row's value that no other row's value
  // begins with, typed in lower case.
  std::string typed;
  for (size_t n = 1; n <= searched[last].size(); n++) {
    typed = lower(searched[last].substr(0, n));
    bool other = false;
    for (size_t r = 0; r < last; r++)
      other = other || lower(searched[r]).rfind(typed, 0) == 0;
    if (!other)
      break;
  }
  auto popup_open = [&] { return visible_windows(pid) >= 2; };
  auto popup_closed = [&] { return visible_windows(pid) == 1; };
  ASSERT_TRUE(xdo({"type", "--delay", "5", typed}));
  ASSERT_TRUE(wait_for("the type-ahead's popup", popup_open, 5));
  screenshot(std::string(c.program) + "-type-ahead");
  EXPECT_TRUE(copies("Escape", c.columns[0].rows[last]));
  EXPECT_TRUE(wait_for("the popup closed", popup_closed, 5));
  EXPECT_TRUE(copies("Up", c.columns[0].rows[last - 1]));
  // Pastes into the popup's entry, each refused.
  ASSERT_TRUE(xdo({"type", "--delay", "5", typed}));
  ASSERT_TRUE(wait_for("the type-ahead's popup", popup_open, 5));
  for (const std::string &bytes : {std::string("Ca\xff\xfe"), std::string(1 << 20, '8')}) {
    offer_clipboard_bytes("UTF8_STRING", bytes);
    std::string before = window_pixels(win);
    ASSERT_TRUE(press("ctrl+v"));
    EXPECT_TRUE(wait_window_redrawn(win, before, "the refusal of a paste"));
    EXPECT_TRUE(popup_open());
  }
  // Ctrl+F: the find bar, with the letters typed, finds them in the row
  // found; Escape closes it, and Ctrl+C copies that cell.
  ASSERT_TRUE(press("ctrl+f"));
  EXPECT_TRUE(wait_for("the popup closed", popup_closed, 5));
  screenshot(std::string(c.program) + "-type-ahead-to-find-bar");
  CellAt found = find_from(c, {last, 0}, typed, 0);
  EXPECT_EQ(found.row, last);
  EXPECT_TRUE(copies("Escape", text_at(c, found)));
  ASSERT_TRUE(s.window->close());
  EXPECT_EQ(s.program->wait_exit(), 0) << s.program->output();
}

INSTANTIATE_TEST_SUITE_P(Programs, SerialGridKeyboard, testing::ValuesIn(programs()),
                         [](const testing::TestParamInfo<ProgramCase> &i) {
                           std::string n;
                           for (const char *t = i.param.program; *t; t++)
                             if (g_ascii_isalnum(*t))
                               n += *t;
                           return n;
                         });

namespace {

using SerialRefusedLoad = testing::Test;

} // namespace

// A data statement refused after a load removes the grid: no key or click
// that follows finds anything of it (the window kept the removed grid, and
// every key to the window used it). A load then gives a grid with the
// keyboard again.
TEST(SerialRefusedLoad, NothingPointsAtTheRemovedGrid) {
  const ProgramCase &c = programs()[0];
  Started s;
  ASSERT_NO_FATAL_FAILURE(start(c, s));
  const std::string &win = s.window->win;
  const pid_t pid = s.program->pid();
  std::string dialog = open_data_source(win, pid);
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(send_key(dialog, "alt+s") && send_key(dialog, "ctrl+a"));
  ASSERT_TRUE(xdo({"type", "--delay", "5", "Select a From t"}));
  ASSERT_TRUE(answer_data_source(dialog, pid, "alt+y"));
  ASSERT_TRUE(s.program->wait_output("Please insert a valid SQL statement!\n"));
  ASSERT_TRUE(xdo({"windowactivate", "--sync", win}));
  // Every grid key, Escape, Tab, a click where the grid was.
  ASSERT_TRUE(press("ctrl+c F2 Down Tab shift+Tab ctrl+Home ctrl+End ctrl+z ctrl+y ctrl+0 Delete "
                    "Escape ctrl+v ctrl+shift+c"));
  ASSERT_TRUE(click_at(win, 60, 120));
  offer_clipboard_text("(not copied)");
  ASSERT_TRUE(press("ctrl+c"));
  // The window answers, and a load gives it a grid with the keyboard.
  std::string again = open_data_source(win, pid);
  ASSERT_FALSE(again.empty());
  ASSERT_TRUE(send_key(again, "alt+s") && send_key(again, "ctrl+a"));
  ASSERT_TRUE(xdo({"type", "--delay", "5", "SELECT products, no, price, flag FROM test"}));
  ASSERT_TRUE(answer_data_source(again, pid, "alt+y"));
  EXPECT_TRUE(copies("", c.columns[0].rows[0]));
  EXPECT_TRUE(copies("Down", c.columns[0].rows[1]));
  ASSERT_TRUE(s.window->close());
  EXPECT_EQ(s.program->wait_exit(), 0) << s.program->output();
}
