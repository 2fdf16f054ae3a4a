// The three programs as a user runs them, under the test display.
#include "test_pg_support.h"

#include "desktop.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace gridora_test;
using namespace pg_test;

namespace {

std::vector<std::string> args_for(const ScratchSchema &s) {
  ConnParams p = s.params();
  return {p.url, p.user, p.pass, p.database};
}

// Closes the window through the window manager, as its title bar does.
void close_window(const std::string &win) {
  shell_output("wmctrl -i -c " + win);
}

// Waits for the window of a button program, checks its size and takes a
// screenshot; returns the window.
std::string button_window(Program &p, const std::string &shot) {
  std::string win = find_window("Gridora", 30, p.pid());
  if (win.empty())
    return win;
  int w = 0, h = 0;
  EXPECT_TRUE(window_size(win, &w, &h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  EXPECT_TRUE(wait_window_redrawn(win, "", "the window drawn"));
  screenshot(shot);
  return win;
}

bool press(const std::string &win, const std::string &label) {
  return press_row_button(win, kProductButtons, label);
}

using GuiProductPrograms = ProgramTest;

} // namespace

TEST_F(GuiProductPrograms, LiteTranscriptWindowAndSave) {
  Program p("productgrid-lite", args_for(schema));
  std::string win = button_window(p, "productgrid-lite");
  ASSERT_FALSE(win.empty());
  // Add item; the title's mark shows that the click arrived.
  ASSERT_TRUE(press_row_button_until_title(win, kProductButtons, "Add item", "*Gridora"));
  ASSERT_TRUE(press(win, "Save"));
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n")) << p.output();
  EXPECT_EQ(
      table_rows(schema.db()),
      (std::vector<Line>{{0, 1, "Ink", 3}, {1, 2, "Pen", 5}, {0, 2, "Description here", 50}}));
  close_window(win);
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(p.output(), std::string(kLiteSampleTranscript) + "\n#\t Records saved\n");
}

// Another client changes the table between productgrid-lite's load and its
// Save: a change of another row is kept and shown; a row both added is
// asked about, Escape keeping the other client's change and the unsaved
// row, Save Mine writing the user's row beside theirs.
TEST_F(GuiProductPrograms, LiteAsksWhenAnotherClientChangedTheTable) {
  Program p("productgrid-lite", args_for(schema));
  std::string win = button_window(p, "productgrid-lite-before-other");
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(press_row_button_until_title(win, kProductButtons, "Add item", "*Gridora"));
  schema.db().exec("UPDATE test SET price = 222 WHERE id = 1");
  schema.db().exec("INSERT INTO test VALUES (2, 'Description here', 50, 0)");
  const std::string changed = "\n#\t Not saved: 1 row you changed was changed by another client "
                              "too; table test is as the other left it\n";
  ASSERT_TRUE(press(win, "Save"));
  ASSERT_FALSE(find_window("Rows changed by both", 20, p.pid()).empty()) << p.output();
  screenshot("productgrid-lite-rows-changed-by-both");
  ASSERT_TRUE(answer_program_dialog("Rows changed by both", p.pid(), "Escape"));
  ASSERT_TRUE(p.wait_output(changed)) << p.output();
  const std::vector<Line> theirs = {
      {1, 2, "Pen", 5}, {0, 1, "Ink", 222}, {0, 2, "Description here", 50}};
  EXPECT_EQ(table_rows(schema.db()), theirs);
  EXPECT_EQ(window_title(win), "*Gridora");
  ASSERT_TRUE(press(win, "Save"));
  ASSERT_TRUE(answer_program_dialog("Rows changed by both", p.pid(), "alt+m"));
  const std::string merged =
      "\n#\t Records saved; 2 rows another client changed since the load are kept and shown\n";
  ASSERT_TRUE(p.wait_output(merged)) << p.output();
  // The grid's rows in its order (without Ink as loaded, which the other
  // client changed), then the rows the other client wrote.
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{1, 2, "Pen", 5},
                                                        {0, 2, "Description here", 50},
                                                        {0, 1, "Ink", 222},
                                                        {0, 2, "Description here", 50}}));
  EXPECT_EQ(window_title(win), "Gridora");
  screenshot("productgrid-lite-merged");
  close_window(win);
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(p.output(), std::string(kLiteSampleTranscript) + changed + merged);
}

