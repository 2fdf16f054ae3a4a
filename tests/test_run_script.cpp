// scripts/run.sh as a new user meets it: a fresh home, a network namespace
// of the test's own (so that the script finds nothing on 127.0.0.1:3306 and
// starts its private server there), a build directory of its own. Every
// program it starts loads its family's sample without an error line, and
// after all eight, in the README's order, every family's sample is still
// there.
#include "fixture.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace gridora_test;

namespace {

struct Listed {
  std::string name, family;
};

// The programs of programs.list, in its order (the README's).
std::vector<Listed> listed_programs() {
  std::vector<Listed> programs;
  std::ifstream in(source_path("programs.list"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Listed p;
    if (words >> p.name >> p.family && p.name[0] != '#')
      programs.push_back(p);
  }
  return programs;
}

// The value of `key` in the configuration file at `path`, "" if none.
std::string config_value(const std::string &path, const std::string &group,
                         const std::string &key) {
  GKeyFile *kf = g_key_file_new();
  std::string value;
  if (g_key_file_load_from_file(kf, path.c_str(), G_KEY_FILE_NONE, NULL)) {
    gchar *v = g_key_file_get_value(kf, group.c_str(), key.c_str(), NULL);
    if (v)
      value = v;
    g_free(v);
  }
  g_key_file_free(kf);
  return value;
}

// A new user's home with the build directory beside it; at the end the
// private server that scripts/run.sh started there is stopped and
// everything removed.
struct FreshUser {
  std::string dir = make_temp_dir("gridora-run");
  std::string home = dir + "/home", build = dir + "/build";
  std::string data = home + "/.local/share/gridora/mariadb";
  std::string config = home + "/.config/gridora/gridora.conf";

  FreshUser() { g_mkdir_with_parents(home.c_str(), 0700); }
  ~FreshUser() {
    gchar *text = NULL;
    if (g_file_get_contents((data + "/mysqld.pid").c_str(), &text, NULL, NULL)) {
      pid_t server = atoi(text);
      if (server > 0 && kill(server, SIGTERM) == 0)
        wait_until([&] { return kill(server, 0) != 0; }, 60.0);
    }
    g_free(text);
    if (!dir.empty())
      run_command({"rm", "-rf", dir});
  }
  std::map<std::string, std::string> env() const {
    return {{"HOME", home},
            {"XDG_CONFIG_HOME", kUnsetEnv},
            {"XDG_DATA_HOME", kUnsetEnv},
            {"GRIDORA_BUILD_DIR", build}};
  }
  ConnParams params(const std::string &schema) const {
    return {"tcp://127.0.0.1:3306", "root", config_value(config, "connection", "password"), schema};
  }
};

// A network namespace of this process's own with its loopback up; the
// reason when none can be made.
std::string enter_network_namespace() {
  if (unshare(CLONE_NEWNET) != 0)
    return std::string("no network namespace of its own: unshare: ") + g_strerror(errno);
  if (run_command({"ip", "link", "set", "lo", "up"}) != 0)
    return "the loopback of the new network namespace cannot be brought up";
  return "";
}

// An X display of the namespace's own (Xvfb, with openbox to focus its
// windows): the test command's display is out of reach from another network
// namespace (its socket is an abstract one). Its number is one that no
// socket file names yet, so that the server's socket file (shared by every
// namespace) is neither taken from another display nor reached by another
// namespace's clients looking for theirs. DISPLAY names it while it lives.
class OwnDisplay {
public:
  OwnDisplay() {
    int number = -1;
    for (int n = 0; n < 800 && number < 0; n++) {
      int candidate = 100 + (getpid() + n) % 800;
      std::string file = "/tmp/.X11-unix/X" + std::to_string(candidate);
      std::string lock = "/tmp/.X" + std::to_string(candidate) + "-lock";
      if (!g_file_test(file.c_str(), G_FILE_TEST_EXISTS) &&
          !g_file_test(lock.c_str(), G_FILE_TEST_EXISTS))
        number = candidate;
    }
    int fds[2];
    if (number < 0 || pipe(fds) != 0)
      return;
    const std::string name = ":" + std::to_string(number);
    xvfb_ = fork();
    if (xvfb_ == 0) {
      dup2(fds[1], 5);
      execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", "5", "-dpi", "96", "-screen", "0",
             "1024x768x24", "-nolisten", "tcp", (char *)NULL);
      _exit(127);
    }
    close(fds[1]);
    // The server writes its number once it accepts clients.
    std::string ready;
    struct pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
      ready += c;
    close(fds[0]);
    if (ready != std::to_string(number))
      return;
    const char *old = getenv("DISPLAY");
    saved_ = old ? old : "";
    display_ = name;
    setenv("DISPLAY", display_.c_str(), 1);
    wm_ = fork();
    if (wm_ == 0) {
      execlp("openbox", "openbox", "--sm-disable", (char *)NULL);
      _exit(127);
    }
  }
  ~OwnDisplay() {
    for (pid_t p : {wm_, xvfb_})
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, NULL, 0);
      }
    if (!display_.empty())
      setenv("DISPLAY", saved_.c_str(), 1);
  }
  bool started() const { return !display_.empty(); }

