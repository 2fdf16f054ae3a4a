// --help (-h), --version and the rule for other first arguments beginning
// with "-": in the process, and on the eight programs themselves.
#include "console.h"
#include "fixture.h"
#include "app/options.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

using namespace gridora_test;

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs a command line to its end with `env`, stdout and stderr apart.
Outcome run(const std::vector<std::string> &args, gchar **env) {
  std::vector<gchar *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<gchar *>(a.c_str()));
  argv.push_back(NULL);
  Outcome o;
  gchar *out = NULL, *err = NULL;
  gint wait_status = 0;
  if (g_spawn_sync(NULL, argv.data(), env, G_SPAWN_SEARCH_PATH, NULL, NULL, &out, &err,
                   &wait_status, NULL)) {
    o.out = out;
    o.err = err;
    if (WIFEXITED(wait_status))
      o.status = WEXITSTATUS(wait_status);
    g_free(out);
    g_free(err);
  }
  return o;
}

// The environment of a program that must neither reach a server nor open a
// window: no display, and (with the prefix below) no network at all.
gchar **no_display_env() {
  gchar **env = g_get_environ();
  return g_environ_unsetenv(env, "DISPLAY");
}

// "unshare -n", or the same in a user namespace of its own, whichever this
// machine allows; empty when neither does.
std::vector<std::string> no_network_prefix() {
  gchar **env = g_get_environ();
  std::vector<std::string> found;
  for (std::vector<std::string> p :
       {std::vector<std::string>{"unshare", "-n"}, std::vector<std::string>{"unshare", "-rn"}}) {
    std::vector<std::string> probe = p;
    probe.push_back("true");
    if (run(probe, env).status == 0) {
      found = p;
      break;
    }
  }
  g_strfreev(env);
  return found;
}

std::string first_line(const std::string &text) {
  return text.substr(0, text.find('\n'));
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

std::string refusal(const std::string &program, const std::string &arg) {
  return program + ": Unknown option " + arg + "\nTry \"" + program +
         " --help\" for more information.\n";
}

struct Call {
  std::vector<std::string> args;
  int status;
  std::string out_first_line; // "" when nothing may be written
  std::string err;
};

// The two forms of help: a program that takes the connection parameters
// and ends when it cannot connect, and one that takes none and goes on.
const ProgramUsage querygrid_usage = {"querygrid", "Browse and edit.\n", true, true};
const ProgramUsage shoplist_first_usage = {"shoplist-first", "In memory.\n", false, false};

} // namespace