// A long refusal in the real productgrid-lite at its start size: the
// caption takes the lines it needs (screenshot), and the grid, moved down,
// is still where a click edits a cell: the save then writes that edit.
TEST_F(GuiProductPrograms, LiteLongRefusalThenAnEditBelowIt) {
  Program p("productgrid-lite", args_for(schema));
  std::string win = button_window(p, "productgrid-lite-before-refusal");
  ASSERT_FALSE(win.empty());
  GridPlaces before;
  ASSERT_TRUE(grid_places(win, &before));
  // Another client drops a column (a change of rows would be merged).
  schema.db().exec("ALTER TABLE test DROP COLUMN flag");
  const std::string refused = "\n#\t Not saved: table test changed since the grid was loaded: it "
                              "has no column flag now\n";
  ASSERT_TRUE(press(win, "Save"));
  ASSERT_TRUE(answer_program_dialog("Table changed", p.pid(), "Escape"));
  ASSERT_TRUE(p.wait_output(refused)) << p.output();
  GridPlaces after;
  // The refusal's lines push the grid down.
  ASSERT_TRUE(
      wait_until([&] { return grid_places(win, &after) && after.rows_top > before.rows_top; }));
  screenshot("productgrid-lite-program-long-refusal");
  EXPECT_EQ(after.row_height, before.row_height);
  // Pen's price (row 1), edited where the window shows it now.
  ASSERT_TRUE(click_cell(win, 2, 1));
  xdo({"key", "Return"});
  xdo({"type", "--delay", "5", "42"});
  xdo({"key", "Return"});
  ASSERT_TRUE(wait_until([&] { return window_title(win) == "*Gridora"; }));
  ASSERT_TRUE(press(win, "Save"));
  ASSERT_TRUE(answer_program_dialog("Table changed", p.pid(), "alt+a"));
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n")) << p.output();
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{0, 1, "Ink", 3}, {1, 2, "Pen", 42}}));
  close_window(win);
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(GuiProductPrograms, PricegridWindow) {
  schema.db().exec("INSERT INTO test VALUES (3, 'Crème brûlée', 7, 1)");
  Program p("pricegrid", args_for(schema));
  std::string win = button_window(p, "pricegrid");
  ASSERT_FALSE(win.empty());
  // pricegrid has no flag: the save asks before it drops the sold flags,
  // and keeps them when the user says no (Escape, as Return).
  const std::string cancelled =
      "\n#\t Not saved: the save was cancelled; table test is as it was\n";
  std::string answered;
  for (const char *no : {"Escape", "Return"}) {
    ASSERT_TRUE(press(win, "Save"));
    ASSERT_FALSE(find_window("Rebuild table", 20, p.pid()).empty()) << p.output();
    if (std::string(no) == "Escape")
      screenshot("pricegrid-rebuild-question");
    ASSERT_TRUE(answer_program_dialog("Rebuild table", p.pid(), no));
    answered += cancelled;
    ASSERT_TRUE(p.wait_output(answered)) << p.output();
    EXPECT_EQ(table_columns(schema.db()).size(), 4u);
    EXPECT_EQ(schema.db().scalar("SELECT SUM(flag) FROM test"), "2");
  }
  ASSERT_TRUE(press(win, "Save"));
  ASSERT_TRUE(answer_program_dialog("Rebuild table", p.pid(), "alt+r"));
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n")) << p.output();
  EXPECT_EQ(table_columns(schema.db()),
            (std::vector<std::string>{"id int(11)", "product char(50)", "price int(11)"}));
  EXPECT_EQ(table_rows(schema.db(), false),
            (std::vector<Line>{{0, 1, "Ink", 3}, {0, 2, "Pen", 5}, {0, 3, "Crème brûlée", 7}}));
  close_window(win);
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(p.output(), std::string(kHeader) +
                            "\n#\t Running 'SELECT id, product, price FROM test ORDER BY id ASC'\n"
                            "\n#\t\t Fetching row 0\t\n#\t\t Fetching row 1\t"
                            "\n#\t\t Fetching row 2\t" +
                            cancelled + cancelled + "\n#\t Records saved\n");
}

