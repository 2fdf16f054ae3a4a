// Test fixtures over the real resources the test command has started: the
// MariaDB server (GRIDORA_TEST_URL and friends), the X display (DISPLAY)
// and the programs in the build's bin directory.
#ifndef GRIDORA_TEST_FIXTURE_H
#define GRIDORA_TEST_FIXTURE_H

#include "db/connection.h"

#include <gtk/gtk.h>
#include <sys/types.h>

#include <cppconn/connection.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gridora_test {

std::string env_or(const char *name, const char *fallback);
// A file of the project's source tree: below GRIDORA_SOURCE_DIR when the
// environment names it, else below the tree this build was configured from.
std::string source_path(const std::string &relative);
// A new, empty directory under the system's temporary directory (TMPDIR,
// else /tmp), named PREFIX-XXXXXX; the caller removes it.
std::string make_temp_dir(const std::string &prefix);
// Runs a command (the program found on PATH), its output on the test's
// own; returns its exit status, or -1 when it did not exit normally.
int run_command(const std::vector<std::string> &args);
// Connection parameters of the test server for `schema`.
ConnParams server_params(const std::string &schema = "test");

using Cell = std::optional<std::string>; // nullopt is SQL NULL
using Row = std::vector<Cell>;

// A client connection of the test's own, opened on `schema`.
class Db {
public:
  explicit Db(const std::string &schema = "test");
  // A client with other parameters (another server, say).
  explicit Db(const ConnParams &p);
  void exec(const std::string &sql);
  std::vector<Row> rows(const std::string &query);
  std::string scalar(const std::string &query); // first column of the first row, "" if none
  int connection_id();
  sql::Statement *statement() { return stmt_.get(); }

private:
  std::unique_ptr<sql::Connection> con_;
  std::unique_ptr<sql::Statement> stmt_;
};

// A fresh schema for one test, dropped again at the end.
class ScratchSchema {
public:
  ScratchSchema();
  ~ScratchSchema();
  const std::string &name() const { return name_; }
  Db &db() { return *db_; }
  ConnParams params() const { return server_params(name_); }

private:
  std::string name_;
  std::unique_ptr<Db> db_;
};

// A MariaDB server of the test's own, for tests that stop and start it or
// need server options the shared one does not have: a fresh data directory
// in the sandbox, a free port of 127.0.0.1, root with the shared server's
// password, started and stopped by the functions of scripts/server.sh.
class PrivateServer {
public:
  // Starts it with the extra server `options` (e.g. "--sql-mode=").
  explicit PrivateServer(const std::vector<std::string> &options = {});
  ~PrivateServer(); // stops it and removes its data directory
  bool started() const { return started_; }
  // Stops it (connections are cut) and starts it again on the same data
  // directory and port; each returns whether it succeeded.
  bool stop();
  bool start();
  ConnParams params(const std::string &schema) const;
  // The connection URL of its Unix socket ("unix://..."), for a client
  // where the server takes only secure transport.
  std::string socket_url() const;
  // Sends `signal` to the server process (SIGSTOP: it stops answering
  // without closing a connection, and has stopped when this returns; SIGCONT:
  // it goes on); false when it does not run.
  bool signal(int signal);
  // Creates `schema` (utf8mb4) and returns a client on it.
  std::unique_ptr<Db> create_schema(const std::string &schema);

private:
  std::string dir_;
  int port_ = 0;
  std::vector<std::string> options_;
  bool started_ = false;
};

// Kills every server connection whose id is not `keep` and whose user runs
// a statement in (or is connected to) `schema`; returns how many.
int kill_connections_on(const std::string &schema, int keep);
// How many such connections there are (a closed one may linger a moment).
int connections_on(const std::string &schema, int keep);

// Pumps the GTK+ main loop until `cond` holds or `seconds` pass.
bool wait_until(const std::function<bool()> &cond, double seconds = 10.0);
// Sends SIGSTOP to `pid` and waits until every thread of it has stopped:
// kill() returns before the threads of a busy process stop, and until then
// a server may still answer. False when the signal could not be sent or
// the threads did not stop within 10 s.
bool stop_process(pid_t pid);
// As wait_until, and a failure naming `what` when it does not come.
bool wait_for(const std::string &what, const std::function<bool()> &cond, double seconds = 10.0);
// Handles every event the display has for this process and paints what
// is due, after `widget` (when given) is mapped: a screenshot then shows
// this process's windows as they are.
void draw_now(GtkWidget *widget = nullptr);

