// shoplist-live while a write-through waits for the server (the test proxy
// holds its answer): the watch cursor, what is clicked or pressed meanwhile
// thrown away, and the click that ended a cell's edit still done.
#include "desktop.h"
#include "fixture.h"
#include "proxy.h"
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

} // namespace

TEST_F(GuiLiveBusy, InputDuringAHeldWriteIsThrownAwayTheClickThatEndedAnEditIsNot) {
  ASSERT_TRUE(watch_cursor_known()) << "no cursor theme to load the watch cursor from";
  ScratchSchema schema;
  schema.db().exec(SL_CREATE_TABLE);
  schema.db().exec("INSERT INTO test VALUES (1, 'Milk', 40), (2, 'Tea', 60)");
  Proxy proxy;
  ConnParams p = schema.params();
  Program prog("shoplist-live", {proxy.url(), p.user, p.pass, p.database});
  std::string expected =
      std::string(kHeader) + kRunning + "#\t\t Fetching row 0\t#\t\t Fetching row 1\t";
  ASSERT_TRUE(prog.wait_output(expected)) << prog.output();
  std::string win = find_window("Shopping list", 30, prog.pid());
  ASSERT_FALSE(win.empty()) << prog.output();
  ASSERT_TRUE(wait_window_redrawn(win, "", "the loaded list"));

  // The second row selected by its Yummy cell: the grid has the focus, so
  // Insert adds an item and Delete removes that row.
  ASSERT_TRUE(click_cell(win, kYummy, 1));
  EXPECT_FALSE(watch_cursor_shown());
  const std::string normal = cursor_image();
  proxy.hold_reply("INSERT INTO");
  ASSERT_TRUE(xdo({"key", "Insert"}));
  ASSERT_TRUE(proxy.wait_held(30)) << prog.output();
  // The pointer moved over the grid: the watch shows while the row waits.
  ASSERT_TRUE(xdo({"mousemove", "--window", win, "150", "120"}));
  EXPECT_TRUE(wait_for("the watch cursor", [] { return watch_cursor_shown(); }));
  screenshot("shoplist-live-write-held");
  // Each of these would change the list: Insert on the grid adds an item,
  // Delete removes the selected one, and so does a click on "Remove item";
  // a click on "Add item" adds one.
  ASSERT_TRUE(xdo({"key", "Insert"}));
  ASSERT_TRUE(xdo({"key", "Delete"}));
  ASSERT_TRUE(press_row_button(win, kShoplistButtons, "Add item"));
  ASSERT_TRUE(press_row_button(win, kShoplistButtons, "Remove item"));
  proxy.release();
  expected += inserted(3);
  ASSERT_TRUE(prog.wait_output(expected)) << prog.output();
  ASSERT_TRUE(xdo({"mousemove", "--window", win, "150", "120"}));
  EXPECT_TRUE(wait_for("the normal cursor", [&] { return cursor_image() == normal; }));
  EXPECT_FALSE(watch_cursor_shown());
  EXPECT_EQ(prog.output(), expected);

  // The new row's Product is being edited: what is typed replaces its
  // text. A click on the first row ends the edit (the grid's own press
  // handling), and its write is held until the click's release has come:
  // the edit is written, then the click selects the first row as it does,
  // so that "Remove item" removes it; nothing given during the first write
  // came in between.
  ASSERT_TRUE(xdo({"type", "--delay", "5", "Bread"}));
  proxy.hold_reply("UPDATE test");
  ASSERT_TRUE(click_cell(win, kYummy, 0));
  ASSERT_TRUE(proxy.wait_held(30)) << prog.output();
  proxy.release();
  expected += "UPDATE test SET produs='Bread' WHERE id=3#\t Row was updated!\n";
  ASSERT_TRUE(prog.wait_output(expected)) << prog.output();
  ASSERT_TRUE(press_row_button(win, kShoplistButtons, "Remove item"));
  expected += "DELETE FROM test WHERE id=1#\t Row was deleted!\n";
  ASSERT_TRUE(prog.wait_output(expected)) << prog.output();
  EXPECT_EQ(prog.output(), expected);
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Entry>{{2, "Tea", 60}, {3, "Bread", 50}}));
  screenshot("shoplist-live-after-held-writes");

  shell_output("wmctrl -i -c " + win);
  EXPECT_EQ(prog.wait_exit(), 0);
  EXPECT_EQ(prog.output(), expected);
}

TEST_F(GuiLiveBusy, EscapeEndsACheckWaitingForALockButNotAWriteWhoseCommitWasSent) {
  ScratchSchema schema;
  schema.db().exec(SL_CREATE_TABLE);
  schema.db().exec("INSERT INTO test VALUES (1, 'Milk', 40), (2, 'Tea', 60)");
  Proxy proxy;
  ConnParams p = schema.params();
  Program prog("shoplist-live", {proxy.url(), p.user, p.pass, p.database});
  std::string expected =
      std::string(kHeader) + kRunning + "#\t\t Fetching row 0\t#\t\t Fetching row 1\t";
  ASSERT_TRUE(prog.wait_output(expected)) << prog.output();
  std::string win = find_window("Shopping list", 30, prog.pid());
  ASSERT_FALSE(win.empty()) << prog.output();
  ASSERT_TRUE(wait_window_redrawn(win, "", "the loaded list"));

  // Another client holds row 2: the check of its removal waits on the
  // server until Escape ends it there.
  Db other(p);
  other.exec("SET SESSION innodb_lock_wait_timeout = 100");
  other.exec("START TRANSACTION");
  other.scalar("SELECT COUNT(*) FROM test WHERE id = 2 FOR UPDATE");
  ASSERT_TRUE(click_cell(win, kYummy, 1));
  ASSERT_TRUE(xdo({"key", "Delete"}));
  const std::string waiting =
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND = 'Query' AND INFO IS "
      "NOT NULL AND ID NOT IN (CONNECTION_ID(), " +
      std::to_string(other.connection_id()) + ")";
  ASSERT_TRUE(wait_until([&] { return schema.db().scalar(waiting) != "0"; }, 30)) << prog.output();
  ASSERT_TRUE(xdo({"key", "Escape"}));
  expected += "#\t Change cancelled: nothing was changed\n";
  ASSERT_TRUE(prog.wait_output(expected, 30)) << prog.output();
  // The server's thread may list the statement for a moment after KILL.
  EXPECT_TRUE(wait_until([&] { return schema.db().scalar(waiting) == "0"; }, 5));
  other.exec("ROLLBACK");
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Entry>{{1, "Milk", 40}, {2, "Tea", 60}}));

  // The INSERT goes with its COMMIT: Escape while its answer is held comes
  // too late, the window says so, and the row is added.
  proxy.hold_reply("INSERT INTO");
  ASSERT_TRUE(xdo({"key", "Insert"}));
  ASSERT_TRUE(proxy.wait_held(30)) << prog.output();
  const std::string held = window_pixels(win);
  ASSERT_TRUE(xdo({"key", "Escape"}));
  EXPECT_TRUE(wait_window_redrawn(win, held, "the line saying the cancel comes too late"));
  screenshot("shoplist-live-cancel-too-late");
  proxy.release();
  expected += inserted(3);
  ASSERT_TRUE(prog.wait_output(expected)) << prog.output();
  EXPECT_EQ(prog.output(), expected);
  EXPECT_EQ(table_rows(schema.db()),
            (std::vector<Entry>{{1, "Milk", 40}, {2, "Tea", 60}, {3, "Description here", 50}}));
  shell_output("wmctrl -i -c " + win);
  EXPECT_EQ(prog.wait_exit(), 0);
}