// pricegrid over a MyISAM table, which every save rebuilds: another
// client's change is merged after the rebuild's question; a row both
// changed is asked about, Escape writing nothing, Save Mine writing the
// user's row beside theirs.
TEST_F(GuiProductPrograms, PricegridMergesOnTheRebuild) {
  Db &db = schema.db();
  db.exec("DROP TABLE test");
  db.exec("CREATE TABLE test(id INT, product CHAR(50), price INT) ENGINE=MyISAM");
  db.exec("INSERT INTO test VALUES (2, 'Pen', 5), (1, 'Ink', 3)");
  Program p("pricegrid", args_for(schema));
  std::string win = button_window(p, "pricegrid-myisam");
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(press_row_button_until_title(win, kProductButtons, "Add item", "*Gridora"));
  db.exec("UPDATE test SET price = 222 WHERE id = 1");
  ASSERT_TRUE(press(win, "Save"));
  ASSERT_TRUE(answer_program_dialog("Rebuild table", p.pid(), "alt+r"));
  const std::string merged =
      "\n#\t Records saved; 1 row another client changed since the load is kept and shown\n";
  ASSERT_TRUE(p.wait_output(merged)) << p.output();
  EXPECT_EQ(
      table_rows(db, false),
      (std::vector<Line>{{0, 2, "Pen", 5}, {0, 2, "Description here", 50}, {0, 1, "Ink", 222}}));
  ASSERT_TRUE(wait_until([&] { return window_title(win) == "Gridora"; }));
  screenshot("pricegrid-rebuild-merged");

  // MyISAM again (the rows as they are), and Pen changed by both.
  db.exec("ALTER TABLE test ENGINE=MyISAM");
  db.exec("UPDATE test SET price = 7 WHERE product = 'Pen'");
  ASSERT_TRUE(click_cell(win, 2, 0));
  xdo({"key", "Return"});
  xdo({"type", "--delay", "5", "8"});
  xdo({"key", "Return"});
  ASSERT_TRUE(wait_until([&] { return window_title(win) == "*Gridora"; }));
  const std::string both = "\n#\t Not saved: 1 row you changed was changed by another client "
                           "too; table test is as the other left it\n";
  ASSERT_TRUE(press(win, "Save"));
  ASSERT_FALSE(find_window("Rows changed by both", 20, p.pid()).empty()) << p.output();
  screenshot("pricegrid-rebuild-rows-changed-by-both");
  ASSERT_TRUE(answer_program_dialog("Rows changed by both", p.pid(), "Escape"));
  ASSERT_TRUE(p.wait_output(merged + both)) << p.output();
  const std::vector<Line> theirs = {
      {0, 2, "Pen", 7}, {0, 2, "Description here", 50}, {0, 1, "Ink", 222}};
  EXPECT_EQ(table_rows(db, false), theirs);
  EXPECT_NE(table_definition(db, "test").find("ENGINE=MyISAM"), std::string::npos);
  EXPECT_EQ(table_names(db), (std::vector<std::string>{"products", "test"}));
  EXPECT_EQ(window_title(win), "*Gridora");
  ASSERT_TRUE(press(win, "Save"));
  ASSERT_TRUE(answer_program_dialog("Rows changed by both", p.pid(), "alt+m"));
  ASSERT_TRUE(p.wait_output(merged + both + merged)) << p.output();
  EXPECT_EQ(
      table_rows(db, false),
      (std::vector<Line>{
          {0, 2, "Pen", 8}, {0, 2, "Description here", 50}, {0, 1, "Ink", 222}, {0, 2, "Pen", 7}}));
  ASSERT_TRUE(wait_until([&] { return window_title(win) == "Gridora"; }));
  screenshot("pricegrid-rebuild-save-mine");
  close_window(win);
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(p.output(), std::string(kHeader) +
                            "\n#\t Running 'SELECT id, product, price FROM test ORDER BY id ASC'\n"
                            "\n#\t\t Fetching row 0\t\n#\t\t Fetching row 1\t" +
                            merged + both + merged);
}

