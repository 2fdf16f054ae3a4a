// querygrid and querygrid-debug as real programs under Xvfb: the dialog,
// the grid, sorting, editing, saving and server faults.
#include "test_qg_support.h"

#include "desktop.h"

#include <glib/gstdio.h>

#include <map>

using namespace gridora_test;
using namespace qg_test;
using gridora_test::click_at;

namespace {

std::vector<std::string> args(const ScratchSchema &s) {
  ConnParams p = s.params();
  return {p.url, p.user, p.pass, p.database};
}

// Opens the "Data source" dialog; false when it did not come.
bool open_dialog(const std::string &win, pid_t pid, std::string *dialog) {
  *dialog = open_data_source(win, pid);
  return !dialog->empty();
}

// Moves the focus in the dialog with `mnemonic` and replaces the entry's
// text (the entry selects all of it when it takes the focus).
void type_into(const std::string &dialog, const std::string &mnemonic, const std::string &text) {
  send_key(dialog, mnemonic);
  xdo({"type", "--delay", "5", text});
}

// The grid's columns price and flag (view columns).
const int kPrice = 2, kFlag = 3;

std::string echo(const std::vector<std::string> &rows) {
  std::string s;
  for (const auto &r : rows)
    s += "INSERT INTO test(products, no, price, flag) VALUES (" + r + ")\n";
  return s + "\n#\t Records saved\n";
}

const char *const kAll = "SELECT products, no, price, flag FROM test ORDER BY no";

} // namespace

// The whole path in both builds: Save before a load sends nothing, Ctrl+O
// and Yes load the grid, a header click sorts and a second one reverses, a
// check box and a number cell are edited, Ctrl+S writes in grid order.
TEST(GuiQuerygridEndToEnd, OpenYesSortEditSave) {
  for (const char *prog : {"querygrid", "querygrid-debug"}) {
    SCOPED_TRACE(prog);
    ScratchSchema s;
    create_sample_tables(s.db());
    Program p(prog, args(s));
    std::string win = find_window("Gridora", 30, p.pid()), dialog;
    ASSERT_FALSE(win.empty()) << p.output();
    ASSERT_TRUE(send_key(win, "ctrl+s"));

    const std::string empty = window_pixels(win);
    ASSERT_TRUE(open_dialog(win, p.pid(), &dialog));
    screenshot(std::string(prog) + "-dialog");
    ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
    EXPECT_EQ(p.output(), "");
    EXPECT_EQ(table_rows(s.db(), kAll).size(), 4u);
    ASSERT_TRUE(wait_window_redrawn(win, empty, "the loaded grid"));
    screenshot(std::string(prog) + "-grid");
    const std::string loaded = window_pixels(win);

    // The program takes the events in order: no waits between them, at
    // the places the loaded grid shows (none of these moves the grid).
    GridPlaces g;
    ASSERT_TRUE(grid_places(win, &g));
    click_at(win, g.column_x(kPrice),
             g.title_y()); // by price: Ink 3, Pen 5, Crème brûlée 7, Pad 12
    click_at(win, g.column_x(kFlag), g.row_y(0));  // Ink's box
    click_at(win, g.column_x(kPrice), g.row_y(1)); // selects Pen's row and its price column
    xdo({"key", "Return"});                        // starts editing the price
    xdo({"type", "--delay", "5", "42"});
    xdo({"key", "Return"});
    ASSERT_TRUE(send_key(win, "ctrl+s"));
    ASSERT_TRUE(p.wait_output("Records saved\n")) << p.output();
    EXPECT_TRUE(wait_window_redrawn(win, loaded, "the sorted and edited grid"));
    screenshot(std::string(prog) + "-edited");
    // The sorted grid keeps its order: Pen moves to the end with its new price.
    const std::string first =
        echo({"'Ink',2,3,1", "'Crème brûlée',4,7,1", "'Pad',3,12,0", "'Pen',1,42,1"});
    EXPECT_EQ(p.output(), first);
    EXPECT_EQ(table_rows(s.db(), kAll), (std::vector<TextRow>{{"Pen", "1", "42", "1"},
                                                              {"Ink", "2", "3", "1"},
                                                              {"Pad", "3", "12", "0"},
                                                              {"Crème brûlée", "4", "7", "1"}}));

    ASSERT_TRUE(click_title(win, kPrice)); // descending now
    ASSERT_TRUE(send_key(win, "ctrl+s"));
    ASSERT_TRUE(p.wait_output(
        first + echo({"'Pen',1,42,1", "'Pad',3,12,0", "'Crème brûlée',4,7,1", "'Ink',2,3,1"})))
        << p.output();
    ASSERT_TRUE(send_key(win, "ctrl+q"));
    EXPECT_EQ(p.wait_exit(), 0);
  }
}

