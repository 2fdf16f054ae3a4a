// A long save in the real productgrid-lite, held by the test proxy between
// two batches: the watch cursor, the progress line, and the clicks given
// meanwhile thrown away.
#include "test_pg_support.h"

#include "desktop.h"
#include "proxy.h"

#include <gtest/gtest.h>

using namespace gridora_test;
using namespace pg_test;

namespace {

using GuiBusySave = ProgramTest;

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

} // namespace

TEST_F(GuiBusySave, WatchCursorProgressAndOneSaveOnly) {
  // 2,500 rows: the save's rows go in three batches.
  std::string values;
  for (int i = 3; i <= 2500; i++)
    values += (values.empty() ? "" : ", ") + ("(" + std::to_string(i) + ", 'Row', 1, 0)");
  schema.db().exec("INSERT INTO test VALUES " + values);
  Proxy proxy;
  ConnParams params = schema.params();
  Program p("productgrid-lite", {proxy.url(), params.user, params.pass, params.database});
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  ASSERT_TRUE(wait_window_redrawn(win, "", "the loaded grid"));
  // The pointer over the grid: the cursor it shows now is the normal one.
  xdo({"mousemove", "--window", win, "160", "100"});
  std::string normal;
  ASSERT_TRUE(wait_until([&] {
    normal = cursor_image();
    return normal.size() > 10;
  }));
  EXPECT_FALSE(watch_cursor_shown());

  // Every round trip takes a while, so that the save has run past the
  // half second after which it shows its progress once its first batch is
  // in; the answer to the second batch is held.
  proxy.set_round_trip_us(300000);
  proxy.hold_reply("INSERT INTO", 2);
  const size_t mark = p.output().size();
  ASSERT_TRUE(click_at(win, 265, 185)); // Save
  ASSERT_TRUE(proxy.wait_held(60));
  xdo({"mousemove", "--window", win, "160", "100"});
  // The watch cursor itself, while the save waits.
  ASSERT_TRUE(watch_cursor_known()) << "no cursor theme to load the watch cursor from";
  EXPECT_TRUE(wait_for("the watch cursor", [] { return watch_cursor_shown(); }));
  const std::string held = window_pixels(win);
  screenshot("productgrid-lite-save-progress");
  // Two more clicks on Save while the save waits.
  ASSERT_TRUE(click_at(win, 265, 185));
  ASSERT_TRUE(click_at(win, 265, 185));
  proxy.set_round_trip_us(0);
  proxy.release();
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n", 60)) << p.output();
  EXPECT_TRUE(wait_for("the normal cursor", [&] { return cursor_image() == normal; }));
  EXPECT_FALSE(watch_cursor_shown());
  // A click given after the save is taken ("Add item"): the clicks before
  // it were not.
  ASSERT_TRUE(click_at(win, 55, 185));
  ASSERT_TRUE(wait_until([&] { return window_title(win) == "*Gridora"; }));
  EXPECT_EQ(count_of(p.output().substr(mark), "Records saved"), 1u) << p.output().substr(mark);
  EXPECT_TRUE(wait_window_redrawn(win, held, "the saved grid without the progress line"));
  screenshot("productgrid-lite-save-done");
  EXPECT_EQ(schema.db().scalar("SELECT COUNT(*) FROM test"), "2500");
  ASSERT_TRUE(send_key(win, "ctrl+w"));
  ASSERT_TRUE(answer_program_dialog("Unsaved changes", p.pid(), "alt+w"));
  EXPECT_EQ(p.wait_exit(), 0);
}
