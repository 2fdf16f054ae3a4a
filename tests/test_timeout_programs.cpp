// The programs against a server that stops answering without closing the
// connection (the test proxy stops forwarding), with timeouts of a few
// seconds in the user's configuration: a lost connection is reported
// within them, the grid and its edits stay, and once the server answers
// again the next save writes them, once.
#include "console.h"
#include "db/session.h"
#include "fixture.h"
#include "proxy.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

using namespace gridora_test;

namespace {

class TimeoutPrograms : public testing::Test {
protected:
  void SetUp() override {
    config = make_temp_dir("gridora-timeout-config");
    g_mkdir_with_parents((config + "/gridora").c_str(), 0700);
    const std::string file = config + "/gridora/gridora.conf";
    std::ofstream(file) << "[connection]\npassword=" << schema.params().pass
                        << "\nconnect-timeout=2\nread-timeout=3\nwrite-timeout=3\n"
                           "lock-wait-timeout=2\ninnodb-lock-wait-timeout=2\n";
    g_chmod(file.c_str(), 0600);
  }
  void TearDown() override { run_command({"rm", "-rf", config}); }
  std::vector<std::string> args() {
    ConnParams p = schema.params();
    return {proxy.url(), p.user};
  }
  std::map<std::string, std::string> env() const { return {{"XDG_CONFIG_HOME", config}}; }
  ScratchSchema schema;
  Proxy proxy;
  std::string config;
};

using GuiTimeoutPrograms = TimeoutPrograms;

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

TEST_F(GuiTimeoutPrograms, QuerygridSaveToAServerThatStopsAnswering) {
  Db &db = schema.db();
  db.exec("CREATE TABLE test(products CHAR(50), no INT PRIMARY KEY, price INT, flag BOOL)");
  db.exec("INSERT INTO test VALUES ('Pen', 1, 5, 1), ('Ink', 2, 3, 0)");
  db.exec("CREATE TABLE products(product CHAR(50))");
  db.exec("INSERT INTO products VALUES ('Ink'), ('Pen')");
  std::vector<std::string> a = args();
  a.push_back(schema.params().pass);
  a.push_back(schema.name());
  Program qg("querygrid", a, env());
  std::string win = find_window("Gridora", 30, qg.pid());
  ASSERT_FALSE(win.empty()) << qg.output();
  std::string empty = window_pixels(win);
  std::string dialog = open_data_source(win, qg.pid());
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(answer_data_source(dialog, qg.pid(), "alt+y"));
  ASSERT_TRUE(wait_window_redrawn(win, empty, "the loaded grid"));
  std::string loaded = window_pixels(win);
  ASSERT_TRUE(send_key(win, "ctrl+n"));
  ASSERT_TRUE(wait_window_redrawn(win, loaded, "the new row"));

  // The server stops answering: the save is told lost within the
  // timeouts (3 s to read, 2 s to connect), and the grid stays.
  proxy.set_stalled(true);
  size_t mark = qg.output().size();
  auto t = std::chrono::steady_clock::now();
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(qg.wait_output(SESSION_NOTHING_DONE "\n", 20)) << qg.output().substr(mark);
  EXPECT_LT(since(t), 3 + 2 + 3.0) << qg.output().substr(mark);
  EXPECT_NE(qg.output().find("(MySQL error code: 2013", mark), std::string::npos)
      << qg.output().substr(mark);
  EXPECT_EQ(qg.output().find("Records saved", mark), std::string::npos);
  screenshot("timeout-querygrid-lost");
  proxy.set_stalled(false);

  // It answers again: the next save writes the grid with its new row.
  mark = qg.output().size();
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(qg.wait_output("\n#\t Records saved\n", 30)) << qg.output().substr(mark);
  EXPECT_EQ(db.rows("SELECT COUNT(*) FROM test")[0][0], std::optional<std::string>("3"));
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(qg.wait_exit(), 0);
}