// No and the title-bar close keep the statements and the grid; Alt+S and
// Alt+Q reach the two entries.
TEST(GuiQuerygridDialog, NoAndCloseKeepEverythingAltSAndAltQMoveTheFocus) {
  ScratchSchema s;
  create_sample_tables(s.db());
  Program p("querygrid", args(s));
  std::string win = find_window("Gridora", 30, p.pid()), dialog;
  ASSERT_FALSE(win.empty()) << p.output();

  ASSERT_TRUE(open_dialog(win, p.pid(), &dialog));
  type_into(dialog, "alt+s", "SELECT products, no, price, flag FROM test WHERE no = 1");
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+n"));
  ASSERT_TRUE(open_dialog(win, p.pid(), &dialog));
  type_into(dialog, "alt+q", "SELECT product FROM nowhere");
  shell_output("wmctrl -i -c " + dialog);
  ASSERT_TRUE(wait_window_gone("Data source", p.pid()));
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  // The statements are the presets still: all four rows, no lookup report.
  ASSERT_TRUE(open_dialog(win, p.pid(), &dialog));
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  const std::string all =
      echo({"'Pen',1,5,1", "'Ink',2,3,0", "'Pad',3,12,0", "'Crème brûlée',4,7,1"});
  ASSERT_TRUE(p.wait_output("Records saved\n")) << p.output();
  EXPECT_EQ(p.output(), all);

  // No after editing both texts leaves the loaded grid as it was.
  ASSERT_TRUE(open_dialog(win, p.pid(), &dialog));
  type_into(dialog, "alt+s", "SELECT products FROM test WHERE no = 2");
  type_into(dialog, "alt+q", "SELECT 1");
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+n"));
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(p.wait_output(all + all)) << p.output();

  // Alt+S and Alt+Q: new statements for both entries, then Yes.
  ASSERT_TRUE(open_dialog(win, p.pid(), &dialog));
  type_into(dialog, "alt+s", "SELECT products, no, price, flag FROM test WHERE no < 3");
  type_into(dialog, "alt+q", "SELECT product FROM nolookup");
  screenshot("querygrid-dialog-typed");
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  const std::string tail = "not ok 1 - examples/connect.php\n";
  ASSERT_TRUE(p.wait_output(all + all + "\n# ERR: SQLException in ")) << p.output();
  ASSERT_TRUE(p.wait_output(tail)) << p.output();
  // The report names the loader's own line, whatever its number.
  const std::string report = p.output().substr((all + all).size());
  EXPECT_TRUE(
      matches(report, sql_report_re("hw.cpp", "Table '" + s.name() + ".nolookup' doesn't exist",
                                    1146, "42S02")))
      << report;
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(p.wait_output(all + all + report + echo({"'Pen',1,5,1", "'Ink',2,3,0"})))
      << p.output();
  EXPECT_EQ(table_rows(s.db(), kAll).size(), 4u);
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
}