TEST_F(GuiProductPrograms, ProductgridOpenYesSaveRebuildsTheTable) {
  schema.db().exec("DROP TABLE test");
  schema.db().exec("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL, note TEXT)");
  schema.db().exec("INSERT INTO test VALUES (2, 'Pen', 5, 1, 'a'), (1, 'Ink', 3, 0, 'b')");
  Program p("productgrid", args_for(schema));
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();

  // Save before any grid is loaded writes nothing and says so.
  const std::string refused =
      "\n#\t Not saved: no rows of table test are loaded yet; load them first\n";
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(p.wait_output(refused)) << p.output();
  const std::string empty = window_pixels(win);
  std::string dialog = open_data_source(win, p.pid());
  ASSERT_FALSE(dialog.empty());
  EXPECT_EQ(p.output(), refused);
  EXPECT_EQ(table_columns(schema.db()).size(), 5u);
  screenshot("productgrid-dialog");
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  ASSERT_TRUE(p.wait_output("Running SELECT product FROM products ORDER BY product ASC\n"))
      << p.output();
  ASSERT_TRUE(p.wait_output("\n#\t\t Fetching row 2\t")) << p.output();
  ASSERT_TRUE(wait_window_redrawn(win, empty, "the loaded grid"));
  screenshot("productgrid-grid");

  // The column note is not the program's: the save asks before it drops
  // it, and keeps it when the user says no.
  const std::string cancelled =
      "\n#\t Not saved: the save was cancelled; table test is as it was\n";
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(answer_program_dialog("Rebuild table", p.pid(), "Escape"));
  ASSERT_TRUE(p.wait_output(cancelled)) << p.output();
  EXPECT_EQ(table_columns(schema.db()).size(), 5u);
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(answer_program_dialog("Rebuild table", p.pid(), "alt+r"));
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n")) << p.output();
  EXPECT_EQ(table_columns(schema.db()),
            (std::vector<std::string>{"id int(11)", "product char(50)", "price int(11)",
                                      "flag tinyint(1)"}));
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{0, 1, "Ink", 3}, {1, 2, "Pen", 5}}));
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(p.output(),
            refused + kHeader +
                "\n#\t Running SELECT id, product, price, flag FROM test ORDER BY id ASC\n"
                "\n#\t\t Fetching row 0\t\n#\t\t Fetching row 1\t"
                "\n#\t Running SELECT product FROM products ORDER BY product ASC\n"
                "\n#\t\t Fetching row 0\t\n#\t\t Fetching row 1\t\n#\t\t Fetching row 2\t" +
                cancelled + "\n#\t Records saved\n");
}

TEST_F(GuiProductPrograms, ConnectionFailureReportsAndExits) {
  for (const char *prog : {"productgrid", "productgrid-lite", "pricegrid"}) {
    std::vector<std::string> args = args_for(schema);
    args[2] += "-wrong";
    Program p(prog, args);
    EXPECT_EQ(p.wait_exit(), 1) << prog;
    EXPECT_TRUE(matches(p.output(), re("\n# ERR: SQLException in ../") + "[a-z_]+\\.cpp" +
                                        re("((function n/a)) on line ") +
                                        "[0-9]+\n\n# ERR: Access denied .*" +
                                        re("(MySQL error code: 1045, SQLState: 28000 )\nnot ok 1 - "
                                           "examples/connect.php\n")))
        << prog << ": " << p.output();
  }
}

// A load that fails leaves a grid that is not the table: Save refuses and
// the table keeps every row and column.
TEST_F(GuiProductPrograms, SaveAfterAFailedLoadRefuses) {
  struct Case {
    const char *program;
    const char *table; // a layout the program cannot read, and its rows
    const char *rows;
    const char *column;
  };
  for (const Case &c :
       {Case{"productgrid-lite", "CREATE TABLE test(id INT, product CHAR(50), price INT)",
             "(2, 'Pen', 5), (1, 'Ink', 3)", "flag"},
        Case{"pricegrid", "CREATE TABLE test(products CHAR(50), no INT, price INT, flag BOOL)",
             "('Pen', 2, 5, 1), ('Ink', 1, 3, 0)", "id"}}) {
    SCOPED_TRACE(c.program);
    schema.db().exec("DROP TABLE test");
    schema.db().exec(c.table);
    schema.db().exec(std::string("INSERT INTO test VALUES ") + c.rows);
    auto rows = schema.db().rows("SELECT * FROM test");
    auto def = table_definition(schema.db(), "test");
    Program p(c.program, args_for(schema));
    std::string win = button_window(p, std::string(c.program) + "-failed-load");
    ASSERT_FALSE(win.empty());
    ASSERT_TRUE(p.wait_output("Unknown column '" + std::string(c.column) + "'")) << p.output();
    ASSERT_TRUE(press(win, "Save"));
    ASSERT_TRUE(p.wait_output("\n#\t Not saved: the grid does not hold the rows of table test "
                              "because its load failed\n"))
        << p.output();
    close_window(win);
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(p.output().find("Records saved"), std::string::npos) << p.output();
    EXPECT_EQ(schema.db().rows("SELECT * FROM test"), rows);
    EXPECT_EQ(table_definition(schema.db(), "test"), def);
  }
}