TEST(PureOptions, OnlyTheFirstArgumentCanBeAnOption) {
  const std::string usage = "Usage: querygrid [URL [USER [PASSWORD [SCHEMA]]]]";
  const std::string version = std::string("querygrid ") + GRIDORA_BUILD_VERSION;
  const Call calls[] = {
      {{}, -1, "", ""},
      {{"tcp://127.0.0.1:3306"}, -1, "", ""},
      {{""}, -1, "", ""},
      {{"-h"}, 0, usage, ""},
      {{"-h", "tcp://127.0.0.1:1"}, 0, usage, ""},
      {{"-u", "alice"}, 2, "", refusal("querygrid", "-u")}, // a MySQL client's option
      {{"-p"}, 2, "", refusal("querygrid", "-p")},
      {{"-"}, 2, "", refusal("querygrid", "-")},
      {{"-help"}, 2, "", refusal("querygrid", "-help")},
      {{"-h=1"}, 2, "", refusal("querygrid", "-h=1")},
      {{"tcp://127.0.0.1:3306", "root", "--help"}, -1, "", ""}, // a password
      {{"--help"}, 0, usage, ""},
      {{"--help", "tcp://127.0.0.1:1"}, 0, usage, ""},
      {{"--version"}, 0, version, ""},
      {{"--frob"}, 2, "", refusal("querygrid", "--frob")},
      {{"--tcp://127.0.0.1:3306"}, 2, "", refusal("querygrid", "--tcp://127.0.0.1:3306")},
      {{"--"}, 2, "", refusal("querygrid", "--")},
      {{"--help=yes"}, 0, usage, ""},
      {{"--version=1", "x"}, 0, version, ""}, // GLib takes a flag's value silently
  };
  for (const Call &c : calls) {
    std::vector<std::string> copy = {"querygrid"};
    copy.insert(copy.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    for (auto &a : copy)
      argv.push_back(&a[0]);
    argv.push_back(NULL);
    std::ostringstream out, err;
    int status = option_status(int(copy.size()), argv.data(), querygrid_usage, out, err);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(status, c.status) << what;
    EXPECT_EQ(first_line(out.str()), c.out_first_line) << what;
    EXPECT_EQ(err.str(), c.err) << what;
    // The arguments are left as they came, for the connection parameters.
    for (size_t i = 0; i < copy.size(); i++)
      EXPECT_STREQ(argv[i], copy[i].c_str()) << what;
  }
}

TEST(PureOptions, HelpNamesTheDefaultsAndTheConfigurationFileInUse) {
  const char *old = g_getenv("XDG_CONFIG_HOME");
  std::string saved = old ? old : "";
  // The help names the file of the configuration directory in use, whether
  // or not the file is there.
  std::string home = make_temp_dir("gridora-help-config");
  ASSERT_FALSE(home.empty());
  std::string conf = home + "/gridora/gridora.conf";
  g_setenv("XDG_CONFIG_HOME", home.c_str(), TRUE);
  std::string text = help_text(querygrid_usage);
  std::string lite = help_text(shoplist_first_usage);
  if (old)
    g_setenv("XDG_CONFIG_HOME", saved.c_str(), TRUE);
  else
    g_unsetenv("XDG_CONFIG_HOME");
  g_rmdir(home.c_str());
  EXPECT_NE(text.find("  " + conf + "\n"), std::string::npos) << conf;
  for (const char *piece :
       {"(default tcp://127.0.0.1:3306)", "(default root)", "(default test)", "chmod 600",
        "go to standard output", "  1  the connection could not be opened at start\n",
        "  2  an unknown option\n", "tcp://10.0.0.1:3306,tcp://10.0.0.2:3306", "(wsrep_ready ON)"})
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  EXPECT_NE(lite.find(conf), std::string::npos) << conf;
  EXPECT_NE(lite.find("it ignores its arguments"), std::string::npos);
  EXPECT_EQ(lite.find("URL"), std::string::npos);
  EXPECT_EQ(lite.find("  1  "), std::string::npos);
}

// The programs themselves, with no server to reach and no display: an
// answer that needed either would fail.
TEST(PureOptions, EveryProgramAnswersWithoutServerOrDisplay) {
  std::vector<std::string> prefix = no_network_prefix();
  if (prefix.empty())
    GTEST_SKIP() << "no network namespace available to keep the programs off any server";
  const std::string params = " [URL [USER [PASSWORD [SCHEMA]]]]";
  // Every program of programs.list; shoplist-first alone takes no parameters.
  gchar **programs = g_strsplit(GRIDORA_PROGRAM_NAMES, ",", -1);
  ASSERT_EQ(g_strv_length(programs), 8u) << GRIDORA_PROGRAM_NAMES;
  gchar **env = no_display_env();
  for (gchar **p = programs; *p; p++) {
    const std::string name = *p;
    const std::string usage_tail = name == "shoplist-first" ? "" : params;
    auto call = [&](const std::string &arg) {
      std::vector<std::string> args = prefix;
      args.push_back(bin_path(name));
      args.push_back(arg);
      return run(args, env);
    };

    Outcome help = call("--help");
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_EQ(first_line(help.out), "Usage: " + name + usage_tail) << name;
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos) << name;
    EXPECT_EQ(help.err, "") << name;

    Outcome version = call("--version");
    EXPECT_EQ(version.status, 0) << name;
    std::vector<std::string> lines = lines_of(version.out);
    ASSERT_EQ(lines.size(), 3u) << name << ": " << version.out;
    EXPECT_EQ(lines[0], name + " " + GRIDORA_BUILD_VERSION);
    EXPECT_TRUE(matches(lines[1], "MySQL Connector/C\\+\\+ 1\\.1\\.[0-9]+")) << lines[1];
    EXPECT_TRUE(matches(lines[2], "GTK\\+ 2\\.[0-9]+\\.[0-9]+")) << lines[2];
    EXPECT_EQ(version.err, "") << name;

    Outcome short_help = call("-h");
    EXPECT_EQ(short_help.status, 0) << name;
    EXPECT_EQ(short_help.out, help.out) << name;

    for (const char *bad : {"--frob", "--tcp://127.0.0.1:3306", "-u"}) {
      Outcome o = call(bad);
      EXPECT_EQ(o.status, 2) << name << " " << bad;
      EXPECT_EQ(o.out, "") << name << " " << bad;
      EXPECT_EQ(o.err, refusal(name, bad)) << name;
    }
  }
  g_strfreev(programs);
  g_strfreev(env);
}

// An ordinary first argument is still the URL: the program connects there.
TEST(GuiOptions, AnOrdinaryUrlStillConnects) {
  ConnParams sp = server_params();
  Program good("querygrid", {sp.url, sp.user, sp.pass, sp.database});
  EXPECT_NE(find_window("Gridora", 20.0, good.pid()), "") << good.output();

  Program bad("querygrid", {"tcp://127.0.0.1:1", sp.user, sp.pass, sp.database});
  EXPECT_EQ(bad.wait_exit(), 1);
  EXPECT_NE(bad.output().find("# ERR: SQLException in "), std::string::npos) << bad.output();
}