// The program's connections killed from an admin session in the middle of a
// save (a trigger holds the 50th INSERT) and before one: the table keeps
// every row, the program goes on, and the next save reconnects and writes.
TEST(GuiQuerygridFaults, ConnectionKilledDuringAndBeforeASave) {
  ScratchSchema s;
  create_sample_tables(s.db());
  s.db().exec("DELETE FROM test");
  std::string rows;
  for (int i = 1; i <= 100; i++)
    rows += std::string(i > 1 ? ", " : "") + "('p" + std::to_string(i) + "', " + std::to_string(i) +
            ", " + std::to_string(i * 3) + ", " + std::to_string(i % 2) + ")";
  s.db().exec("INSERT INTO test VALUES " + rows);
  s.db().exec("CREATE TRIGGER hold BEFORE INSERT ON test FOR EACH ROW "
              "IF NEW.no = 50 THEN DO SLEEP(60); END IF");
  const std::string check = "SELECT COUNT(*), SUM(CRC32(CONCAT_WS('|', products, no, price, "
                            "flag))) FROM test";
  const auto before = table_rows(s.db(), check);

  Program p("querygrid", args(s));
  std::string win = find_window("Gridora", 30, p.pid()), dialog;
  ASSERT_FALSE(win.empty()) << p.output();
  ASSERT_TRUE(open_dialog(win, p.pid(), &dialog));
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  // The trigger runs for every row rewritten: the save asks first, once.
  ASSERT_TRUE(answer_program_dialog("Side effects", p.pid(), "alt+s"));
  // The batch of all 100 INSERTs is echoed before it is sent.
  ASSERT_TRUE(p.wait_output("VALUES ('p100',100,300,0)\n")) << p.output();
  ASSERT_TRUE(wait_until(
      [&] {
        for (const Row &r : s.db().rows("SHOW PROCESSLIST"))
          if (r.size() > 6 && r[3] && *r[3] == s.name() && r[6] && *r[6] == "User sleep")
            return true;
        return false;
      },
      20));
  int keep = s.db().connection_id();
  // The program's connection and that of its saves.
  ASSERT_EQ(kill_connections_on(s.name(), keep), 2);
  // No grid row is named: the server refused none.
  const std::string lost = "\n#\t Nothing saved: table test is as it was\n";
  ASSERT_TRUE(p.wait_output(lost)) << p.output();
  std::string out = p.output();
  EXPECT_TRUE(
      matches(out.substr(out.find("VALUES ('p100',100,300,0)\n") + 26),
              sql_report_re("save.cpp", "Lost connection to server during query", 2013, "HY000") +
                  re(lost)))
      << out;
  EXPECT_EQ(out.find("Records saved"), std::string::npos);
  EXPECT_TRUE(p.running());
  EXPECT_EQ(table_rows(s.db(), check), before);

  // The next save reconnects and writes the same rows.
  s.db().exec("DROP TRIGGER hold");
  size_t mark = p.output().size();
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(wait_output_after(p, mark, "VALUES ('p100',100,300,0)\n\n#\t Records saved\n"))
      << p.output();
  EXPECT_EQ(table_rows(s.db(), check), before);

  // Killed while the program waits: the save finds the connection dead
  // before it sends anything, opens it again and writes.
  mark = p.output().size();
  // Only the connection of saves is open again: a save no longer needs the
  // program's own.
  ASSERT_TRUE(wait_until([&] { return kill_connections_on(s.name(), keep) >= 1; }, 10));
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(wait_output_after(p, mark, "VALUES ('p100',100,300,0)\n\n#\t Records saved\n"))
      << p.output();
  EXPECT_EQ(p.output().substr(mark).find("ERR"), std::string::npos);
  EXPECT_EQ(table_rows(s.db(), check), before);
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
}

