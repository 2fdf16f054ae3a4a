// The real programs of all three families, one test per program and case,
// against a server of the test's own that the test stops and starts again
// (same data directory) while the program runs: none of them has to be
// restarted, and what they write is exactly what the user did.
#include "console.h"
#include "desktop.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace gridora_test;

namespace {

std::vector<std::string> args(const ConnParams &p) {
  return {p.url, p.user, p.pass, p.database};
}

// The rows of `query`, each row's values joined by "|".
std::vector<std::string> rows(Db &db, const std::string &query) {
  std::vector<std::string> out;
  for (const Row &r : db.rows(query)) {
    std::string line;
    for (size_t i = 0; i < r.size(); i++)
      line += (i ? "|" : "") + r[i].value_or("NULL");
    out.push_back(line);
  }
  return out;
}

// What the program printed after `mark`.
std::string since(Program &p, size_t mark) {
  return p.output().substr(mark);
}

// Waits until the program has printed `text` after `mark`.
bool wait_after(Program &p, size_t mark, const std::string &text, double seconds = 30) {
  return wait_until([&] { return p.output().find(text, mark) != std::string::npos; }, seconds);
}

const char *const kTables = "SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                            "TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME";

// Raises the window above the other programs' ones before a click.
void front(const std::string &win) {
  xdo({"windowactivate", "--sync", win});
}

// querygrid's price column (a view column).
const int kQgPrice = 2;
// A button of productgrid-lite's window.
bool press(const std::string &win, const std::string &label) {
  front(win);
  return press_row_button(win, kProductButtons, label);
}
// shoplist-live's Product column, and the Yummy column where a click only
// selects (view columns).
const int kSlProduct = 1, kSlYummy = 2;

class ServerRestart : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(server.started()); }
  bool restart() { return server.stop() && server.start(); }

  // querygrid over its sample table, with the grid loaded.
  std::unique_ptr<Program> start_querygrid(Db &db, std::string &win) {
    db.exec("CREATE TABLE test(products CHAR(50), no INT, price INT, flag BOOL)");
    db.exec("INSERT INTO test VALUES ('Pen', 1, 5, 1), ('Ink', 2, 3, 0), ('Pad', 3, 12, 0), "
            "('Crème brûlée', 4, 7, 1)");
    db.exec("CREATE TABLE products(product CHAR(50))");
    db.exec("INSERT INTO products VALUES ('Ink'), ('Pad'), ('Pen')");
    auto p = std::make_unique<Program>("querygrid", args(server.params("qg")));
    win = find_window("Gridora", 30, p->pid());
    if (win.empty())
      return p;
    std::string empty = window_pixels(win);
    std::string dialog = open_data_source(win, p->pid());
    if (dialog.empty() || !answer_data_source(dialog, p->pid(), "alt+y") ||
        !wait_window_redrawn(win, empty, "the loaded grid"))
      win.clear();
    return p;
  }
  // Types `text` into the first row's price cell of querygrid.
  void edit_querygrid_price(const std::string &win, const std::string &text) {
    front(win);
    click_cell(win, kQgPrice, 0);
    xdo({"key", "Return"});
    xdo({"type", "--delay", "5", text});
    xdo({"key", "Return"});
  }

  // productgrid-lite over two rows.
  std::unique_ptr<Program> start_lite(Db &db, std::string &win) {
    db.exec("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)");
    db.exec("INSERT INTO test VALUES (1, 'Ink', 3, 0), (2, 'Pen', 5, 1)");
    db.exec("CREATE TABLE products(product CHAR(50))");
    db.exec("INSERT INTO products VALUES ('Ink'), ('Pen')");
    auto p = std::make_unique<Program>("productgrid-lite", args(server.params("pg")));
    win = find_window("Gridora", 30, p->pid());
    if (!win.empty() && !wait_window_redrawn(win, "", "the window drawn"))
      win.clear();
    return p;
  }

  // shoplist-live over three rows, loaded.
  std::unique_ptr<Program> start_live(Db &db, std::string &win) {
    db.exec("CREATE TABLE test(id INT, produs CHAR(50), yummy INT)");
    db.exec("INSERT INTO test VALUES (3, 'three', 30), (5, 'five', 100), (7, 'seven', 70)");
    auto p = std::make_unique<Program>("shoplist-live", args(server.params("sl")));
    if (p->wait_output("Fetching row 2\t"))
      win = find_window("Shopping list", 30, p->pid());
    return p;
  }
  void live_add(const std::string &win) {
    front(win);
    press_row_button(win, kShoplistButtons, "Add item");
  }
  void live_remove(const std::string &win, int row) {
    front(win);
    click_cell(win, kSlYummy, row);
    press_row_button(win, kShoplistButtons, "Remove item");
  }
  void live_edit_first_product(const std::string &win, const std::string &text) {
    front(win);
    click_cell(win, kSlProduct, 0);
    xdo({"key", "Return"});
    xdo({"type", "--delay", "5", text});
    xdo({"key", "Return"});
  }
  void close(Program &p, const std::string &win) {
    shell_output("wmctrl -i -c " + win);
    EXPECT_EQ(p.wait_exit(), 0) << p.output();
  }

  PrivateServer server;
};