// productgrid with a data statement whose rows cannot be read to the end:
// the grid holds fewer rows than the table, and Save refuses until a load
// reads them all.
TEST_F(GuiProductPrograms, ProductgridPartialLoadRefusesUntilAFullLoad) {
  Program p("productgrid", args_for(schema));
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  auto load = [&](const char *statement) {
    std::string dialog = open_data_source(win, p.pid());
    ASSERT_FALSE(dialog.empty());
    // The entry selects all its text when the mnemonic gives it the focus.
    ASSERT_TRUE(send_key(dialog, "alt+q"));
    xdo({"key", "--clearmodifiers", "alt+s"});
    xdo({"type", "--delay", "5", statement});
    ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  };
  load("SELECT id, product, price FROM test ORDER BY id ASC");
  ASSERT_TRUE(p.wait_output("invalid value of 'columnIndex'")) << p.output();
  ASSERT_TRUE(p.wait_output("Fetching row 2\t")) << p.output();
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(p.wait_output("\n#\t Not saved: the grid holds only 0 of the 2 rows of table test "
                            "because its load stopped part-way\n"))
      << p.output();
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{1, 2, "Pen", 5}, {0, 1, "Ink", 3}}));

  load(EXAMPLE_QUERY_1);
  ASSERT_TRUE(p.wait_output("\n#\t Running " EXAMPLE_QUERY_1 "\n\n#\t\t Fetching row 0\t"
                            "\n#\t\t Fetching row 1\t\n#\t Running "))
      << p.output();
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n")) << p.output();
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{0, 1, "Ink", 3}, {1, 2, "Pen", 5}}));
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
}

namespace {

struct ByteCase {
  const char *program;
  bool flag;
  const char *product_type;
  const char *rows; // id, product, price and, with the flag, flag
  bool c_locale;    // run in the C locale too
};

} // namespace

// The real programs save an unedited grid back byte for byte, in the C
// locale too: NULLs, a character above U+FFFF, letters beyond ASCII and
// bytes that are not UTF-8.
TEST_F(GuiProductPrograms, UneditedSaveKeepsEveryByte) {
  const char *texts =
      "(1, 'Pen \xF0\x9F\x98\x80', 5%s), (2, NULL, NULL%s), (3, 'Caf\xC3\xA9', 3%s), "
      "(4, '\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC', 4%s)";
  const char *bytes = "(1, X'FF50FE', 1%s), (2, X'C3', NULL%s), (3, 'Pen', 3%s), (4, NULL, 4%s)";
  const ByteCase cases[] = {
      {"productgrid-lite", true, "CHAR(50)", texts, true},
      {"pricegrid", false, "CHAR(50)", texts, true},
      {"productgrid-lite", true, "CHAR(50) CHARACTER SET binary", bytes, false},
      {"pricegrid", false, "CHAR(50) CHARACTER SET binary", bytes, false},
  };
  for (const ByteCase &c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.product_type);
    schema.db().exec("DROP TABLE test");
    schema.db().exec(std::string("CREATE TABLE test(id INT, product ") + c.product_type +
                     ", price INT" + (c.flag ? ", flag BOOL)" : ")"));
    std::string rows = c.rows;
    for (const char *flag : {", 1", ", NULL", ", 0", ", 2"})
      rows.replace(rows.find("%s"), 2, c.flag ? flag : "");
    schema.db().exec("INSERT INTO test VALUES " + rows);
    auto before = hex_rows(schema.db(), c.flag);
    auto def = table_definition(schema.db(), "test");
    // Under the test's UTF-8 locale, and then, where the case says so, with
    // no locale: the grid looks the same and the save keeps every byte.
    std::string shown[2];
    for (int c_locale = 0; c_locale < (c.c_locale ? 2 : 1); c_locale++) {
      std::string name = std::string(c.program) + (c.c_locale ? "-texts" : "-bytes") +
                         (c_locale ? "-c-locale" : "");
      SCOPED_TRACE(name);
      Program p(c.program, args_for(schema),
                c_locale ? kNoLocaleEnv : std::map<std::string, std::string>{});
      std::string win = button_window(p, name);
      ASSERT_FALSE(win.empty());
      // The pointer away from the window: nothing in it is drawn lit.
      xdo({"mousemove", "0", "0"});
      ASSERT_TRUE(wait_window_redrawn(win, "", "the loaded grid"));
      shown[c_locale] = window_pixels(win);
      ASSERT_TRUE(press(win, "Save"));
      ASSERT_TRUE(p.wait_output("\n#\t Records saved\n")) << p.output();
      EXPECT_EQ(hex_rows(schema.db(), c.flag), before);
      EXPECT_EQ(table_definition(schema.db(), "test"), def);
      close_window(win);
      EXPECT_EQ(p.wait_exit(), 0);
    }
    if (c.c_locale) {
      EXPECT_TRUE(shown[0] == shown[1]) << "the C locale shows the grid otherwise";
    }
  }
}