// In the C locale (no LANG, LC_ALL or LC_CTYPE) the grid shows letters
// beyond ASCII as it does under a UTF-8 locale, the echoed INSERTs carry
// them, and an unedited save gives every byte back, NULLs and a character
// above U+FFFF included.
TEST(GuiQuerygridEndToEnd, CLocaleSaveKeepsEveryByte) {
  ScratchSchema s;
  create_sample_tables(s.db());
  s.db().exec("DELETE FROM test");
  s.db().exec(
      "INSERT INTO test VALUES ('Caf\xC3\xA9', 1, 5, 1), ('\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C"
      "\xAC', 2, NULL, 0), ('Pen \xF0\x9F\x98\x80', 3, 7, NULL), (NULL, 4, 2, 1)");
  const char *hex = "SELECT HEX(products), HEX(no), HEX(price), HEX(flag) FROM test ORDER BY no";
  auto before = table_rows(s.db(), hex);
  std::string shown[2];
  for (int c_locale = 0; c_locale < 2; c_locale++) {
    SCOPED_TRACE(c_locale ? "C locale" : "UTF-8 locale");
    Program p("querygrid", args(s), c_locale ? kNoLocaleEnv : std::map<std::string, std::string>{});
    std::string win = find_window("Gridora", 30, p.pid()), dialog;
    ASSERT_FALSE(win.empty()) << p.output();
    // The pointer away from the window: nothing in it is drawn lit.
    xdo({"mousemove", "0", "0"});
    const std::string empty = window_pixels(win);
    ASSERT_TRUE(open_dialog(win, p.pid(), &dialog));
    ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
    ASSERT_TRUE(wait_window_redrawn(win, empty, "the loaded grid"));
    shown[c_locale] = window_pixels(win);
    screenshot(c_locale ? "querygrid-c-locale" : "querygrid-utf8-locale");
    ASSERT_TRUE(send_key(win, "ctrl+s"));
    ASSERT_TRUE(p.wait_output("Records saved\n")) << p.output();
    EXPECT_EQ(p.output(),
              echo({"'Caf\xC3\xA9',1,5,1", "'\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC',2,NULL,0",
                    "'Pen \xF0\x9F\x98\x80',3,7,NULL", "NULL,4,2,1"}));
    EXPECT_EQ(table_rows(s.db(), hex), before);
    ASSERT_TRUE(send_key(win, "ctrl+q"));
    EXPECT_EQ(p.wait_exit(), 0);
  }
  EXPECT_TRUE(shown[0] == shown[1]) << "the C locale shows the grid otherwise";
}

namespace {

// Edits the price of grid row `row` in window `win` by a click, Return,
// the text and Return.
void edit_price(const std::string &win, int row, const std::string &text) {
  xdo({"windowactivate", "--sync", win});
  click_cell(win, kPrice, row);
  xdo({"key", "Return"});
  xdo({"type", "--delay", "5", text});
  xdo({"key", "Return"});
}

} // namespace

