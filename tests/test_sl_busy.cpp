// shoplist-live while a write-through waits for the server (the test proxy
// holds its answer): the watch cursor, what is clicked or pressed meanwhile
// thrown away, and the click that ended a cell's edit still done; Escape
// during a check, a write, the reading of the list at start and inside a
// write.
#include "desktop.h"
#include "fixture.h"
#include "held_answer.h"
#include "statements.h"
#include "test_sl_support.h"

#include <gtest/gtest.h>

using namespace gridora_test;
using namespace sl_test;

namespace {

using GuiLiveBusy = testing::Test;

// The grid's Yummy column (a click there only selects the row).
const int kYummy = 2;

std::string inserted(int id) {
  return insert_statement(id, "Description here", 50) + "#\t New row created!\n";
}

// shoplist-live over a table of Milk and Tea, through the test proxy, its
// list loaded: the window, and what it printed in `expected`.
struct LiveList {
  explicit LiveList(ScratchSchema &schema) : held("shoplist-live", make(schema)) {
    expected = std::string(kHeader) + kRunning + "#\t\t Fetching row 0\t#\t\t Fetching row 1\t";
    loaded = held.program.wait_output(expected);
    win = find_window("Shopping list", 30, held.program.pid());
    loaded = loaded && !win.empty() && wait_window_redrawn(win, "", "the loaded list");
  }
  static ConnParams make(ScratchSchema &schema) {
    schema.db().exec(SL_CREATE_TABLE);
    schema.db().exec("INSERT INTO test VALUES (1, 'Milk', 40), (2, 'Tea', 60)");
    return schema.params();
  }
  HeldAnswer held;
  Program &prog = held.program;
  std::string expected;
  std::string win;
  bool loaded = false;
};

} // namespace

TEST_F(GuiLiveBusy, InputDuringAHeldWriteIsThrownAwayTheClickThatEndedAnEditIsNot) {
  ASSERT_TRUE(watch_cursor_known()) << "no cursor theme to load the watch cursor from";
  ScratchSchema schema;
  LiveList live(schema);
  ASSERT_TRUE(live.loaded) << live.prog.output();

  // The second row selected by its Yummy cell: the grid has the focus, so
  // Insert adds an item and Delete removes that row.
  ASSERT_TRUE(click_cell(live.win, kYummy, 1));
  EXPECT_FALSE(watch_cursor_shown());
  const std::string normal = cursor_image();
  live.held.proxy.hold_reply("INSERT INTO");
  ASSERT_TRUE(xdo({"key", "Insert"}));
  ASSERT_TRUE(live.held.proxy.wait_held(30)) << live.prog.output();
  // The pointer moved over the grid: the watch shows while the row waits.
  ASSERT_TRUE(xdo({"mousemove", "--window", live.win, "150", "120"}));
  EXPECT_TRUE(wait_for("the watch cursor", [] { return watch_cursor_shown(); }));
  screenshot("shoplist-live-write-held");
  // Each of these would change the list: Insert on the grid adds an item,
  // Delete removes the selected one, and so does a click on "Remove item";
  // a click on "Add item" adds one.
  ASSERT_TRUE(xdo({"key", "Insert"}));
  ASSERT_TRUE(xdo({"key", "Delete"}));
  ASSERT_TRUE(press_row_button(live.win, kShoplistButtons, "Add item"));
  ASSERT_TRUE(press_row_button(live.win, kShoplistButtons, "Remove item"));
  live.held.proxy.release();
  live.expected += inserted(3);
  ASSERT_TRUE(live.prog.wait_output(live.expected)) << live.prog.output();
  ASSERT_TRUE(xdo({"mousemove", "--window", live.win, "150", "120"}));
  EXPECT_TRUE(wait_for("the normal cursor", [&] { return cursor_image() == normal; }));
  EXPECT_FALSE(watch_cursor_shown());
  EXPECT_EQ(live.prog.output(), live.expected);

  // The new row's Product is being edited: what is typed replaces its
  // text. A click on the first row ends the edit (the grid's own press
  // handling), and its write is held until the click's release has come:
  // the edit is written, then the click selects the first row as it does,
  // so that "Remove item" removes it; nothing given during the first write
  // came in between.
  ASSERT_TRUE(xdo({"type", "--delay", "5", "Bread"}));
  live.held.proxy.hold_reply("UPDATE test");
  ASSERT_TRUE(click_cell(live.win, kYummy, 0));
  ASSERT_TRUE(live.held.proxy.wait_held(30)) << live.prog.output();
  live.held.proxy.release();
  live.expected += "UPDATE test SET produs='Bread' WHERE id=3#\t Row was updated!\n";
  ASSERT_TRUE(live.prog.wait_output(live.expected)) << live.prog.output();
  ASSERT_TRUE(press_row_button(live.win, kShoplistButtons, "Remove item"));
  live.expected += "DELETE FROM test WHERE id=1#\t Row was deleted!\n";
  ASSERT_TRUE(live.prog.wait_output(live.expected)) << live.prog.output();
  EXPECT_EQ(live.prog.output(), live.expected);
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Entry>{{2, "Tea", 60}, {3, "Bread", 50}}));
  screenshot("shoplist-live-after-held-writes");

  shell_output("wmctrl -i -c " + live.win);
  EXPECT_EQ(live.prog.wait_exit(), 0);
  EXPECT_EQ(live.prog.output(), live.expected);
}