// In the C locale, a NULL cell that the user edits writes what was typed;
// the row's other NULLs and the other rows stay as they were.
TEST_F(GuiProductPrograms, EditedNullCellWritesTheTypedValue) {
  schema.db().exec("DELETE FROM test");
  schema.db().exec(
      "INSERT INTO test VALUES (1, 'Pen \xF0\x9F\x98\x80', 5, 1), (2, NULL, NULL, NULL), "
      "(3, 'Caf\xC3\xA9', 3, 0)");
  Program p("productgrid-lite", args_for(schema), kNoLocaleEnv);
  std::string win = button_window(p, "productgrid-lite-null-row");
  ASSERT_FALSE(win.empty());
  const int price = 2;
  // The program takes the events in order: no waits between them.
  ASSERT_TRUE(click_cell(win, price, 1)); // selects the row and its price column
  xdo({"key", "Return"});                 // starts editing the price
  xdo({"type", "--delay", "5", "42"});
  xdo({"key", "Return"});
  ASSERT_TRUE(press(win, "Save"));
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n")) << p.output();
  screenshot("productgrid-lite-null-row-edited");
  EXPECT_EQ(hex_rows(schema.db(), true), (std::vector<Row>{{"1", "50656E20F09F9880", "5", "1"},
                                                           {"2", std::nullopt, "2A", std::nullopt},
                                                           {"3", "436166C3A9", "3", "0"}}));
  close_window(win);
  EXPECT_EQ(p.wait_exit(), 0);
}

// Two productgrid-lite windows over one table, each saving after the
// other's load, in both orders: the second save keeps the first one's
// change and writes its own, and shows both.
TEST_F(GuiProductPrograms, TwoWindowsKeepEachOthersChanges) {
  const std::string kept =
      "\n#\t Records saved; 1 row another client changed since the load is kept and shown\n";
  for (bool pen_first : {true, false}) {
    SCOPED_TRACE(pen_first ? "Pen's price saved first" : "Ink's price saved first");
    schema.db().exec("DELETE FROM test");
    schema.db().exec("INSERT INTO test VALUES (2, 'Pen', 5, 1), (1, 'Ink', 3, 0)");
    Program a("productgrid-lite", args_for(schema));
    Program b("productgrid-lite", args_for(schema));
    std::string win_a = find_window("Gridora", 30, a.pid());
    std::string win_b = find_window("Gridora", 30, b.pid());
    ASSERT_FALSE(win_a.empty());
    ASSERT_FALSE(win_b.empty());
    // Side by side, so that each click reaches its own window.
    ASSERT_TRUE(xdo({"windowmove", "--sync", win_a, "0", "0"}));
    ASSERT_TRUE(xdo({"windowmove", "--sync", win_b, "500", "300"}));
    ASSERT_TRUE(wait_window_redrawn(win_a, "", "the window drawn"));
    ASSERT_TRUE(wait_window_redrawn(win_b, "", "the window drawn"));
    // A changes Pen's price (row 1), B Ink's (row 0).
    auto edit = [&](const std::string &win, int row, const char *text) {
      ASSERT_TRUE(click_cell(win, 2, row));
      xdo({"key", "Return"});
      xdo({"type", "--delay", "5", text});
      xdo({"key", "Return"});
      ASSERT_TRUE(wait_until([&] { return window_title(win) == "*Gridora"; }));
    };
    edit(win_a, 1, "42");
    edit(win_b, 0, "7");
    Program &first = pen_first ? a : b;
    Program &second = pen_first ? b : a;
    ASSERT_TRUE(press(pen_first ? win_a : win_b, "Save"));
    ASSERT_TRUE(first.wait_output("\n#\t Records saved\n")) << first.output();
    ASSERT_TRUE(press(pen_first ? win_b : win_a, "Save"));
    ASSERT_TRUE(second.wait_output(kept)) << second.output();
    auto rows = table_rows(schema.db());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<Line>{{0, 1, "Ink", 7}, {1, 2, "Pen", 42}}));
    screenshot(pen_first ? "productgrid-lite-two-windows" : "productgrid-lite-two-windows-other");
    close_window(win_a);
    close_window(win_b);
    EXPECT_EQ(a.wait_exit(), 0);
    EXPECT_EQ(b.wait_exit(), 0);
  }
}