using GuiServerRestart = ServerRestart;

const char *const kUnreachable = R"(# ERR: SQLException in \.\./session\.cpp.*\n)";

} // namespace

// querygrid was started and loaded before the restart; the first action
// after it works, and the table holds exactly what was done.
TEST_F(GuiServerRestart, QuerygridSavesAfterARestart) {
  std::string win;
  std::unique_ptr<Program> qg = start_querygrid(*server.create_schema("qg"), win);
  ASSERT_FALSE(win.empty()) << qg->output();
  ASSERT_TRUE(restart());

  // An edit and Save.
  size_t mark = qg->output().size();
  edit_querygrid_price(win, "42");
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(wait_after(*qg, mark, "\n#\t Records saved\n")) << qg->output();
  EXPECT_EQ(since(*qg, mark).find("ERR"), std::string::npos) << since(*qg, mark);
  Db qg_check(server.params("qg"));
  EXPECT_EQ(
      rows(qg_check, "SELECT products, no, price, flag FROM test ORDER BY no"),
      (std::vector<std::string>{"Pen|1|42|1", "Ink|2|3|0", "Pad|3|12|0", "Crème brûlée|4|7|1"}));
  close(*qg, win);
}

// productgrid-lite, started before the restart: Add item and Save after it.
TEST_F(GuiServerRestart, ProductgridLiteSavesAfterARestart) {
  std::string win;
  std::unique_ptr<Program> pg = start_lite(*server.create_schema("pg"), win);
  ASSERT_FALSE(win.empty()) << pg->output();
  ASSERT_TRUE(restart());

  size_t mark = pg->output().size();
  ASSERT_TRUE(press(win, "Add item"));
  ASSERT_TRUE(press(win, "Save"));
  ASSERT_TRUE(wait_after(*pg, mark, "\n#\t Records saved\n")) << pg->output();
  EXPECT_EQ(since(*pg, mark), "\n#\t Records saved\n");
  Db pg_check(server.params("pg"));
  EXPECT_EQ(rows(pg_check, "SELECT id, product, price, flag FROM test ORDER BY id, product"),
            (std::vector<std::string>{"1|Ink|3|0", "2|Description here|50|0", "2|Pen|5|1"}));
  EXPECT_EQ(rows(pg_check, kTables), (std::vector<std::string>{"products", "test"}));
  close(*pg, win);
}

// shoplist-live: Add item after a restart, then a restart before each of
// Remove item and a Product edit.
TEST_F(GuiServerRestart, ShoplistLiveWritesThroughAfterEachRestart) {
  std::string win;
  std::unique_ptr<Program> sl = start_live(*server.create_schema("sl"), win);
  ASSERT_FALSE(win.empty()) << sl->output();
  ASSERT_TRUE(restart());

  std::string expected = sl->output();
  live_add(win);
  // The counter starts at the 3 rows read; 3 is taken, so the new row is 4.
  expected += "INSERT INTO test(id, produs, yummy) VALUES (4, 'Description here' ,50)"
              "#\t New row created!\n";
  ASSERT_TRUE(sl->wait_output(expected)) << sl->output();
  ASSERT_TRUE(restart());
  live_remove(win, 0);
  expected += "DELETE FROM test WHERE id=3#\t Row was deleted!\n";
  ASSERT_TRUE(sl->wait_output(expected)) << sl->output();
  ASSERT_TRUE(restart());
  // The new row came last: the first row is 5 now.
  live_edit_first_product(win, "Milk");
  expected += "UPDATE test SET produs='Milk' WHERE id=5#\t Row was updated!\n";
  ASSERT_TRUE(sl->wait_output(expected)) << sl->output();
  EXPECT_EQ(sl->output(), expected);
  Db sl_check(server.params("sl"));
  EXPECT_EQ(rows(sl_check, "SELECT id, produs, yummy FROM test ORDER BY id"),
            (std::vector<std::string>{"4|Description here|50", "5|Milk|100", "7|seven|70"}));
  screenshot("restart-shoplist-live");
  // The grid shows the table: its rows are 5, 7 and 4, in this order.
  for (int id : {5, 7, 4}) {
    live_remove(win, 0);
    expected += "DELETE FROM test WHERE id=" + std::to_string(id) + "#\t Row was deleted!\n";
    ASSERT_TRUE(sl->wait_output(expected)) << sl->output();
  }
  EXPECT_TRUE(rows(sl_check, "SELECT id FROM test").empty());
  close(*sl, win);
  EXPECT_EQ(sl->output(), expected);
}