private:
  pid_t xvfb_ = -1, wm_ = -1;
  std::string display_, saved_;
};

using Table = std::vector<Row>;

Table rows_of(Db &db, const std::string &query) {
  return db.rows(query);
}

} // namespace

TEST(GuiRunScript, EveryProgramLoadsItsSampleAndNoFamilyDestroysAnother) {
  std::string why = enter_network_namespace();
  if (!why.empty())
    GTEST_SKIP() << why;
  OwnDisplay display;
  ASSERT_TRUE(display.started()) << "Xvfb did not start";
  FreshUser user;
  ASSERT_FALSE(user.dir.empty());
  std::vector<Listed> programs = listed_programs();
  ASSERT_EQ(programs.size(), 8u);

  // The samples as scripts/run.sh makes them, read on the first start.
  std::map<std::string, std::map<std::string, Table>> made;
  const std::map<std::string, std::vector<std::string>> tables = {
      {"querygrid", {"test", "products"}},
      {"productgrid", {"test", "products"}},
      {"shoplist", {"test"}}};

  bool first = true;
  for (const Listed &p : programs) {
    SCOPED_TRACE(p.name);
    // setsid: the script and its build in a process group of their own,
    // ended whole if the test gives up on them.
    Program run("/usr/bin/setsid", {"bash", source_path("scripts/run.sh"), p.name}, user.env());
    const bool shoplist = p.family == "shoplist";
    // The first start builds everything and starts the server.
    std::string win =
        find_window(shoplist ? "Shopping list" : "Gridora", first ? 480 : 60, run.pid());
    if (win.empty())
      kill(-run.pid(), SIGKILL);
    ASSERT_FALSE(win.empty()) << run.output();
    first = false;

    if (p.name == "querygrid" || p.name == "querygrid-debug" || p.name == "productgrid") {
      const std::string empty = window_pixels(win);
      std::string dialog = open_data_source(win, run.pid());
      ASSERT_FALSE(dialog.empty()) << run.output();
      ASSERT_TRUE(answer_data_source(dialog, run.pid(), "alt+y")) << run.output();
      EXPECT_TRUE(wait_window_redrawn(win, empty, "the loaded sample"));
    }
    if (p.family != "querygrid") { // the loaders' progress lines
      EXPECT_TRUE(run.wait_output("Fetching row 0")) << run.output();
    }
    screenshot("run-" + p.name);
    const std::string out = run.output();
    EXPECT_EQ(out.find("# ERR"), std::string::npos) << out;
    EXPECT_EQ(out.find("not ok"), std::string::npos) << out;
    EXPECT_NE(out.find("[run] sample of " + p.name + ": "), std::string::npos) << out;
    EXPECT_NE(out.find(" in schema " + p.family + " on the private server"), std::string::npos)
        << out;
    EXPECT_EQ(config_value(user.config, p.name, "database"), p.family);

    if (made.empty()) {
      for (const auto &family : tables) {
        Db db(user.params(family.first));
        for (const std::string &t : family.second)
          made[family.first][t] = rows_of(db, "SELECT * FROM " + t + " ORDER BY 1");
      }
    }
  }

  // Every family's sample is still there: the query browser's and the
  // product editors' as made (nothing was saved), the shopping list in its
  // layout with four rows (shoplist-first and shoplist-seed re-create it).
  for (const auto &family : tables) {
    SCOPED_TRACE(family.first);
    Db db(user.params(family.first));
    for (const std::string &t : family.second) {
      Table now = rows_of(db, "SELECT * FROM " + t + " ORDER BY 1");
      if (family.first == "shoplist") {
        EXPECT_EQ(now.size(), 4u);
        EXPECT_EQ(db.scalar("SELECT GROUP_CONCAT(column_name ORDER BY ordinal_position) FROM "
                            "information_schema.columns WHERE table_schema = 'shoplist' AND "
                            "table_name = 'test'"),
                  "id,produs,yummy");
      } else {
        EXPECT_EQ(now, made[family.first][t]) << t;
        EXPECT_GE(now.size(), 4u) << t;
      }
    }
  }
  // The querygrid sample holds readable words.
  Db qg(user.params("querygrid"));
  EXPECT_EQ(qg.scalar("SELECT products FROM test WHERE no = 1"), "Pen");
  Db pg(user.params("productgrid"));
  EXPECT_EQ(pg.scalar("SELECT product FROM test WHERE id = 1"), "Pen");
}
