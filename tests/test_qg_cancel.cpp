// Cancel in the real querygrid: a load held by the test proxy (its data
// statement or its lookup statement) and stopped with Escape keeps the
// grid and the statements it was loaded with.
#include "test_qg_support.h"

#include "desktop.h"
#include "held_answer.h"

using namespace gridora_test;
using namespace qg_test;
using gridora_test::click_at;

namespace {

const char *const kAll = "SELECT products, no, price, flag FROM test ORDER BY no";

} // namespace

TEST(GuiQuerygridCancel, EscapeStopsAHeldLoadAndTheGridStaysWithItsStatement) {
  ScratchSchema s;
  create_sample_tables(s.db());
  HeldAnswer held("querygrid", s.params());
  Program &p = held.program;
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  const std::string empty = window_pixels(win);
  std::string dialog = open_data_source(win, p.pid());
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  ASSERT_TRUE(wait_window_redrawn(win, empty, "the loaded grid"));

  // A load of another statement, the answer to its data statement or to
  // its lookup statement (read after the rows) held: Escape stops it.
  const std::string fewer = "SELECT products, no, price, flag FROM test WHERE no < 3";
  struct Case {
    const char *held;
    const char *shot;
  };
  const Case cases[] = {{"WHERE no < 3", "querygrid-load-cancel-button"},
                        {"FROM products ORDER BY", "querygrid-lookup-cancel-button"}};
  size_t rows = 4;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.held);
    dialog = open_data_source(win, p.pid());
    ASSERT_FALSE(dialog.empty());
    send_key(dialog, "alt+s");
    xdo({"type", "--delay", "5", fewer});
    held.hold(c.held);
    const size_t mark = p.output().size();
    ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
    ASSERT_TRUE(held.wait_held()) << p.output();
    // "Reading rows ..." with the time it takes, and the Cancel button.
    EXPECT_TRUE(held.progress_going_on(win, c.shot));
    ASSERT_TRUE(send_key(win, "Escape"));
    held.release();
    const std::string cancelled = "\n#\t Load cancelled: the grid is as it was\n";
    ASSERT_TRUE(held.wait_output_after(mark, cancelled)) << p.output();
    EXPECT_EQ(p.output().substr(mark), cancelled);
    EXPECT_TRUE(no_statement_running(s.db()));
    screenshot(std::string(c.shot) + "-cancelled");

    // The grid is the one loaded first, with the statement it came from: a
    // new row and a save write all of table test, not the rows of the
    // cancelled statement.
    ASSERT_TRUE(send_key(win, "ctrl+n"));
    ASSERT_TRUE(wait_until([&] { return window_title(win) == "*Gridora"; }));
    ASSERT_TRUE(send_key(win, "ctrl+s"));
    ASSERT_TRUE(held.wait_output_after(mark, "\n#\t Records saved\n")) << p.output();
    EXPECT_EQ(table_rows(s.db(), kAll).size(), ++rows) << p.output();
  }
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
  HeldAnswer held("querygrid", s.params());
  Program &p = held.program;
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
  held.hold("INSERT INTO", 2, 300000);
  size_t mark = p.output().size();
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(held.wait_held(60)) << p.output().substr(mark);
  EXPECT_TRUE(held.progress_going_on(win, "querygrid-save-cancel-button"));
  ASSERT_TRUE(send_key(win, "Escape"));
  held.release();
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
  held.proxy.hold_reply("COMMIT");
  mark = p.output().size();
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(held.wait_held(60)) << p.output().substr(mark);
  const std::string committing = window_pixels(win);
  ASSERT_TRUE(send_key(win, "Escape"));
  EXPECT_TRUE(wait_window_redrawn(win, committing, "the line saying the cancel comes too late"));
  screenshot("querygrid-save-cancel-too-late");
  held.release();
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n", 60)) << p.output().substr(mark);
  EXPECT_EQ(p.output().substr(mark).find("cancelled"), std::string::npos);
  EXPECT_EQ(s.db().scalar("SELECT COUNT(*) FROM test"), "2501");
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
}