// The server stops while querygrid's save waits for it, and starts again:
// the save's second INSERT waits in a trigger when the server stops. The
// transaction is gone with the server: nothing saved; the next save after
// the start works.
TEST_F(GuiServerRestart, QuerygridSaveStoppedThenStarted) {
  std::string win;
  std::unique_ptr<Db> qg_db = server.create_schema("qg");
  std::unique_ptr<Program> qg = start_querygrid(*qg_db, win);
  ASSERT_FALSE(win.empty()) << qg->output();

  qg_db->exec("CREATE TRIGGER hold BEFORE INSERT ON test FOR EACH ROW "
              "IF NEW.no = 2 THEN DO SLEEP(60); END IF");
  size_t mark = qg->output().size();
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  // The trigger runs for every row rewritten: the save asks first, once.
  ASSERT_TRUE(answer_program_dialog("Side effects", qg->pid(), "alt+s"));
  ASSERT_TRUE(wait_after(*qg, mark, "VALUES ('Ink',2,3,0)\n")) << qg->output();
  ASSERT_TRUE(server.stop());
  ASSERT_TRUE(wait_after(*qg, mark, "\n#\t Nothing saved: table test is as it was\n"))
      << qg->output();
  EXPECT_EQ(since(*qg, mark).find("Records saved"), std::string::npos);
  // A save while the server is down cannot open the connection again; the
  // one after the start can.
  mark = qg->output().size();
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(
      wait_after(*qg, mark, "\n#\t The connection to the server is lost; nothing was done\n"))
      << qg->output();
  EXPECT_TRUE(matches(since(*qg, mark),
                      "\n" + std::string(kUnreachable) +
                          R"(\n# ERR: .*\nnot ok 1 - examples/connect\.php\n)"
                          "\n#\t The connection to the server is lost; nothing was done\n"))
      << since(*qg, mark);
  ASSERT_TRUE(server.start());
  qg_db = std::make_unique<Db>(server.params("qg"));
  qg_db->exec("DROP TRIGGER hold");
  mark = qg->output().size();
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(wait_after(*qg, mark, "\n#\t Records saved\n")) << qg->output();
  EXPECT_EQ(since(*qg, mark).find("ERR"), std::string::npos) << since(*qg, mark);
  EXPECT_EQ(rows(*qg_db, "SELECT COUNT(*) FROM test"), (std::vector<std::string>{"4"}));
  close(*qg, win);
}

