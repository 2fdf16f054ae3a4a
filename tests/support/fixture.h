// Test fixtures over the real resources the test command has started: the
// MariaDB server (GRIDORA_TEST_URL and friends), the X display (DISPLAY)
// and the programs in the build's bin directory.
#ifndef GRIDORA_TEST_FIXTURE_H
#define GRIDORA_TEST_FIXTURE_H

#include "connection.h"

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
// Connection parameters of the test server for `schema`.
ConnParams server_params(const std::string &schema = "test");
bool server_on_default_port(); // the server listens on 127.0.0.1:3306

using Cell = std::optional<std::string>; // nullopt is SQL NULL
using Row = std::vector<Cell>;

// A client connection of the test's own, opened on `schema`.
class Db {
public:
  explicit Db(const std::string &schema = "test");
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

// Kills every server connection whose id is not `keep` and whose user runs
// a statement in (or is connected to) `schema`; returns how many.
int kill_connections_on(const std::string &schema, int keep);

// Pumps the GTK+ main loop until `cond` holds or `seconds` pass.
bool wait_until(const std::function<bool()> &cond, double seconds = 10.0);

// A program of the build running as a child process, its standard output
// captured byte for byte.
class Program {
public:
  Program(const std::string &name, const std::vector<std::string> &args,
          const std::map<std::string, std::string> &env = {}, const std::string &cwd = "");
  ~Program();
  // Reads output until it contains `text` or `seconds` pass.
  bool wait_output(const std::string &text, double seconds = 20.0);
  // Waits for the exit; returns the exit status, or -1 on a timeout or a
  // signal (the program is then killed).
  int wait_exit(double seconds = 20.0);
  const std::string &output();
  pid_t pid() const { return pid_; }
  bool running();

private:
  void pump(int timeout_ms);
  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = -2;
  std::string out_;
};

std::string bin_path(const std::string &program);

// xdotool helpers. find_window waits for a visible window with exactly that
// title and returns its id, or "" when none appeared in time.
std::string find_window(const std::string &title, double seconds = 20.0, pid_t pid = 0);
bool xdo(const std::vector<std::string> &args);
// Gives the window the keyboard focus and types the key chord (e.g. "ctrl+q").
bool send_key(const std::string &window, const std::string &keys);
// Saves a screenshot of the whole display in the sandbox and returns its path.
std::string screenshot(const std::string &name);
// The directory that the test command removes at the end.
std::string sandbox_dir();

} // namespace gridora_test

#endif
