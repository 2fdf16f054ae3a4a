// Cancel in the real productgrid-lite: a save held by the test proxy
// between two batches and stopped with Escape writes nothing; a save whose
// statement waits on the server for a lock is ended there (KILL QUERY) at
// a click on the Cancel button; a load at start, held, is stopped and
// leaves nothing a save could write over the table.
#include "test_pg_support.h"

#include "desktop.h"
#include "held_answer.h"

#include "db/cancel.h"

#include <gtest/gtest.h>

using namespace gridora_test;
using namespace pg_test;

namespace {

using GuiCancelSave = ProgramTest;

const std::string kCancelledLine = "\n#\t Save cancelled: nothing saved, table test is as it was\n";

// Fills table test with rows 3 to `n` beside the sample's two.
void add_rows(Db &db, int n) {
  std::string values;
  for (int i = 3; i <= n; i++)
    values += (values.empty() ? "" : ", ") + ("(" + std::to_string(i) + ", 'Row', 1, 0)");
  db.exec("INSERT INTO test VALUES " + values);
}

// Clicks the Cancel button of the caption's bar in window `win` of another
// process: it ends the bar on the right, at the top of the window (the
// toolkit draws the window's widgets in one window of the window system:
// nothing tells the button's place from outside).
bool click_cancel_button(const std::string &win) {
  int w = 0, h = 0;
  return window_size(win, &w, &h) && click_at(win, w - 45, 24);
}

std::string table_digest(Db &db) {
  return db.scalar("SELECT CONCAT(COUNT(*), ':', SUM(CRC32(CONCAT_WS(',', id, product, price, "
                   "flag)))) FROM test");
}

} // namespace

