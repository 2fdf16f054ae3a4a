// Cancel in the real querygrid: a load held by the test proxy and stopped
// with Escape keeps the grid and the statements it was loaded with.
#include "test_qg_support.h"

#include "desktop.h"
#include "proxy.h"

using namespace gridora_test;
using namespace qg_test;
using gridora_test::click_at;

namespace {

const char *const kAll = "SELECT products, no, price, flag FROM test ORDER BY no";

// Waits until `proxy` holds something, reading what `p` prints meanwhile
// (a save echoes its INSERTs: a pipe left unread would hold it up).
bool wait_held_reading(Proxy &proxy, Program &p, double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.1) {
    if (proxy.wait_held(0.05))
      return true;
    p.wait_output("\001", 0.05);
  }
  return false;
}

} // namespace

TEST(GuiQuerygridCancel, EscapeStopsAHeldLoadAndTheGridStaysWithItsStatement) {
  ScratchSchema s;
  create_sample_tables(s.db());
  Proxy proxy;
  ConnParams params = s.params();
  Program p("querygrid", {proxy.url(), params.user, params.pass, params.database});
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  const std::string empty = window_pixels(win);
  std::string dialog = open_data_source(win, p.pid());
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  ASSERT_TRUE(wait_window_redrawn(win, empty, "the loaded grid"));

  // A load of another statement, its answer held: Escape stops it.
  const std::string fewer = "SELECT products, no, price, flag FROM test WHERE no < 3";
  dialog = open_data_source(win, p.pid());
  ASSERT_FALSE(dialog.empty());
  send_key(dialog, "alt+s");
  xdo({"type", "--delay", "5", fewer});
  proxy.set_round_trip_us(200000);
  proxy.hold_reply(fewer);
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  ASSERT_TRUE(proxy.wait_held(30)) << p.output();
  // "Reading rows ..." with the time it takes, and the Cancel button.
  const std::string held = window_pixels(win);
  EXPECT_TRUE(wait_window_redrawn(win, held, "the progress line's time going on"));
  screenshot("querygrid-load-cancel-button");
  ASSERT_TRUE(send_key(win, "Escape"));
  proxy.set_round_trip_us(0);
  proxy.release();
  ASSERT_TRUE(p.wait_output("\n#\t Load cancelled: the grid is as it was\n", 30)) << p.output();
  screenshot("querygrid-load-cancelled");

  // The grid is the one loaded first, with the statement it came from: a
  // new row and a save write all of table test, not the rows of the
  // cancelled statement.
  ASSERT_TRUE(send_key(win, "ctrl+n"));
  ASSERT_TRUE(wait_until([&] { return window_title(win) == "*Gridora"; }));
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n", 30)) << p.output();
  EXPECT_EQ(table_rows(s.db(), kAll).size(), 5u) << p.output();
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST(GuiQuerygridCancel, EscapeStopsAHeldSaveButNotOneWhoseCommitWasSent) {
  ScratchSchema s;
  create_sample_tables(s.db());
  std::string values;
  for (int i = 5; i <= 2500; i++)
    values += (values.empty() ? "" : ", ") + ("('Row', " + std::to_string(i) + ", 1, 0)");
  s.db().exec("INSERT INTO test VALUES " + values);
  const std::string before = s.db().scalar("SELECT CONCAT(COUNT(*), ':', SUM(CRC32(CONCAT_WS(',', "
                                           "products, no, price, flag)))) FROM test");
  Proxy proxy;
  ConnParams params = s.params();
  Program p("querygrid", {proxy.url(), params.user, params.pass, params.database});
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  const std::string empty = window_pixels(win);
  std::string dialog = open_data_source(win, p.pid());
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  ASSERT_TRUE(wait_window_redrawn(win, empty, "the loaded grid"));
  ASSERT_TRUE(send_key(win, "ctrl+n"));
  ASSERT_TRUE(wait_until([&] { return window_title(win) == "*Gridora"; }));

  // The answer to the second batch of rows held: Escape stops the save,
  // which is rolled back.
  proxy.set_round_trip_us(300000);
  proxy.hold_reply("INSERT INTO", 2);
  size_t mark = p.output().size();
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(wait_held_reading(proxy, p, 60)) << p.output().substr(mark);
  const std::string held = window_pixels(win);
  EXPECT_TRUE(wait_window_redrawn(win, held, "the progress line's time going on"));
  screenshot("querygrid-save-cancel-button");
  ASSERT_TRUE(send_key(win, "Escape"));
  proxy.set_round_trip_us(0);
  proxy.release();
  const std::string cancelled = "\n#\t Save cancelled: nothing saved, table test is as it was\n";
  ASSERT_TRUE(p.wait_output(cancelled, 60)) << p.output().substr(mark);
  std::string out = p.output().substr(mark);
  EXPECT_EQ(out.find("Records saved"), std::string::npos);
  // Only the batches sent were echoed: the cancel came before the third.
  size_t inserts = 0;
  for (size_t at = out.find("INSERT INTO"); at != std::string::npos;
       at = out.find("INSERT INTO", at + 1))
    inserts++;
  EXPECT_LT(inserts, 2501u);
  EXPECT_EQ(s.db().scalar("SELECT CONCAT(COUNT(*), ':', SUM(CRC32(CONCAT_WS(',', products, no, "
                          "price, flag)))) FROM test"),
            before);
  EXPECT_EQ(window_title(win), "*Gridora");

  // The batch with the COMMIT held: Escape is too late, the save ends.
  proxy.hold_reply("COMMIT");
  mark = p.output().size();
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(wait_held_reading(proxy, p, 60)) << p.output().substr(mark);
  const std::string committing = window_pixels(win);
  ASSERT_TRUE(send_key(win, "Escape"));
  EXPECT_TRUE(wait_window_redrawn(win, committing, "the line saying the cancel comes too late"));
  screenshot("querygrid-save-cancel-too-late");
  proxy.release();
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n", 60)) << p.output().substr(mark);
  EXPECT_EQ(p.output().substr(mark).find("cancelled"), std::string::npos);
  EXPECT_EQ(s.db().scalar("SELECT COUNT(*) FROM test"), "2501");
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
}