TEST_F(GuiLiveBusy, EscapeEndsACheckWaitingForALockButNotAWriteWhoseCommitWasSent) {
  ScratchSchema schema;
  LiveList live(schema);
  ASSERT_TRUE(live.loaded) << live.prog.output();

  // Another client holds row 2: the check of its removal waits on the
  // server until Escape ends it there.
  Db other(schema.params());
  other.exec("SET SESSION innodb_lock_wait_timeout = 100");
  other.exec("START TRANSACTION");
  other.scalar("SELECT COUNT(*) FROM test WHERE id = 2 FOR UPDATE");
  ASSERT_TRUE(click_cell(live.win, kYummy, 1));
  ASSERT_TRUE(xdo({"key", "Delete"}));
  ASSERT_TRUE(
      wait_until([&] { return statements_running(schema.db(), other.connection_id()) != "0"; }, 30))
      << live.prog.output();
  ASSERT_TRUE(xdo({"key", "Escape"}));
  live.expected += "#\t Change cancelled: nothing was changed\n";
  ASSERT_TRUE(live.prog.wait_output(live.expected, 30)) << live.prog.output();
  EXPECT_TRUE(no_statement_running(schema.db(), other.connection_id()));
  other.exec("ROLLBACK");
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Entry>{{1, "Milk", 40}, {2, "Tea", 60}}));

  // The INSERT goes with its COMMIT: Escape while its answer is held comes
  // too late, the window says so, and the row is added.
  live.held.proxy.hold_reply("INSERT INTO");
  ASSERT_TRUE(xdo({"key", "Insert"}));
  ASSERT_TRUE(live.held.proxy.wait_held(30)) << live.prog.output();
  const std::string held = window_pixels(live.win);
  ASSERT_TRUE(xdo({"key", "Escape"}));
  EXPECT_TRUE(wait_window_redrawn(live.win, held, "the line saying the cancel comes too late"));
  screenshot("shoplist-live-cancel-too-late");
  live.held.proxy.release();
  live.expected += inserted(3);
  ASSERT_TRUE(live.prog.wait_output(live.expected)) << live.prog.output();
  EXPECT_EQ(live.prog.output(), live.expected);
  EXPECT_EQ(table_rows(schema.db()),
            (std::vector<Entry>{{1, "Milk", 40}, {2, "Tea", 60}, {3, "Description here", 50}}));
  shell_output("wmctrl -i -c " + live.win);
  EXPECT_EQ(live.prog.wait_exit(), 0);
}