// productgrid-lite: another client's open transaction holds the rows the
// save rewrites (its check waits for their locks) when the server stops.
// Nothing was committed, and the program says so; the next save after the
// start works and leaves only its table.
TEST_F(GuiServerRestart, ProductgridLiteSaveStoppedThenStarted) {
  std::string win;
  std::unique_ptr<Db> pg_db = server.create_schema("pg");
  std::unique_ptr<Program> pg = start_lite(*pg_db, win);
  ASSERT_FALSE(win.empty()) << pg->output();

  std::unique_ptr<Db> blocker = std::make_unique<Db>(server.params("pg"));
  blocker->exec("START TRANSACTION");
  blocker->rows("SELECT * FROM test FOR UPDATE");
  size_t mark = pg->output().size();
  ASSERT_TRUE(press(win, "Save"));
  ASSERT_TRUE(wait_until(
      [&] {
        return !pg_db
                    ->rows("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                           "'%FOR UPDATE%' AND ID <> CONNECTION_ID()")
                    .empty();
      },
      30));
  ASSERT_TRUE(server.stop());
  blocker.reset();
  pg_db.reset();
  ASSERT_TRUE(wait_after(*pg, mark, "\n#\t Nothing saved: table test is as it was\n"))
      << pg->output();
  EXPECT_TRUE(matches(since(*pg, mark), R"(\n# ERR: SQLException in \.\./hw\.cpp.*\n\n# ERR: .*\n)"
                                        R"(not ok 1 - examples/connect\.php\n\n)" +
                                            std::string(kUnreachable) + R"([\s\S]*)"))
      << since(*pg, mark);
  ASSERT_TRUE(server.start());
  mark = pg->output().size();
  ASSERT_TRUE(press(win, "Save"));
  ASSERT_TRUE(wait_after(*pg, mark, "\n#\t Records saved\n")) << pg->output();
  EXPECT_EQ(since(*pg, mark), "\n#\t Records saved\n");
  pg_db = std::make_unique<Db>(server.params("pg"));
  EXPECT_EQ(rows(*pg_db, "SELECT id, product, price, flag FROM test ORDER BY id"),
            (std::vector<std::string>{"1|Ink|3|0", "2|Pen|5|1"}));
  EXPECT_EQ(rows(*pg_db, kTables), (std::vector<std::string>{"products", "test"}));
  close(*pg, win);
}

// shoplist-live: Add item waits in a trigger when the server stops. The
// program cannot read the list again at once, undoes the new row and says
// so; after the start its next action reads the list and does nothing
// else, and the one after works.
TEST_F(GuiServerRestart, ShoplistLiveAddStoppedThenStarted) {
  std::string win;
  std::unique_ptr<Db> sl_db = server.create_schema("sl");
  std::unique_ptr<Program> sl = start_live(*sl_db, win);
  ASSERT_FALSE(win.empty()) << sl->output();

  sl_db->exec("CREATE TRIGGER hold BEFORE INSERT ON test FOR EACH ROW DO SLEEP(60)");
  size_t mark = sl->output().size();
  live_add(win);
  ASSERT_TRUE(wait_until([&] {
    // The trigger runs: the program's statement is busy.
    return !sl_db
                ->rows("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = 'sl' AND "
                       "COMMAND = 'Query' AND ID <> CONNECTION_ID()")
                .empty();
  })) << sl->output();
  ASSERT_TRUE(server.stop());
  sl_db.reset();
  ASSERT_TRUE(wait_after(*sl, mark,
                         "#\t The connection was lost before the server answered: the list "
                         "could not be read again\n"))
      << sl->output();
  EXPECT_TRUE(matches(
      since(*sl, mark),
      R"(INSERT INTO test\(id, produs, yummy\) VALUES \(4, 'Description here' ,50\))"
      R"(# ERR: SQLException in \.\./live\.cpp.*\n# ERR: .*\nnot ok 1 - examples/connect\.php\n)" +
          std::string(kUnreachable) +
          R"(# ERR: .*\nnot ok 1 - examples/connect\.php\n#\t The connection was lost before the server answered: the list could not be read again\n)"))
      << since(*sl, mark);
  ASSERT_TRUE(server.start());
  sl_db = std::make_unique<Db>(server.params("sl"));
  sl_db->exec("DROP TRIGGER hold");
  mark = sl->output().size();
  live_remove(win, 0);
  ASSERT_TRUE(wait_after(*sl, mark, "#\t The list was read again: nothing else was done\n"))
      << sl->output();
  EXPECT_EQ(since(*sl, mark), "#\t The list was read again: nothing else was done\n");
  // The stopped INSERT never happened: the grid shows 3, 5, 7 again.
  mark = sl->output().size();
  live_remove(win, 0);
  ASSERT_TRUE(wait_after(*sl, mark, "DELETE FROM test WHERE id=3#\t Row was deleted!\n"))
      << sl->output();
  EXPECT_EQ(since(*sl, mark), "DELETE FROM test WHERE id=3#\t Row was deleted!\n");
  EXPECT_EQ(rows(*sl_db, "SELECT id, produs, yummy FROM test ORDER BY id"),
            (std::vector<std::string>{"5|five|100", "7|seven|70"}));
  screenshot("restart-stopped-during-action");
  close(*sl, win);
}