// Two querygrid windows over one table, as two users have them: whichever
// saves second keeps the first one's change and writes its own, in both
// orders, and shows both. The same window then has a condition refused that may select
// other rows, and waits for a row another client holds locked no longer
// than the server's lock-wait bound.
TEST(GuiQuerygridConflict, TwoWindowsRandomConditionAndALockedRow) {
  PrivateServer server;
  ASSERT_TRUE(server.started());
  auto db = server.create_schema("qg");
  create_sample_tables(*db);
  // The rows in key order, however a merged save writes them.
  db->exec("ALTER TABLE test ADD PRIMARY KEY (no)");
  ConnParams p = server.params("qg");
  const std::vector<std::string> a_args = {p.url, p.user, p.pass, p.database};
  // The lock-wait bound of the programs' sessions: 2 s.
  const std::string home = make_temp_dir("gridora-lock-wait");
  ASSERT_EQ(g_mkdir_with_parents((home + "/gridora").c_str(), 0700), 0);
  const std::string conf = home + "/gridora/gridora.conf";
  ASSERT_TRUE(
      g_file_set_contents(conf.c_str(), "[connection]\ninnodb-lock-wait-timeout=2\n", -1, NULL));
  ASSERT_EQ(g_chmod(conf.c_str(), 0600), 0);
  const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", home}};
  Program a("querygrid", a_args, env), b("querygrid", a_args, env);
  std::string win[2] = {find_window("Gridora", 30, a.pid()), find_window("Gridora", 30, b.pid())};
  Program *prog[2] = {&a, &b};
  ASSERT_FALSE(win[0].empty() || win[1].empty());
  // B's window beside A's, so that neither covers the other's grid.
  xdo({"windowmove", "--sync", win[1], "512", "0"});
  for (int w = 0; w < 2; w++) {
    std::string dialog;
    const std::string empty = window_pixels(win[w]);
    ASSERT_TRUE(open_dialog(win[w], prog[w]->pid(), &dialog));
    ASSERT_TRUE(answer_data_source(dialog, prog[w]->pid(), "alt+y"));
    ASSERT_TRUE(wait_window_redrawn(win[w], empty, "the loaded grid"));
  }
  const char *ink = "SELECT price FROM test WHERE no = 2";
  const char *pen = "SELECT price FROM test WHERE no = 1";
  const std::string kept =
      "\n#\t Records saved; 1 row another client changed since the load is kept and shown\n";
  for (int first = 0; first < 2; first++) {
    SCOPED_TRACE(first == 0 ? "A first" : "B first");
    int second = 1 - first;
    const std::string price = first == 0 ? "222" : "333";
    size_t mark[2] = {prog[0]->output().size(), prog[1]->output().size()};
    // The grids show the rows in the table's order, which a merged save
    // changes (the rows of the other client go last).
    auto row_of = [&](const char *no) {
      auto rows = db->rows("SELECT no FROM test");
      for (size_t i = 0; i < rows.size(); i++)
        if (rows[i][0].value_or("") == no)
          return (int)i;
      return -1;
    };
    edit_price(win[first], row_of("2"), price);
    ASSERT_TRUE(send_key(win[first], "ctrl+s"));
    ASSERT_TRUE(wait_output_after(*prog[first], mark[first], "\n#\t Records saved\n"))
        << prog[first]->output();
    EXPECT_EQ(db->scalar(ink), price);
    // The second window's save, of a grid that still shows the old price
    // of Ink and a new one of Pen: both prices end in the table.
    const std::string own = first == 0 ? "77" : "88";
    edit_price(win[second], row_of("1"), own);
    ASSERT_TRUE(send_key(win[second], "ctrl+s"));
    ASSERT_TRUE(wait_output_after(*prog[second], mark[second], kept)) << prog[second]->output();
    EXPECT_TRUE(matches(prog[second]->output().substr(mark[second]),
                        "(INSERT INTO test[^\n]*\n){4}" + re(kept)))
        << prog[second]->output();
    screenshot(std::string("querygrid-merged-") + (first == 0 ? "b" : "a"));
    EXPECT_EQ(db->scalar(ink), price);
    EXPECT_EQ(db->scalar(pen), own);
    // Both load the table again for the other order; the grid is found
    // where the load leaves it (the refusal took more lines in the bar).
    for (int w = 0; w < 2; w++) {
      std::string dialog;
      const std::string shown = window_pixels(win[w]);
      ASSERT_TRUE(open_dialog(win[w], prog[w]->pid(), &dialog));
      ASSERT_TRUE(answer_data_source(dialog, prog[w]->pid(), "alt+y"));
      ASSERT_TRUE(wait_window_redrawn(win[w], shown, "the grid loaded again"));
    }
  }

  // A condition that may select other rows when the save runs it again.
  size_t mark = a.output().size();
  std::string dialog;
  ASSERT_TRUE(open_dialog(win[0], a.pid(), &dialog));
  type_into(dialog, "alt+s", "SELECT products, no, price, flag FROM test WHERE RAND() < 0.5");
  ASSERT_TRUE(answer_data_source(dialog, a.pid(), "alt+y"));
  const auto before = table_rows(*db, kAll);
  ASSERT_TRUE(send_key(win[0], "ctrl+s"));
  ASSERT_TRUE(wait_output_after(a, mark, "deterministic functions saves\n")) << a.output();
  EXPECT_EQ(a.output().substr(mark),
            "\n#\t Not saved: the condition uses RAND, which may select other rows when the save "
            "runs it than when the grid was loaded; a condition of the table's columns, "
            "literals, operators and deterministic functions saves\n");
  EXPECT_EQ(table_rows(*db, kAll), before);

  // A row another client holds locked: the save waits the bound (2 s
  // here, from the configuration file), then nothing is saved; once the
  // lock is gone, it saves.
  ASSERT_TRUE(open_dialog(win[0], a.pid(), &dialog));
  type_into(dialog, "alt+s", EXAMPLE_QUERY_1);
  ASSERT_TRUE(answer_data_source(dialog, a.pid(), "alt+y"));
  Db other(p);
  other.exec("START TRANSACTION");
  other.rows("SELECT no FROM test WHERE no = 3 FOR UPDATE");
  mark = a.output().size();
  ASSERT_TRUE(send_key(win[0], "ctrl+s"));
  ASSERT_TRUE(wait_output_after(a, mark, "\n#\t Nothing saved: table test is as it was\n", 30))
      << a.output();
  EXPECT_TRUE(matches(a.output().substr(mark),
                      sql_report_re("save.cpp",
                                    re("Lock wait timeout exceeded; try restarting transaction"),
                                    1205, "HY000") +
                          re("\n#\t Nothing saved: table test is as it was\n")))
      << a.output().substr(mark);
  EXPECT_EQ(table_rows(*db, kAll), before);
  other.exec("COMMIT");
  mark = a.output().size();
  ASSERT_TRUE(send_key(win[0], "ctrl+s"));
  ASSERT_TRUE(wait_output_after(a, mark, "\n#\t Records saved\n")) << a.output();
  EXPECT_EQ(table_rows(*db, kAll), before);
  for (int w = 0; w < 2; w++) {
    ASSERT_TRUE(send_key(win[w], "ctrl+q"));
    EXPECT_EQ(prog[w]->wait_exit(), 0);
  }
  g_remove(conf.c_str());
  g_rmdir((home + "/gridora").c_str());
  g_rmdir(home.c_str());
}

