#include "fixture.h"

#include "console.h"

#include <cppconn/driver.h>
#include <cppconn/exception.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#ifndef GRIDORA_BIN_DIR
#define GRIDORA_BIN_DIR "."
#endif

namespace gridora_test {

namespace {

// Seconds on the steady clock, so a deadline computed from it does not move when the wall clock is
// set. The value has meaning only as a difference.
double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// How a child process is started: where its standard output goes (a file
// descriptor, the test's own when negative, or /dev/null), a descriptor to
// close in it, changes to its environment (kUnsetEnv removes a variable)
// and its working directory (empty: the test's).
struct SpawnOptions {
  int out = -1;
  int err = -1; // standard error: the test's own when negative
  bool discard_output = false;
  int unused = -1;
  int unused_err = -1;
  // Borrowed, not copied: the map must live until spawn returns.
  const std::map<std::string, std::string> *env = nullptr;
  std::string cwd;
};

// Starts `args` (args[0] found on PATH unless it holds a "/"): the one
// place a test forks a process.
pid_t spawn(const std::vector<std::string> &args, const SpawnOptions &o) {
  // Output the test has buffered goes out first, so that it stands before what the child writes to
  // the same descriptor.
  fflush(stdout);
  pid_t pid = fork();
  // The parent leaves here, also with -1 when fork failed; what follows runs in the child.
  if (pid != 0)
    return pid;
  int out = o.discard_output ? open("/dev/null", O_WRONLY) : o.out;
  // After dup2 the pipe is open twice in the child; closing the first descriptor leaves standard
  // output as its one write end.
  if (out >= 0) {
    dup2(out, 1);
    close(out);
  }
  if (o.err >= 0) {
    dup2(o.err, 2);
    close(o.err);
  }
  // A child that kept the read end of its own pipe would not notice when the test closes its end,
  // since the pipe would still have a reader.
  if (o.unused >= 0)
    close(o.unused);
  if (o.unused_err >= 0)
    close(o.unused_err);
  // Changes the child's copy of the environment, so the test's own stays as it was. It happens
  // before execvp, which therefore searches a PATH set here.
  if (o.env)
    for (const auto &kv : *o.env) {
      if (kv.second == kUnsetEnv)
        unsetenv(kv.first.c_str());
      else
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
    }
  // _exit, not exit, here and below: the child must not run the test's exit handlers or flush its
  // copied buffers. Status 126 means the directory could not be entered, 127 that the program
  // could not be started.
  if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0)
    _exit(126);
  // The pointers lead into the strings of `args`, which stay alive until execvp replaces the
  // process; execvp needs the null at the end.
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// The exit status of `pid` once it ends, or -1 when it did not exit
// normally.
int wait_exit(pid_t pid) {
  int st = 0;
  // The check for pid <= 0 comes first because waitpid would take -1, a failed fork, as any child
  // and could reap another one's status.
  if (pid <= 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st))
    return -1;
  return WEXITSTATUS(st);
}

// Returns what the command wrote on standard output. The exit status is dropped, so "" can mean a
// failure as well as no output.
std::string run_capture(const std::vector<std::string> &args) {
  int pipefd[2];
  if (pipe(pipefd) != 0)
    return "";
  SpawnOptions o;
  o.out = pipefd[1];
  o.unused = pipefd[0];
  pid_t pid = spawn(args, o);
  // The test must give up its write end, or the read below would not see the end of the output.
  close(pipefd[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  // Reads to the end before waiting for the exit: a child with more output than the pipe holds
  // would block in write while the test blocked in waitpid.
  while (pid > 0 && (n = read(pipefd[0], buf, sizeof buf)) > 0)
    out.append(buf, n);
  close(pipefd[0]);
  wait_exit(pid);
  return out;
}

} // namespace

int run_command(const std::vector<std::string> &args) {
  return wait_exit(spawn(args, SpawnOptions()));
}

// A variable that is set but empty counts as unset and gives the fallback.
std::string env_or(const char *name, const char *fallback) {
  const char *v = getenv(name);
  return v && *v ? v : fallback;
}

std::string source_path(const std::string &relative) {
  gchar *path = g_build_filename(env_or("GRIDORA_SOURCE_DIR", GRIDORA_SOURCE_DIR).c_str(),
                                 relative.c_str(), NULL);
  std::string out = path;
  g_free(path);
  return out;
}

// g_dir_make_tmp replaces the six X with random characters below the system's temporary directory.
// Returns "" when it fails; removing the directory is left to the caller.
std::string make_temp_dir(const std::string &prefix) {
  std::string tmpl = prefix + "-XXXXXX";
  gchar *dir = g_dir_make_tmp(tmpl.c_str(), NULL);
  std::string out = dir ? dir : "";
  g_free(dir);
  return out;
}

ConnParams server_params(const std::string &schema) {
  ConnParams p;
  p.url = env_or("GRIDORA_TEST_URL", "tcp://127.0.0.1:3306");
  p.user = env_or("GRIDORA_TEST_USER", "root");
  p.pass = env_or("GRIDORA_TEST_PASSWORD", "");
  p.database = schema;
  return p;
}

Db::Db(const std::string &schema) : Db(server_params(schema)) {}

// With an empty database name no schema is selected, which is what the administrative connections
// need to create and drop schemas. Connection and query errors come out as exceptions.
Db::Db(const ConnParams &p) {
  sql::Driver *driver = get_driver_instance();
  con_.reset(driver->connect(p.url, p.user, p.pass));
  if (!p.database.empty())
    con_->setSchema(p.database);
  stmt_.reset(con_->createStatement());
  prepare_session(stmt_.get());
}

void Db::exec(const std::string &sql) {
  stmt_->execute(sql);
}

std::vector<Row> Db::rows(const std::string &query) {
  std::unique_ptr<sql::ResultSet> rs(stmt_->executeQuery(query));
  std::vector<Row> out;
  unsigned int cols = rs->getMetaData()->getColumnCount();
  while (rs->next()) {
    Row r;
    // Result columns count from 1. wasNull tells about the column read last, so it has to follow
    // its getString directly; it keeps NULL (nullopt) apart from an empty string.
    for (unsigned int c = 1; c <= cols; c++) {
      std::string v = rs->getString(c);
      if (rs->wasNull())
        r.push_back(std::nullopt);
      else
        r.push_back(v);
    }
    out.push_back(r);
  }
  return out;
}

// The first column of the first row. No row and a NULL both give "", so a test that must tell them
// apart uses rows().
std::string Db::scalar(const std::string &query) {
  auto r = rows(query);
  if (r.empty() || r[0].empty() || !r[0][0])
    return "";
  return *r[0][0];
}

int Db::connection_id() {
  return std::atoi(scalar("SELECT CONNECTION_ID()").c_str());
}

// The name joins process id and counter, e.g. gt_4711_0 and then gt_4711_1, so test processes
// running side by side on one server do not meet. The DROP clears what an earlier process with the
// same id may have left.
ScratchSchema::ScratchSchema() {
  static std::atomic<int> seq{0};
  name_ = "gt_" + std::to_string(getpid()) + "_" + std::to_string(seq++);
  {
    Db admin("");
    admin.exec("DROP DATABASE IF EXISTS " + name_);
    admin.exec("CREATE DATABASE " + name_ + " DEFAULT CHARACTER SET utf8mb4");
  }
  db_.reset(new Db(name_));
}

ScratchSchema::~ScratchSchema() {
  // The schema's own connection closes before the DROP. SQL errors end here, because an exception
  // leaving a destructor would terminate the test process.
  try {
    db_.reset();
    Db admin("");
    admin.exec("DROP DATABASE IF EXISTS " + name_);
  } catch (sql::SQLException &) {
  }
}

namespace {

// Runs a function of scripts/server.sh with `args`; true when it succeeded.
bool server_script(const std::vector<std::string> &args) {
  std::string script = source_path("scripts/server.sh");
  // bash takes the word after the command text as $0, here the script to source, and the rest as
  // "$@". So {"mariadb_stop", dir} runs mariadb_stop with dir as one argument, whatever characters
  // it holds, and a plain command such as rm works the same way.
  std::vector<std::string> all = {"bash", "-c", ". \"$0\" && \"$@\" >/dev/null", script};
  all.insert(all.end(), args.begin(), args.end());
  return run_command(all) == 0;
}

// A port for a private server, below the range the kernel hands out for
// outgoing connections: a port taken from that range can be given to a
// client's connection before the server binds it.
int free_loopback_port() {
  static std::mt19937 pick(static_cast<unsigned>(getpid()) * 7919u +
                           static_cast<unsigned>(time(nullptr)));
  for (int tries = 0; tries < 200; ++tries) {
    // Gives 20000 to 31999, below 32768, where Linux's outgoing range starts by default.
    int port = 20000 + static_cast<int>(pick() % 12000);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // A successful bind shows that the port is free at this moment; the socket is closed again, so
    // another process can still take it before the server does. After 200 failed tries the result
    // is 0.
    bool free = bind(fd, (sockaddr *)&a, sizeof a) == 0;
    close(fd);
    if (free)
      return port;
  }
  return 0;
}

} // namespace

PrivateServer::PrivateServer(const std::vector<std::string> &options) : options_(options) {
  static std::atomic<int> seq{0};
  dir_ = env_or("GRIDORA_TEST_SANDBOX", g_get_tmp_dir()) + "/private-" + std::to_string(getpid()) +
         "-" + std::to_string(seq++);
  // Another test's server may take the same port first: then another port.
  for (int tries = 0; tries < 3 && !started_; ++tries) {
    port_ = free_loopback_port();
    started_ = start();
  }
}

PrivateServer::~PrivateServer() {
  // The server must have ended before its directory is removed, as it still writes there while it
  // shuts down.
  stop();
  server_script({"rm", "-rf", dir_});
}

// Uses the same directory, port and options each time, so a server started again after stop() is
// reached at the same address.
bool PrivateServer::start() {
  std::vector<std::string> args = {"mariadb_start", dir_, std::to_string(port_),
                                   env_or("GRIDORA_TEST_PASSWORD", "")};
  args.insert(args.end(), options_.begin(), options_.end());
  return server_script(args);
}

bool PrivateServer::stop() {
  return server_script({"mariadb_stop", dir_});
}

// Only the address differs from the shared server's parameters; the password is the one start()
// hands to mariadb_start.
ConnParams PrivateServer::params(const std::string &schema) const {
  ConnParams p = server_params(schema);
  p.url = "tcp://127.0.0.1:" + std::to_string(port_);
  return p;
}

std::string PrivateServer::socket_url() const {
  return "unix://" + dir_ + "/mysqld.sock";
}

// The process id is read from the server's pid file at each call, so it is right after a restart
// too; without a readable positive id nothing is signalled. SIGSTOP goes through stop_process,
// which returns once the threads have really stopped.
bool PrivateServer::signal(int signal) {
  std::ifstream f(dir_ + "/mysqld.pid");
  long pid = 0;
  if (!(f >> pid) || pid <= 0)
    return false;
  if (signal == SIGSTOP)
    return stop_process(static_cast<pid_t>(pid));
  return kill(static_cast<pid_t>(pid), signal) == 0;
}

std::unique_ptr<Db> PrivateServer::create_schema(const std::string &schema) {
  // The temporary connection selects no schema, since this one may not exist yet, and closes at
  // the end of the statement.
  Db(params("")).exec("CREATE DATABASE IF NOT EXISTS " + schema + " DEFAULT CHARACTER SET utf8mb4");
  return std::make_unique<Db>(params(schema));
}

namespace {

// The sessions whose current schema is `schema`, without `keep`, the asking connection itself, and
// sessions already killed but not yet gone.
std::vector<Row> connections_of(Db &admin, const std::string &schema, int keep) {
  return admin.rows("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + schema +
                    "' AND ID <> " + std::to_string(keep) +
                    " AND ID <> CONNECTION_ID() AND COMMAND NOT IN ('Daemon', 'Killed')");
}

} // namespace

int connections_on(const std::string &schema, int keep) {
  Db admin("");
  return static_cast<int>(connections_of(admin, schema, keep).size());
}

// Counts the KILL statements the server accepted. A connection that ended between the listing and
// its KILL raises an error, which is skipped and not counted.
int kill_connections_on(const std::string &schema, int keep) {
  Db admin("");
  auto ids = connections_of(admin, schema, keep);
  int n = 0;
  for (auto &r : ids) {
    if (!r[0])
      continue;
    try {
      admin.exec("KILL CONNECTION " + *r[0]);
      n++;
    } catch (sql::SQLException &) {
    }
  }
  return n;
}

// The condition is tested before the clock, so one that already holds succeeds even with zero
// seconds. GTK events are handled between tests, so handlers can run meanwhile and `cond` is
// called many times. A slow condition can overrun the limit, as the time is checked only between
// calls.
bool wait_until(const std::function<bool()> &cond, double seconds) {
  double end = now() + seconds;
  while (!cond()) {
    if (now() > end)
      return false;
    if (!gtk_main_iteration_do(FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The failure does not stop the test, so a caller that needs the condition must look at the
// result.
bool wait_for(const std::string &what, const std::function<bool()> &cond, double seconds) {
  if (wait_until(cond, seconds))
    return true;
  ADD_FAILURE() << "waited " << seconds << " s for " << what << ", in vain";
  return false;
}

void draw_now(GtkWidget *widget) {
  // A null widget skips the wait and just paints what is pending in the process.
  if (widget)
    wait_for("the widget to be mapped", [&] { return gtk_widget_get_mapped(widget); });
  // Each round asks the server for what it has queued (exposures among
  // them), handles it and paints what that invalidated.
  for (int round = 0; round < 3; round++) {
    gdk_display_sync(gdk_display_get_default());
    while (gtk_events_pending())
      gtk_main_iteration_do(FALSE);
    gdk_window_process_all_updates();
  }
  // Brings the drawing to the X server, so that another process, such as the one taking a
  // screenshot, finds it there.
  gdk_flush();
}

std::string bin_path(const std::string &program) {
  return std::string(GRIDORA_BIN_DIR) + "/" + program;
}

namespace {

// Messages of GLib's log that the environment of the tests causes, not the
// code under test: each with the reason. Keep them narrow.
struct KnownWarning {
  const char *domain;  // exactly, null: any
  const char *message; // a part of the message
  const char *why;
};
// The row of nulls keeps the array from being empty, which C++ does not allow;
// known_toolkit_warning skips it for its null message.
const KnownWarning known_warnings[] = {
    {nullptr, nullptr, nullptr}, // none today
};

} // namespace

bool known_toolkit_warning(const char *domain, const std::string &message) {
  for (const KnownWarning &k : known_warnings) {
    if (!k.message)
      continue;
    // An entry with a domain does not match a message that has none.
    if (k.domain && (!domain || strcmp(k.domain, domain) != 0))
      continue;
    if (message.find(k.message) != std::string::npos)
      return true;
  }
  return false;
}

// Returns the matching lines whole. In the first form below the groups are "Gtk", "CRITICAL" and
// "text"; without a domain the first group is unmatched and is passed on as null. Of a message of
// several lines only the first is seen.
std::vector<std::string> toolkit_warnings(const std::string &text) {
  // "(prog:123): Gtk-CRITICAL **: 15:57:34.428: text", "** (prog:123):
  // WARNING **: text" (no domain) and the like.
  static const std::regex line_re(
      R"(^(?:\*\* )?(?:\([^)]*\): )?(?:([A-Za-z][A-Za-z0-9_.-]*)-)?(WARNING|CRITICAL) \*\*: (?:[0-9:.]+: )?(.*)$)");
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, m, line_re))
      continue;
    std::string domain = m[1];
    if (!known_toolkit_warning(m[1].matched ? domain.c_str() : nullptr, m[3]))
      out.push_back(line);
  }
  return out;
}

// Starts with a control byte so that it does not collide with a real value. spawn compares it by
// content, not by address.
const char *const kUnsetEnv = "\x01(unset)";
const std::map<std::string, std::string> kNoLocaleEnv = {
    {"LANG", kUnsetEnv}, {"LC_ALL", kUnsetEnv}, {"LC_CTYPE", kUnsetEnv}};

std::map<std::string, std::string> whole_stacks_env() {
  const char *asan = getenv("ASAN_OPTIONS");
  return {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0"}};
}

Program::Program(const std::string &name, const std::vector<std::string> &args,
                 const std::map<std::string, std::string> &env, const std::string &cwd) {
  int pipefd[2], errfd[2];
  if (pipe(pipefd) != 0)
    return;
  if (pipe(errfd) != 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    return;
  }
  // Room for a long report (a sanitizer's, say) while the test looks
  // elsewhere, so that the program does not wait on its standard error.
  fcntl(errfd[1], F_SETPIPE_SZ, 1 << 20);
  name_ = name.substr(name.rfind('/') + 1);
  // A bare name is looked up in the build's program directory; one with a slash is used as it
  // stands.
  std::vector<std::string> all = {name.find('/') == std::string::npos ? bin_path(name) : name};
  all.insert(all.end(), args.begin(), args.end());
  SpawnOptions o;
  o.out = pipefd[1];
  o.unused = pipefd[0];
  o.err = errfd[1];
  o.unused_err = errfd[0];
  o.env = &env;
  o.cwd = cwd;
  pid_ = spawn(all, o);
  // With the test's copies of the write ends closed, end of file arrives once the program and any
  // children that inherited them have closed theirs.
  close(pipefd[1]);
  close(errfd[1]);
  fd_ = pipefd[0];
  err_fd_ = errfd[0];
  // Lets the reading loops take what is there and stop, instead of blocking until the program
  // prints more.
  fcntl(fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

Program::~Program() {
  // A program still running is killed and reaped first, so that the reading after it gets its last
  // messages, and warnings among them still fail the test.
  if (running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  read_errors();
  check_errors();
  if (fd_ >= 0)
    close(fd_);
  if (err_fd_ >= 0)
    close(err_fd_);
}

// Reads what the program wrote on its standard error, and copies it to the
// test's own, where it always went.
void Program::read_errors() {
  if (err_fd_ < 0)
    return;
  char buf[65536];
  for (;;) {
    ssize_t n = read(err_fd_, buf, sizeof buf);
    if (n > 0) {
      err_.append(buf, n);
      fwrite(buf, 1, n, stderr);
      continue;
    }
    if (n == 0) {
      // End of file: the -1 marks the pipe as done, for this method, for pump and for the
      // destructor.
      close(err_fd_);
      err_fd_ = -1;
    }
    break;
  }
  fflush(stderr);
}

void Program::check_errors() {
  // Looks only at the text after checked_, so that a warning is reported once although both
  // wait_exit and the destructor check.
  for (const std::string &line : toolkit_warnings(err_.substr(checked_)))
    ADD_FAILURE() << name_ << " (pid " << pid_ << ") printed on its standard error:\n" << line;
  checked_ = err_.size();
}

// Waits up to `timeout_ms` for either pipe, then empties both, so that the program does not block
// on one while the test waits for the other. poll ignores a negative descriptor, so a pipe already
// closed does no harm.
void Program::pump(int timeout_ms) {
  struct pollfd p[2] = {{fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (fd_ < 0 && err_fd_ < 0)
    return;
  if (poll(p, 2, timeout_ms) <= 0)
    return;
  read_errors();
  if (fd_ < 0)
    return;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      out_.append(buf, n);
      continue;
    }
    if (n == 0) {
      close(fd_);
      fd_ = -1;
    }
    break;
  }
}

bool Program::running() {
  // A status_ of -2 means not yet reaped. Once waitpid has given the status it is kept, because a
  // process can be reaped only once and its id may then go to another.
  if (pid_ <= 0 || status_ != -2)
    return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    return false;
  }
  return true;
}

// Searches all output since the start, so text printed before the call counts at once. Gives up
// before the time is over when the output has closed without the text.
bool Program::wait_output(const std::string &text, double seconds) {
  double end = now() + seconds;
  while (out_.find(text) == std::string::npos) {
    if (now() > end)
      return false;
    pump(50);
    if (fd_ < 0 && out_.find(text) == std::string::npos)
      return false;
  }
  return true;
}

namespace {

// Where each thread of a running process is, as gdb tells it (empty
// without gdb).
std::string thread_stacks(pid_t pid) {
  gchar *gdb = g_find_program_in_path("gdb");
  const bool found = gdb != NULL;
  g_free(gdb);
  if (!found)
    return "";
  return run_capture(
      {"gdb", "-p", std::to_string(pid), "-batch", "-nx", "-ex", "thread apply all bt 30"});
}

std::string last_lines(const std::string &text, size_t bytes) {
  if (text.size() <= bytes)
    return text;
  size_t from = text.find('\n', text.size() - bytes);
  return "...\n" + text.substr(from == std::string::npos ? text.size() - bytes : from + 1);
}

} // namespace

// A program that does not end in time, or ends by a signal, fails the test
// with the story of its end: the signal, or where it stood when it was
// killed, and the last of its standard error.
int Program::wait_exit(double seconds) {
  double start = now(), end = start + seconds;
  std::string story;
  while (running()) {
    if (now() > end) {
      std::string stacks = thread_stacks(pid_);
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      story = "did not end within " + std::to_string(int(seconds)) + " s and was killed; its " +
              "threads were at:\n" + (stacks.empty() ? "(no gdb to ask)\n" : stacks) + "\n";
      pump(0);
      break;
    }
    pump(50);
  }
  while (story.empty() && fd_ >= 0)
    pump(200);
  read_errors();
  check_errors();
  if (story.empty() && WIFSIGNALED(status_))
    story = "ended by signal " + std::to_string(WTERMSIG(status_)) + " (" +
            strsignal(WTERMSIG(status_)) + ") after " + std::to_string(now() - start) + " s; ";
  if (!story.empty()) {
    ADD_FAILURE() << name_ << " (pid " << pid_ << ") " << story
                  << "its standard error ended with:\n"
                  << last_lines(err_, 8000);
    return -1;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

const std::string &Program::error_output() {
  read_errors();
  return err_;
}

// Takes in what has arrived without waiting. The reference is to the growing buffer, so later
// calls change what it shows.
const std::string &Program::output() {
  pump(0);
  return out_;
}

namespace {

std::string window_of(pid_t pid, const std::string &title) {
  // With --all a window must match both process and name, and the anchors ask for the whole title:
  // "Data" does not find "Data source". Of several ids, one per line, the first is taken; none
  // gives "".
  std::string out = run_capture({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                 std::to_string(pid), "--name", "^" + re(title) + "$"});
  return out.substr(0, out.find('\n'));
}

std::string described(const std::string &title, pid_t pid) {
  return "a visible window titled \"" + title + "\" of process " + std::to_string(pid);
}

} // namespace

std::string find_window(const std::string &title, double seconds, pid_t pid) {
  if (pid <= 0) {
    ADD_FAILURE() << "find_window(\"" << title << "\"): no process to look in";
    return "";
  }
  std::string found;
  wait_for(
      described(title, pid),
      [&] {
        found = window_of(pid, title);
        return !found.empty();
      },
      seconds);
  return found;
}

// Asks twice: a window that the window manager still lists is not gone, even if it is not visible
// at the moment, and one the manager does not list may still be found by xdotool.
bool window_gone(const std::string &title, pid_t pid) {
  std::istringstream list(run_capture({"wmctrl", "-l", "-p"}));
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string id, desktop, owner, host;
    // A line holds id, desktop, process id, host and title. The title can contain spaces, so the
    // rest of the line is taken whole; it keeps the blank after the host, hence the " " in the
    // comparison.
    fields >> id >> desktop >> owner >> host;
    std::string name;
    std::getline(fields, name);
    if (owner == std::to_string(pid) && name == " " + title)
      return false;
  }
  return window_of(pid, title).empty();
}

bool wait_window_gone(const std::string &title, pid_t pid, double seconds) {
  return wait_for(
      "the end of " + described(title, pid), [&] { return window_gone(title, pid); }, seconds);
}

int visible_windows(pid_t pid) {
  std::string out =
      run_capture({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid)});
  return std::count(out.begin(), out.end(), '\n');
}

std::string open_data_source(const std::string &win, pid_t pid) {
  send_key(win, "ctrl+o");
  return find_window("Data source", 20, pid);
}

bool answer_data_source(const std::string &dialog, pid_t pid, const std::string &keys) {
  // Up to five presses with 3 seconds each. wait_until is used because a key that had no effect is
  // no failure yet; only the last one makes it so.
  for (int attempt = 0; attempt < 5; attempt++) {
    send_key(dialog, keys);
    if (wait_until([&] { return window_gone("Data source", pid); }, 3))
      return true;
  }
  ADD_FAILURE() << "the \"Data source\" dialog of process " << pid << " stayed after " << keys;
  return false;
}

std::string window_pixels(const std::string &win, int height) {
  std::vector<std::string> args = {"import", "-window", win};
  if (height > 0) {
    args.push_back("-crop");
    // The width is larger than any window, so the crop keeps full rows and cuts only below
    // `height`. "rgb:-" writes bare pixels without a header, so the caller has to know the size.
    args.push_back("100000x" + std::to_string(height) + "+0+0");
  }
  args.push_back("rgb:-");
  return run_capture(args);
}

bool wait_window_redrawn(const std::string &win, const std::string &before, const std::string &what,
                         int height, double seconds) {
  std::string last;
  return wait_for(
      what,
      [&] {
        std::string now = window_pixels(win, height);
        // Accepts an image only when it differs from `before` and equals the previous look, so
        // that a half-drawn window does not pass. `last` starts empty, so at least two looks are
        // needed.
        bool still = !now.empty() && now != before && now == last;
        last = now;
        return still;
      },
      seconds);
}

bool xdo(const std::vector<std::string> &args) {
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  SpawnOptions o;
  o.discard_output = true;
  return wait_exit(spawn(all, o)) == 0;
}

bool send_key(const std::string &window, const std::string &keys) {
  // Activation goes through the window manager, the focus request straight to the X server; --sync
  // waits for each to take effect before the key is sent. Only the key's own result is returned.
  xdo({"windowactivate", "--sync", window});
  xdo({"windowfocus", "--sync", window});
  return xdo({"key", "--clearmodifiers", keys});
}

std::string screenshot(const std::string &name) {
  std::string dir = env_or("GRIDORA_SCREENSHOT_DIR", ".");
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/" + name + ".png";
  // Captures the root window, so dialogs and whatever else covers the program are in the picture.
  run_capture({"import", "-window", "root", path});
  return path;
}

namespace {

// Whether every thread of `pid` is stopped ("T" or "t" in its stat line,
// the field after the parenthesised name).
bool all_threads_stopped(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  GDir *tasks = g_dir_open(dir.c_str(), 0, NULL);
  if (!tasks)
    return false;
  bool stopped = true;
  while (const char *name = g_dir_read_name(tasks)) {
    std::ifstream f(dir + "/" + name + "/stat");
    std::string line;
    std::getline(f, line);
    // The name in parentheses may itself hold spaces or ")", so the last ")" counts: in "4711 (a)
    // b) T 1" the state is the T two characters after it. A thread that ended since the listing
    // gives an empty line, read as '?' and so as not stopped; stop_process then looks again.
    size_t close = line.rfind(')');
    char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
    if (state != 'T' && state != 't') {
      stopped = false;
      break;
    }
  }
  g_dir_close(tasks);
  return stopped;
}

} // namespace

// kill returns when the signal is sent, not when the threads have stopped, so this polls each
// millisecond for up to 10 seconds. After a timeout the signal stays sent, and the process needs
// SIGCONT to run on.
bool stop_process(pid_t pid) {
  if (kill(pid, SIGSTOP) != 0)
    return false;
  // No main loop here: the tests that stop a server may run without a display.
  double end = now() + 10.0;
  while (!all_threads_stopped(pid)) {
    if (now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

} // namespace gridora_test