// The lines of `text` (a program's standard error) that are warnings or
// criticals GLib printed: "(name:pid): Gtk-CRITICAL **: ..." and the like,
// less those known to come from the test environment (see
// known_toolkit_warning).
std::vector<std::string> toolkit_warnings(const std::string &text);
// Whether a warning of GLib's log `domain` (null: none) saying `message`
// is one the environment causes and not the code under test.
bool known_toolkit_warning(const char *domain, const std::string &message);

// A value in Program's `env` that removes the variable from the child's
// environment instead of setting it.
extern const char *const kUnsetEnv;
// The `env` of a user with no locale settings at all (LANG, LC_ALL and
// LC_CTYPE removed): the program runs in the C locale.
extern const std::map<std::string, std::string> kNoLocaleEnv;

// The `env` of a program whose leak check needs whole call stacks
// (ASAN_OPTIONS with fast_unwind_on_malloc=0): what the toolkit loses at
// a paste of a megabyte, or in a file chooser, is told apart from a leak
// of the program's own only by frames beyond GLib (tests/lsan.supp).
std::map<std::string, std::string> whole_stacks_env();

// A program of the build running as a child process, its standard output
// captured byte for byte. Its standard error is collected (and copied to
// the test's): a warning or critical of GLib or GTK+ on it (see
// toolkit_warnings) is a failure of the test, reported when the program
// has ended (wait_exit) or is ended (the destructor).
class Program {
public:
  Program(const std::string &name, const std::vector<std::string> &args,
          const std::map<std::string, std::string> &env = {}, const std::string &cwd = "");
  ~Program();
  // Reads output until it contains `text` or `seconds` pass.
  bool wait_output(const std::string &text, double seconds = 20.0);
  // Waits for the exit; returns the exit status, or -1 on a timeout (the
  // program is then killed) or a signal, which also fail the test with the
  // story of the end: the signal, or where the program's threads stood
  // when it was killed (by gdb, where it is installed), and the last of
  // its standard error.
  int wait_exit(double seconds = 20.0);
  const std::string &output();
  // What it wrote on its standard error so far.
  const std::string &error_output();
  pid_t pid() const { return pid_; }
  bool running();

private:
  void pump(int timeout_ms);
  void read_errors();
  void check_errors();
  std::string name_;
  pid_t pid_ = -1;
  int fd_ = -1;
  int err_fd_ = -1;
  int status_ = -2;
  std::string out_;
  std::string err_;
  size_t checked_ = 0;
};

std::string bin_path(const std::string &program);

// Windows of other processes, found by process AND title. find_window waits
// for a visible window of process `pid` with exactly that title and returns
// its id; when none comes in time, it adds a failure saying what it awaited
// and returns "".
std::string find_window(const std::string &title, double seconds = 20.0, pid_t pid = 0);
// Whether process `pid` has no window with that title the window manager
// manages or the display shows (GTK+ may keep a withdrawn one).
bool window_gone(const std::string &title, pid_t pid);
// Waits for window_gone; a failure names the window when it stays.
bool wait_window_gone(const std::string &title, pid_t pid, double seconds = 10.0);
// How many visible windows process `pid` has, menus included.
int visible_windows(pid_t pid);
// The contents of a window (its top `height` rows when not 0) as raw RGB
// bytes, to compare two moments.
std::string window_pixels(const std::string &win, int height = 0);
// Waits until the window shows something other than `before` (from
// window_pixels with the same `height`) and then holds still, so that what
// it shows is drawn; a failure names `what` when it does not come.
bool wait_window_redrawn(const std::string &win, const std::string &before, const std::string &what,
                         int height = 0, double seconds = 10.0);

// The "Data source" dialog of querygrid and productgrid: opens it with
// Ctrl+O in the main window `win` and returns its id ("" and a failure when
// it does not come). answer_data_source presses `keys` in it until it has
// gone (a key pressed before the window manager focused it is lost).
std::string open_data_source(const std::string &win, pid_t pid);
bool answer_data_source(const std::string &dialog, pid_t pid, const std::string &keys);

bool xdo(const std::vector<std::string> &args);
// Gives the window the keyboard focus and types the key chord (e.g. "ctrl+q").
bool send_key(const std::string &window, const std::string &keys);
// Saves a screenshot of the whole display under GRIDORA_SCREENSHOT_DIR
// (the build's screenshots directory) and returns its path.
std::string screenshot(const std::string &name);

} // namespace gridora_test

#endif