// A querygrid window and a productgrid-lite window over the product
// editors' table, each saving after the other's load, in both orders: the
// second save keeps the first one's change and writes its own.
TEST(GuiQuerygridConflict, TwoFamiliesKeepEachOthersChanges) {
  ScratchSchema s;
  create_sample_tables(s.db());
  const std::string kept =
      "\n#\t Records saved; 1 row another client changed since the load is kept and shown\n";
  for (bool querygrid_first : {true, false}) {
    SCOPED_TRACE(querygrid_first ? "querygrid first" : "productgrid-lite first");
    s.db().exec("DROP TABLE IF EXISTS test");
    s.db().exec("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)");
    s.db().exec("INSERT INTO test VALUES (2, 'Pen', 5, 1), (1, 'Ink', 3, 0)");
    Program q("querygrid", args(s)), p("productgrid-lite", args(s));
    std::string win_q = find_window("Gridora", 30, q.pid());
    std::string win_p = find_window("Gridora", 30, p.pid());
    ASSERT_FALSE(win_q.empty() || win_p.empty());
    xdo({"windowmove", "--sync", win_p, "600", "400"});
    std::string dialog;
    const std::string empty = window_pixels(win_q);
    ASSERT_TRUE(open_dialog(win_q, q.pid(), &dialog));
    type_into(dialog, "alt+s", "SELECT id, product, price, flag FROM test");
    ASSERT_TRUE(answer_data_source(dialog, q.pid(), "alt+y"));
    ASSERT_TRUE(wait_window_redrawn(win_q, empty, "the loaded grid"));
    ASSERT_TRUE(wait_window_redrawn(win_p, "", "the window drawn"));
    // querygrid shows Pen first (the table's order), productgrid-lite Ink.
    edit_price(win_q, 0, "42");
    edit_price(win_p, 0, "7");
    Program &first = querygrid_first ? q : p;
    Program &second = querygrid_first ? p : q;
    size_t mark = second.output().size();
    if (querygrid_first)
      ASSERT_TRUE(send_key(win_q, "ctrl+s"));
    else
      ASSERT_TRUE(press_row_button(win_p, kProductButtons, "Save"));
    ASSERT_TRUE(first.wait_output("\n#\t Records saved\n")) << first.output();
    if (querygrid_first)
      ASSERT_TRUE(press_row_button(win_p, kProductButtons, "Save"));
    else
      ASSERT_TRUE(send_key(win_q, "ctrl+s"));
    ASSERT_TRUE(wait_output_after(second, mark, kept)) << second.output();
    auto rows = s.db().rows("SELECT id, price FROM test ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1].value_or(""), "7");
    EXPECT_EQ(rows[1][1].value_or(""), "42");
    screenshot(querygrid_first ? "two-families-merged" : "two-families-merged-other");
    shell_output("wmctrl -i -c " + win_p);
    ASSERT_TRUE(send_key(win_q, "ctrl+q"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(q.wait_exit(), 0);
  }
}