// The reading of the list at start, its answer held (shoplist-live's
// query; shoplist-seed's third sample row): the window comes in its busy
// state, Escape stops the reading, and the window shows no list and no
// buttons, but Load, which reads (or seeds) it again.
TEST_F(GuiLiveBusy, HeldReadingAtStartCancelledShowsNoListAndLoadsAgain) {
  const std::string seeding =
      std::string(kHeader) + "#\t Test table created\n" + insert_statement(1, "dasdfsdfa", 20) +
      insert_statement(2, "asdcSACASVC", 30) + insert_statement(3, "dfASFavadv", 10);
  struct Case {
    const char *program;
    std::string held;
    std::string before_cancel; // what it printed when the answer was held
    std::string loaded;        // what Load prints at the end
    std::vector<Entry> table;  // table test after the cancel
  };
  const std::vector<Entry> two = {{1, "Milk", 40}, {2, "Tea", 60}};
  const Case cases[] = {
      {"shoplist-live", SL_SELECT_ITEMS, kHeader, "#\t\t Fetching row 1\t", two},
      {"shoplist-seed",
       insert_statement(3, "dfASFavadv", 10),
       seeding,
       "#\t\t Fetching row 3\t",
       {{1, "dasdfsdfa", 20}, {2, "asdcSACASVC", 30}, {3, "dfASFavadv", 10}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    ScratchSchema schema;
    LiveList::make(schema);
    HeldAnswer held(c.program, schema.params());
    Program &prog = held.program;
    held.hold(c.held);
    ASSERT_TRUE(held.wait_held()) << prog.output();
    std::string win = find_window("Shopping list", 30, prog.pid());
    ASSERT_FALSE(win.empty()) << prog.output();
    EXPECT_TRUE(held.progress_going_on(win, std::string(c.program) + "-start-cancel-button"));
    ASSERT_TRUE(xdo({"key", "Escape"}));
    held.release();
    const std::string cancelled = c.before_cancel + "#\t Load cancelled: nothing was loaded\n";
    ASSERT_TRUE(prog.wait_output(cancelled, 30)) << prog.output();
    EXPECT_EQ(prog.output(), cancelled);
    EXPECT_TRUE(no_statement_running(schema.db()));
    EXPECT_EQ(table_rows(schema.db()), c.table);
    const std::string after_cancel = window_pixels(win);
    screenshot(std::string(c.program) + "-start-cancelled");
    // Nothing to add to or remove from: Insert and Delete do nothing.
    ASSERT_TRUE(xdo({"key", "Insert"}));
    ASSERT_TRUE(xdo({"key", "Delete"}));
    EXPECT_FALSE(prog.wait_output("New row", 1));
    EXPECT_EQ(prog.output(), cancelled);

    // Load (Alt+L) reads the list.
    ASSERT_TRUE(send_key(win, "alt+l"));
    ASSERT_TRUE(prog.wait_output(cancelled + kHeader, 30)) << prog.output();
    ASSERT_TRUE(prog.wait_output(c.loaded, 30)) << prog.output();
    ASSERT_TRUE(wait_window_redrawn(win, after_cancel, "the loaded list"));
    if (std::string(c.program) == "shoplist-live")
      EXPECT_EQ(table_rows(schema.db()), two);
    else
      EXPECT_EQ(table_rows(schema.db()).size(), 4u);
    shell_output("wmctrl -i -c " + win);
    EXPECT_EQ(prog.wait_exit(), 0);
  }
}

// The list read again after a refused change, its answer held: Escape
// stops the reading, the line says so, and the next change reads the list
// first and does nothing else; the one after it gives a number no row
// holds, and nothing another client wrote is lost.
TEST_F(GuiLiveBusy, HeldReadingInsideAChangeCancelledTheNextChangeReadsTheListFirst) {
  ScratchSchema schema;
  LiveList live(schema);
  ASSERT_TRUE(live.loaded) << live.prog.output();
  // Another client changes row 2 and adds row 3.
  schema.db().exec("UPDATE test SET produs = 'Coffee' WHERE id = 2");
  schema.db().exec("INSERT INTO test VALUES (3, 'Jam', 10)");

  // The removal of row 2 finds it changed, and reads the list again.
  ASSERT_TRUE(click_cell(live.win, kYummy, 1));
  live.held.hold(SL_SELECT_ITEMS);
  size_t mark = live.prog.output().size();
  ASSERT_TRUE(xdo({"key", "Delete"}));
  ASSERT_TRUE(live.held.wait_held()) << live.prog.output();
  EXPECT_TRUE(live.held.progress_going_on(live.win, "shoplist-live-reread-cancel-button"));
  ASSERT_TRUE(xdo({"key", "Escape"}));
  live.held.release();
  const std::string cancelled =
      "#\t Row 2 was changed by another client, nothing was written: reading the list again was "
      "cancelled; the next change reads it first\n";
  ASSERT_TRUE(live.held.wait_output_after(mark, cancelled)) << live.prog.output();
  EXPECT_EQ(live.prog.output().substr(mark), cancelled);
  EXPECT_TRUE(no_statement_running(schema.db()));
  screenshot("shoplist-live-reread-cancelled");

  // Insert reads the list first, and adds nothing.
  mark = live.prog.output().size();
  ASSERT_TRUE(xdo({"key", "Insert"}));
  const std::string read = "#\t The list was read again: nothing else was done\n";
  ASSERT_TRUE(live.held.wait_output_after(mark, read)) << live.prog.output();
  EXPECT_EQ(live.prog.output().substr(mark), read);
  // The next Insert takes the first number no row of the table holds.
  mark = live.prog.output().size();
  ASSERT_TRUE(xdo({"key", "Insert"}));
  ASSERT_TRUE(live.held.wait_output_after(mark, inserted(4))) << live.prog.output();
  EXPECT_EQ(live.prog.output().substr(mark), inserted(4));
  EXPECT_EQ(table_rows(schema.db()),
            (std::vector<Entry>{
                {1, "Milk", 40}, {2, "Coffee", 60}, {3, "Jam", 10}, {4, "Description here", 50}}));
  shell_output("wmctrl -i -c " + live.win);
  EXPECT_EQ(live.prog.wait_exit(), 0);
}