TEST_F(GuiCancelSave, EscapeStopsAHeldSaveAndNothingIsWritten) {
  add_rows(schema.db(), 2500);
  const std::string before = table_digest(schema.db());
  HeldAnswer held("productgrid-lite", schema.params());
  Program &p = held.program;
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  ASSERT_TRUE(wait_window_redrawn(win, "", "the loaded grid"));
  // A new row, so that the grid differs from the table.
  ASSERT_TRUE(click_at(win, 55, 185)); // Add item
  ASSERT_TRUE(wait_until([&] { return window_title(win) == "*Gridora"; }));

  // Slow round trips, so that the progress line and its Cancel button are
  // shown; the answer to the second batch of rows is held.
  held.hold("INSERT INTO", 2, 300000);
  const size_t mark = p.output().size();
  ASSERT_TRUE(click_at(win, 265, 185)); // Save
  ASSERT_TRUE(held.proxy.wait_held(60));
  // The line shows the rows written and the time taken, the Cancel button
  // beside it.
  EXPECT_TRUE(held.progress_going_on(win, "productgrid-lite-save-cancel-button"));
  ASSERT_TRUE(send_key(win, "Escape"));
  // The window answers while the reply is still held: "Cancelling ...",
  // its time going on.
  const std::string cancelling = window_pixels(win);
  EXPECT_TRUE(wait_window_redrawn(win, cancelling, "the line saying the save stops"));
  screenshot("productgrid-lite-save-cancelling");
  EXPECT_EQ(p.output().substr(mark).find(kCancelledLine), std::string::npos);
  held.release();
  ASSERT_TRUE(p.wait_output(kCancelledLine, 60)) << p.output().substr(mark);
  const std::string out = p.output().substr(mark);
  EXPECT_EQ(out.find("Records saved"), std::string::npos) << out;
  EXPECT_EQ(table_digest(schema.db()), before);
  // The grid keeps its edits: the title still says so, and a save now
  // writes them.
  EXPECT_EQ(window_title(win), "*Gridora");
  ASSERT_TRUE(click_at(win, 265, 185));
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n", 60)) << p.output().substr(mark);
  EXPECT_EQ(schema.db().scalar("SELECT COUNT(*) FROM test"), "2501");
  ASSERT_TRUE(send_key(win, "ctrl+w"));
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(GuiCancelSave, CancelButtonEndsAStatementWaitingOnTheServer) {
  add_rows(schema.db(), 300);
  const std::string before = table_digest(schema.db());
  ConnParams params = schema.params();
  Program p("productgrid-lite", {params.url, params.user, params.pass, params.database});
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  ASSERT_TRUE(wait_window_redrawn(win, "", "the loaded grid"));
  ASSERT_TRUE(click_at(win, 55, 185)); // Add item
  ASSERT_TRUE(wait_until([&] { return window_title(win) == "*Gridora"; }));
  // Another client holds the rows of table test: the save's check waits
  // for them on the server.
  Db other(params);
  other.exec("SET SESSION innodb_lock_wait_timeout = 100");
  other.exec("START TRANSACTION");
  other.scalar("SELECT COUNT(*) FROM test FOR UPDATE");
  const size_t mark = p.output().size();
  ASSERT_TRUE(click_at(win, 265, 185)); // Save
  // A statement of the program's that runs on the server.
  ASSERT_TRUE(
      wait_until([&] { return statements_running(schema.db(), other.connection_id()) != "0"; }, 30))
      << p.output().substr(mark);
  // The Cancel button at the right end of the caption's bar, once shown.
  const std::string shown = window_pixels(win);
  ASSERT_TRUE(wait_window_redrawn(win, shown, "the progress line with its Cancel button"));
  screenshot("productgrid-lite-save-waiting-cancel");
  ASSERT_TRUE(click_cancel_button(win));
  // Ended by the server long before the lock wait's 100 seconds.
  ASSERT_TRUE(p.wait_output(kCancelledLine, 30)) << p.output().substr(mark);
  EXPECT_TRUE(no_statement_running(schema.db(), other.connection_id()));
  other.exec("ROLLBACK");
  EXPECT_EQ(table_digest(schema.db()), before);
  EXPECT_EQ(window_title(win), "*Gridora");
  ASSERT_TRUE(send_key(win, "ctrl+w"));
  ASSERT_TRUE(answer_program_dialog("Unsaved changes", p.pid(), "alt+w"));
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(GuiCancelSave, ProductgridLoadHeldAndCancelledKeepsTheGridItsRowsAndItsDigest) {
  HeldAnswer held("productgrid", schema.params());
  Program &p = held.program;
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  const std::string empty = window_pixels(win);
  std::string dialog = open_data_source(win, p.pid());
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  ASSERT_TRUE(p.wait_output("\n#\t\t Fetching row 1\t")) << p.output();
  ASSERT_TRUE(wait_window_redrawn(win, empty, "the loaded grid"));
  // Another client's row would be in a load that went through.
  schema.db().exec("INSERT INTO test VALUES (3, 'Pad', 7, 0)");

  // The load again, its answer held: Escape stops it.
  held.hold("FROM test");
  dialog = open_data_source(win, p.pid());
  ASSERT_FALSE(dialog.empty());
  const size_t mark = p.output().size();
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  ASSERT_TRUE(held.wait_held()) << p.output();
  EXPECT_TRUE(held.progress_going_on(win, "productgrid-load-cancel-button"));
  ASSERT_TRUE(send_key(win, "Escape"));
  held.release();
  ASSERT_TRUE(p.wait_output("\n#\t Load cancelled: the grid is as it was\n", 30))
      << p.output().substr(mark);
  EXPECT_EQ(p.output().substr(mark).find("Fetching row"), std::string::npos)
      << p.output().substr(mark);

  // The grid is the one loaded first, with what the save compares the
  // table with: the save finds the other client's row and keeps it.
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(p.wait_output(
      "\n#\t Records saved; 1 row another client changed since the load is kept and shown\n", 30))
      << p.output().substr(mark);
  EXPECT_EQ(schema.db().scalar("SELECT GROUP_CONCAT(id ORDER BY id) FROM test"), "1,2,3");
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
}

// The load at start of productgrid-lite and pricegrid with the server's
// answer held (to the data statement, or to the lookup statement read
// after the rows): the window comes in its busy state, Escape stops the
// load (ended on the server), and the window has neither grid nor Save,
// so that nothing empty or half read can be written over table test; Load
// loads it.
TEST_F(GuiCancelSave, HeldLoadAtStartCancelledLeavesNothingToSaveAndLoadsAgain) {
  add_rows(schema.db(), 300);
  const std::string before = table_digest(schema.db());
  std::string rows_read =
      std::string(kHeader) +
      "\n#\t Running 'SELECT id, product, price, flag FROM test ORDER BY id ASC'\n";
  for (int i = 0; i < 300; i++)
    rows_read += "\n#\t\t Fetching row " + std::to_string(i) + "\t";
  struct Case {
    std::string program, held, before_cancel, shot;
  };
  const Case cases[] = {
      {"productgrid-lite", "FROM test ORDER BY id ASC", kHeader, "productgrid-lite-start-load"},
      {"pricegrid", "FROM test ORDER BY id ASC", kHeader, "pricegrid-start-load"},
      {"productgrid-lite", "FROM products ORDER BY", rows_read, "productgrid-lite-start-lookup"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program + ", " + c.held);
    HeldAnswer held(c.program, schema.params());
    Program &p = held.program;
    held.hold(c.held);
    ASSERT_TRUE(held.wait_held()) << p.output();
    // Shown while the load waits, with its progress line and Cancel.
    std::string win = find_window("Gridora", 30, p.pid());
    ASSERT_FALSE(win.empty()) << p.output();
    EXPECT_TRUE(held.progress_going_on(win, c.shot + "-cancel-button"));
    ASSERT_TRUE(send_key(win, "Escape"));
    held.release();
    const std::string cancelled = c.before_cancel + "\n#\t Load cancelled: nothing was loaded\n";
    ASSERT_TRUE(p.wait_output(cancelled, 30)) << p.output();
    EXPECT_TRUE(no_statement_running(schema.db()));
    const std::string after_cancel = window_pixels(win);
    screenshot(c.shot + "-cancelled");
    // No Save to press, no grid to take Ctrl+S: nothing is written.
    ASSERT_TRUE(send_key(win, "ctrl+s"));
    ASSERT_TRUE(click_at(win, 265, 185));
    EXPECT_FALSE(p.wait_output("Records saved", 1)) << p.output();
    EXPECT_EQ(p.output(), cancelled);
    EXPECT_EQ(table_digest(schema.db()), before);

    // Load, beside the outcome line (Alt+L), loads the table, and a save
    // then writes what it holds (pricegrid's would ask first about the
    // flag column it lacks).
    ASSERT_TRUE(send_key(win, "alt+l"));
    ASSERT_TRUE(p.wait_output(cancelled + kHeader, 30)) << p.output();
    ASSERT_TRUE(p.wait_output("\n#\t\t Fetching row 299\t", 30)) << p.output();
    ASSERT_TRUE(wait_window_redrawn(win, after_cancel, "the loaded grid"));
    if (c.program == "productgrid-lite") {
      ASSERT_TRUE(send_key(win, "ctrl+s"));
      ASSERT_TRUE(p.wait_output("\n#\t Records saved\n", 30)) << p.output();
    }
    EXPECT_EQ(table_digest(schema.db()), before);
    ASSERT_TRUE(send_key(win, "ctrl+w"));
    EXPECT_EQ(p.wait_exit(), 0);
  }
}

// A load at start slower than half a second shows the window while it
// runs; left to its end, it prints what a quick one prints and leaves the
// window a quick one leaves, its buttons at work.
TEST_F(GuiCancelSave, SlowLoadAtStartShowsTheWindowAndEndsAsAQuickOne) {
  HeldAnswer held("productgrid-lite", schema.params());
  Program &p = held.program;
  held.hold("FROM test ORDER BY id ASC");
  ASSERT_TRUE(held.wait_held()) << p.output();
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  const std::string loading = window_pixels(win);
  held.release();
  ASSERT_TRUE(p.wait_output(kLiteSampleTranscript, 30)) << p.output();
  ASSERT_TRUE(wait_window_redrawn(win, loading, "the loaded grid"));
  EXPECT_EQ(p.output(), kLiteSampleTranscript);
  screenshot("productgrid-lite-slow-start-loaded");
  ASSERT_TRUE(click_until_title(win, 55, 185, "*Gridora")); // Add item
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n", 30)) << p.output();
  // The new row is numbered by the count of rows loaded, as always.
  EXPECT_EQ(schema.db().scalar("SELECT GROUP_CONCAT(id ORDER BY id) FROM test"), "1,2,2");
  ASSERT_TRUE(send_key(win, "ctrl+w"));
  EXPECT_EQ(p.wait_exit(), 0);
}
