/*
 * Times database and window actions next to reference work and prints each comparison as a table
 * row. A caller fills tables, runs an action once through a Proxy to count its round trips and
 * keep its statements, then times it in turn with a Replay of those statements or with the mariadb
 * client. Connections take their address from server_params(), which a live ServerUrl can
 * redirect. Cancelling is measured separately, with a timer that sends Escape and a thread that
 * watches the server.
 */
#include "bench_support.h"

#include <cppconn/connection.h>
#include <cppconn/driver.h>

#include <mysql.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <atomic>
#include <thread>
#include <cppconn/resultset.h>
#include <cppconn/resultset_metadata.h>
#include <cppconn/statement.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string env_or(const char *name, const char *fallback) {
  const char *v = getenv(name);
  return v && *v ? v : fallback;
}

std::string scratch_dir() {
  return env_or("GRIDORA_BENCH_SCRATCH", "/tmp");
}

// Mixes ASCII with multi-byte UTF-8. The fill functions put these words between single quotes
// without escaping, so a new word must hold no quote or backslash.
const char *const WORDS[] = {"Pen",    "Ink",    "Pad",    "Crème",   "brûlée", "Ruler",
                             "Eraser", "日本",   "€ coin", "Stapler", "Glue",   "Tape",
                             "Binder", "Folder", "Marker", "Ñandú",   "Clip",   "Notebook"};
const int NWORDS = sizeof WORDS / sizeof WORDS[0];

// Sends rows 0 to n-1 in INSERTs of at most 2000 rows: n = 4500 makes three statements, the last
// with 500 rows, and n = 0 sends nothing. `values` returns one parenthesised row without a comma.
void insert_in_batches(sql::Statement *st, const std::string &head, int n,
                       const std::function<std::string(int)> &values) {
  const int batch = 2000;
  for (int start = 0; start < n; start += batch) {
    std::string q = head;
    for (int i = start; i < std::min(n, start + batch); i++) {
      if (i > start)
        q += ",";
      q += values(i);
    }
    st->execute(q);
  }
}

// An empty schema leaves the connection without a default database, which recreate_schema() needs
// because its database may not exist yet.
std::unique_ptr<sql::Connection> connect(const std::string &schema) {
  ConnParams p = server_params(schema);
  std::unique_ptr<sql::Connection> c(get_driver_instance()->connect(p.url, p.user, p.pass));
  if (!schema.empty())
    c->setSchema(schema);
  return c;
}

} // namespace

namespace {
// Empty means no override. The watcher thread of give_escape() reads it too, without a lock, so it
// must not change while a cancel is being timed.
std::string url_override; // set by ServerUrl
} // namespace

long far_rtt_us() {
  return std::atol(env_or("GRIDORA_BENCH_FAR_RTT_US", "1000").c_str());
}

// %g drops trailing zeros: 1000 gives "1 ms" and 2500 gives "2.5 ms".
std::string rtt_text(long us) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g ms", us / 1000.0);
  return buf;
}

// Keeps the previous override, so nested objects restore correctly when destroyed in reverse
// order.
ServerUrl::ServerUrl(const std::string &url) : saved_(url_override) {
  url_override = url;
}

ServerUrl::~ServerUrl() {
  url_override = saved_;
}

// Only the URL follows the override; user and password come from the environment either way.
ConnParams server_params(const std::string &schema) {
  ConnParams p;
  p.url = url_override.empty() ? env_or("GRIDORA_BENCH_URL", "tcp://127.0.0.1:3306") : url_override;
  p.user = env_or("GRIDORA_BENCH_USER", "root");
  p.pass = env_or("GRIDORA_BENCH_PASSWORD", "");
  p.database = schema;
  return p;
}

// All statements share one connection and run in order, so session state set by one holds for the
// next. A statement that throws leaves the rest unsent.
void exec(const std::string &schema, const std::vector<std::string> &statements) {
  auto c = connect(schema);
  std::unique_ptr<sql::Statement> st(c->createStatement());
  prepare_session(st.get());
  for (const auto &s : statements)
    st->execute(s);
}

void recreate_schema(const std::string &schema) {
  exec("", {"DROP DATABASE IF EXISTS " + schema,
            "CREATE DATABASE " + schema + " DEFAULT CHARACTER SET utf8mb4"});
}

// The same i gives the same text in every run, and the number in the middle keeps the texts
// distinct. With 18 words, i = 20 gives word 2, the number and word 1: "Pad 20 Ink".
std::string product_text(int i) {
  return std::string(WORDS[i % NWORDS]) + " " + std::to_string(i) + " " +
         WORDS[(i / NWORDS) % NWORDS];
}

// Also replaces the table `products` in the same schema, so `table` must have another name. Row
// 1000 becomes ('Glue 1000 Ink',1000,3,0), since 1000 % 997 is 3.
void fill_preset_table(const std::string &schema, const std::string &table, int n) {
  auto c = connect(schema);
  std::unique_ptr<sql::Statement> st(c->createStatement());
  prepare_session(st.get());
  st->execute("DROP TABLE IF EXISTS " + table);
  st->execute("CREATE TABLE " + table + " (products CHAR(50), no INT, price INT, flag BOOL)");
  insert_in_batches(st.get(), "INSERT INTO " + table + " VALUES ", n, [](int i) {
    return "('" + product_text(i) + "'," + std::to_string(i) + "," + std::to_string(i % 997) + "," +
           std::to_string(i % 2) + ")";
  });
  st->execute("DROP TABLE IF EXISTS products");
  st->execute("CREATE TABLE products (product CHAR(50))");
  insert_in_batches(st.get(), "INSERT INTO products VALUES ", NWORDS,
                    [](int i) { return std::string("('") + WORDS[i] + "')"; });
}

void fill_product_table(const std::string &schema, int n) {
  auto c = connect(schema);
  std::unique_ptr<sql::Statement> st(c->createStatement());
  prepare_session(st.get());
  st->execute("DROP TABLE IF EXISTS test");
  st->execute("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)");
  insert_in_batches(st.get(), "INSERT INTO test VALUES ", n, [](int i) {
    return "(" + std::to_string(i) + ",'" + product_text(i) + "'," + std::to_string(i % 997) + "," +
           std::to_string(i % 2) + ")";
  });
  st->execute("DROP TABLE IF EXISTS products");
  st->execute("CREATE TABLE products (product CHAR(50))");
  insert_in_batches(st.get(), "INSERT INTO products VALUES ", NWORDS,
                    [](int i) { return std::string("('") + WORDS[i] + "')"; });
}

// Uses the table name `test`, as fill_product_table() does, so within one schema each of the two
// replaces the other's table.
void fill_shopping_table(const std::string &schema, int n) {
  auto c = connect(schema);
  std::unique_ptr<sql::Statement> st(c->createStatement());
  prepare_session(st.get());
  st->execute("DROP TABLE IF EXISTS test");
  st->execute("CREATE TABLE test(id INT, produs CHAR(50), yummy INT)");
  insert_in_batches(st.get(), "INSERT INTO test VALUES ", n, [](int i) {
    return "(" + std::to_string(i) + ",'" + product_text(i) + "'," + std::to_string(i % 101) + ")";
  });
}

// The steady clock does not jump when the system time is set. Only differences between two
// readings mean anything.
double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Takes its own copy to sort. The median is the element at size / 2: the eighth smallest of 15
// runs, or the upper of the two middle values when the count is even.
Timing timing_of(std::vector<double> seconds) {
  Timing t;
  if (seconds.empty())
    return t;
  std::sort(seconds.begin(), seconds.end());
  t.min = seconds.front();
  t.median = seconds[seconds.size() / 2];
  return t;
}

// Each round runs every step once, so a slow drift of the machine or server falls on all steps
// alike. Steps keep their order within a round, so one may rely on what the step before it left
// behind. Result k belongs to steps[k].
std::vector<Timing> interleaved(int runs, const std::vector<Step> &steps) {
  std::vector<std::vector<double>> t(steps.size());
  for (int r = 0; r < runs; r++)
    for (size_t k = 0; k < steps.size(); k++) {
      // Runs before the clock starts, so its cost stays out of the timing.
      if (steps[k].prepare)
        steps[k].prepare();
      double start = now_seconds();
      steps[k].timed();
      t[k].push_back(now_seconds() - start);
    }
  std::vector<Timing> timings;
  for (auto &v : t)
    timings.push_back(timing_of(v));
  return timings;
}

// Reads the environment and not url_override, so a Proxy made while a ServerUrl is alive still
// leads to the server and not to another proxy.
int server_port() {
  std::string url = env_or("GRIDORA_BENCH_URL", "tcp://127.0.0.1:3306");
  size_t colon = url.rfind(':');
  return colon == std::string::npos ? 3306 : std::atoi(url.c_str() + colon + 1);
}

std::unique_ptr<gridora_test::Proxy> proxy_to_server(long rtt_us) {
  auto proxy = std::make_unique<gridora_test::Proxy>(server_port());
  proxy->set_round_trip_us(rtt_us);
  return proxy;
}

struct Replay::Impl {
  std::vector<gridora_test::Proxy::Statement> statements;
  MYSQL *db = nullptr;
};

namespace {
// Host and port of a tcp:// URL.
void host_port(const std::string &url, std::string &host, unsigned &port) {
  // The scheme goes first because its own colon would otherwise be taken for the port separator
  // when the URL has no port.
  std::string hp = url.rfind("tcp://", 0) == 0 ? url.substr(6) : url;
  size_t colon = hp.rfind(':');
  host = hp.substr(0, colon);
  port = colon == std::string::npos ? 3306 : std::atoi(hp.c_str() + colon + 1);
}

// Reports and returns, so a replay goes on with its next statement. Call it straight after the
// failing call, because mysql_error() describes only the latest one.
void replay_failed(MYSQL *db, const std::string &text) {
  std::cerr << "bench: the replay of \"" << text.substr(0, 80) << "\" failed: " << mysql_error(db)
            << std::endl;
}
} // namespace

// Connects to `url`, which may be a proxy, and takes only user and password from server_params().
// Connecting and session set-up happen here, so run() times the statements alone.
Replay::Replay(const std::string &url, const std::string &schema,
               const std::vector<gridora_test::Proxy::Statement> &statements,
               const std::vector<std::string> &prepare_first)
    : impl_(new Impl) {
  impl_->statements = statements;
  ConnParams p = server_params(schema);
  std::string host;
  unsigned port;
  host_port(url, host, port);
  impl_->db = mysql_init(nullptr);
  if (!mysql_real_connect(impl_->db, host.c_str(), p.user.c_str(), p.pass.c_str(), schema.c_str(),
                          port, nullptr, CLIENT_MULTI_STATEMENTS))
    throw std::runtime_error(std::string("bench: replay connection: ") + mysql_error(impl_->db));
  // The programs' session set-up.
  for (const char *set_up :
       {"SET NAMES utf8mb4", "SET SESSION sql_mode = CONCAT(REPLACE(@@SESSION.sql_mode, "
                             "'NO_BACKSLASH_ESCAPES', ''), ',STRICT_ALL_TABLES')"})
    if (mysql_query(impl_->db, set_up) != 0)
      replay_failed(impl_->db, set_up);
  // Sent once, since statements made by PREPARE belong to the connection and last as long as it
  // does. Results are not fetched here, so these texts must not return rows.
  for (const std::string &text : prepare_first)
    if (mysql_real_query(impl_->db, text.data(), text.size()) != 0)
      replay_failed(impl_->db, text);
}

Replay::~Replay() {
  mysql_close(impl_->db);
}

void Replay::run() {
  MYSQL *db = impl_->db;
  for (const auto &s : impl_->statements) {
    // Statements sent through the binary protocol are replayed the same way: prepared, executed,
    // fetched whole and closed on each run. The || chain stops at the first call that fails.
    if (s.prepared) {
      MYSQL_STMT *ps = mysql_stmt_init(db);
      if (mysql_stmt_prepare(ps, s.text.data(), s.text.size()) != 0 ||
          mysql_stmt_execute(ps) != 0 || mysql_stmt_store_result(ps) != 0)
        replay_failed(db, s.text);
      mysql_stmt_close(ps);
      continue;
    }
    if (mysql_real_query(db, s.text.data(), s.text.size()) != 0) {
      replay_failed(db, s.text);
      continue;
    }
    // Every result of the text, read whole.
    int more;
    // The connection refuses a new query while results are pending. mysql_next_result() returns 0
    // for another result, -1 for none and a positive number for an error, so a text of two
    // statements loops twice. A statement without rows gives a null result and nothing to free.
    do {
      MYSQL_RES *r = mysql_store_result(db);
      if (r)
        mysql_free_result(r);
      more = mysql_next_result(db);
    } while (more == 0);
    if (more > 0)
      replay_failed(db, s.text);
  }
}

// Only traffic that `action` sends through `proxy` is counted. The reset before it drops earlier
// trips, and turning keeping off afterwards stops later timed runs from piling up statements.
int count_round_trips(gridora_test::Proxy &proxy, const std::function<void()> &action,
                      std::vector<gridora_test::Proxy::Statement> *kept) {
  proxy.reset_count();
  proxy.keep_statements(kept != nullptr);
  action();
  int n = proxy.round_trips();
  if (kept)
    *kept = proxy.kept_statements();
  proxy.keep_statements(false);
  proxy.reset_count();
  return n;
}

namespace {
// The PREPARE texts among `sent`.
std::vector<std::string> prepares_of(const std::vector<gridora_test::Proxy::Statement> &sent) {
  // Takes only PREPARE sent as SQL text; Replay::run() prepares the binary-protocol ones itself.
  std::vector<std::string> out;
  for (const auto &s : sent)
    if (!s.prepared && s.text.rfind("PREPARE ", 0) == 0)
      out.push_back(s.text);
  return out;
}
} // namespace

// Runs the save twice and counts the second, so opening the connection is left out. PREPARE texts
// come from the first save and can be handed to a Replay as `prepare_first`. Without `far`, a
// temporary proxy does the counting, and `reopen` must make the program connect anew through
// server_params().
int count_save_round_trips(gridora_test::Proxy *far, const std::function<void()> &save,
                           const std::function<void()> &reopen,
                           std::vector<gridora_test::Proxy::Statement> *kept,
                           std::vector<std::string> *prepared) {
  std::vector<gridora_test::Proxy::Statement> first;
  if (far) {
    // The first save opens the connection of saves.
    count_round_trips(*far, save, &first);
    if (prepared)
      *prepared = prepares_of(first);
    return count_round_trips(*far, save, kept);
  }
  auto counter = proxy_to_server(0);
  int trips;
  {
    ServerUrl via(counter->url());
    reopen();
    count_round_trips(*counter, save, &first);
    if (prepared)
      *prepared = prepares_of(first);
    trips = count_round_trips(*counter, save, kept);
  }
  // The ServerUrl is gone by now, so this moves the program off the temporary proxy before that is
  // destroyed on return. The extra save opens the new connection ahead of any timed save.
  reopen();
  save();
  return trips;
}

std::string scratch_file(const std::string &name, const std::string &text) {
  std::string path = scratch_dir() + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// Joins rows under one head until the next would pass 1 MiB, then starts a new statement. Rows (1)
// and (2) give the head followed by "(1),(2);". A single row above the limit still goes out alone,
// and no rows give an empty text.
std::string multi_row_inserts(const std::string &head, const std::vector<std::string> &rows) {
  const size_t limit = 1 << 20;
  std::string out, statement;
  for (const std::string &row : rows) {
    if (!statement.empty() && statement.size() + row.size() + 1 > limit) {
      out += statement + ";\n";
      statement.clear();
    }
    statement += statement.empty() ? head : ",";
    statement += row;
  }
  if (!statement.empty())
    out += statement + ";\n";
  return out;
}

std::vector<std::string> value_lists(const std::string &echo_file) {
  std::ifstream in(echo_file);
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find(" VALUES (");
    if (line.rfind("INSERT INTO ", 0) == 0 && at != std::string::npos)
      rows.push_back(line.substr(at + 8));
  }
  return rows;
}

// Writes the default format of LOAD DATA: tabs between fields, a newline after each row, \N for
// NULL. Backslashes in values are doubled, so a text that reads \N is not loaded as NULL.
std::string tsv_file(const std::string &schema, const std::string &query, const std::string &name) {
  auto c = connect(schema);
  std::unique_ptr<sql::Statement> st(c->createStatement());
  prepare_session(st.get());
  std::unique_ptr<sql::ResultSet> r(st->executeQuery(query));
  unsigned int columns = r->getMetaData()->getColumnCount();
  std::string text;
  while (r->next()) {
    for (unsigned int i = 1; i <= columns; i++) {
      if (i > 1)
        text += '\t';
      // wasNull() speaks of the column read last, so the read has to come first.
      std::string v = r->getString(i);
      if (r->wasNull()) {
        text += "\\N";
        continue;
      }
      for (char ch : v) {
        if (ch == '\\')
          text += "\\\\";
        else if (ch == '\t')
          text += "\\t";
        else if (ch == '\n')
          text += "\\n";
        else
          text += ch;
      }
    }
    text += '\n';
  }
  return scratch_file(name, text);
}

// Returns wall time including the client's start and connection. A failed client is reported on
// stderr, but its time is still returned.
double client_seconds(const std::string &schema, const std::vector<std::string> &args,
                      const std::string &input_file) {
  ConnParams p = server_params(schema);
  std::string cnf = scratch_dir() + "/bench-client.cnf";
  {
    std::ofstream f(cnf);
    f << "[client]\nuser=" << p.user << "\npassword=\"" << p.pass << "\"\n";
  }
  chmod(cnf.c_str(), 0600);
  std::string host = "127.0.0.1", port = "3306";
  std::string url = p.url;
  if (url.rfind("tcp://", 0) == 0) {
    std::string hp = url.substr(6);
    size_t colon = hp.rfind(':');
    host = hp.substr(0, colon);
    if (colon != std::string::npos)
      port = hp.substr(colon + 1);
  }
  // The client accepts --defaults-extra-file only as its first option. The file keeps the password
  // off the command line.
  std::vector<std::string> all = {
      "mariadb",        "--defaults-extra-file=" + cnf,    "--host=" + host,   "--port=" + port,
      "--protocol=TCP", "--default-character-set=utf8mb4", "--local-infile=1", schema};
  all.insert(all.end(), args.begin(), args.end());
  double start = now_seconds();
  pid_t pid = fork();
  if (pid == 0) {
    int in = input_file.empty() ? open("/dev/null", O_RDONLY) : open(input_file.c_str(), O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    std::vector<char *> argv;
    for (auto &a : all)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp("mariadb", argv.data());
    // Reached only when exec fails. _exit() skips the exit handlers and buffered output copied
    // from the parent, which then sees status 127 as a failure.
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  double t = now_seconds() - start;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
    std::cerr << "bench: the mariadb client failed" << std::endl;
  return t;
}

namespace {
// The kernel reports kB: "VmRSS: 5120 kB" gives 5242880. Returns 0 when the key is not found.
long status_bytes(const std::string &key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0)
      return std::atol(line.c_str() + key.size()) * 1024;
  return 0;
}
} // namespace

long rss_bytes() {
  return status_bytes("VmRSS:");
}

long peak_rss_bytes() {
  return status_bytes("VmHWM:");
}

// Writing 5 sets the kernel's peak, VmHWM, back to the current resident size, so peak_rss_bytes()
// then covers only what follows.
void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5\n";
}

void save_lines(const std::string &schema, const std::string &label, long n,
                const std::function<void()> &save, const SaveReferences &refs, int round_trips,
                Replay *replay) {
  auto client = [&schema](const std::string &script) {
    return [&schema, script] { client_seconds(schema, {}, script); };
  };
  // The results are read by position below: 0 save, 1 multi-row INSERT, 2 LOAD DATA. The optional
  // replay must stay last, as 3.
  std::vector<Step> steps = {
      {nullptr, save}, {nullptr, client(refs.multi_row)}, {nullptr, client(refs.load_data)}};
  if (replay)
    steps.push_back({nullptr, [replay] { replay->run(); }});
  std::vector<Timing> t = interleaved(5, steps);
  if (replay) {
    print_line(label + ", vs the same statements", n, round_trips, t[0], t[3]);
    print_line("  the same, vs client multi-row INSERT", n, -1, t[0], t[1]);
  } else {
    print_line(label + ", vs client multi-row INSERT", n, round_trips, t[0], t[1]);
  }
  print_line("  (info) the same, vs client LOAD DATA", n, -1, t[0], t[2]);
}

namespace {
void put_line(const char *buf) {
  std::ofstream(env_or("GRIDORA_BENCH_RESULTS", "/dev/stderr"), std::ios::app) << buf << "\n";
  std::cerr << buf << std::endl;
}
} // namespace

// A negative round_trips leaves its column blank. Without a positive reference median the
// reference columns and the ratio stay blank, which also avoids dividing by zero. The ratio is
// ours over reference, so 0.03 s against 0.02 s prints 1.50.
void print_line(const std::string &what, long n, int round_trips, const Timing &ours,
                const Timing &reference) {
  char trips[16] = "";
  if (round_trips >= 0)
    std::snprintf(trips, sizeof trips, "%d", round_trips);
  char buf[320];
  if (reference.median > 0)
    std::snprintf(buf, sizeof buf,
                  "| %-54s | %7ld | %11s | %7.4f s | %9.4f s | %7.4f s | %9.4f s | %6.2f |",
                  what.c_str(), n, trips, ours.min, ours.median, reference.min, reference.median,
                  ours.median / reference.median);
  else
    std::snprintf(buf, sizeof buf, "| %-54s | %7ld | %11s | %7.4f s | %9.4f s | %9s | %11s | %6s |",
                  what.c_str(), n, trips, ours.min, ours.median, "", "", "");
  put_line(buf);
}

void print_size_line(const std::string &what, long n, double ours, double reference,
                     const std::string &unit) {
  char buf[320];
  if (reference > 0)
    std::snprintf(
        buf, sizeof buf, "| %-54s | %7ld | %11s | %9s | %8.1f %-2s | %9s | %8.1f %-2s | %6.2f |",
        what.c_str(), n, "", "", ours, unit.c_str(), "", reference, unit.c_str(), ours / reference);
  else
    std::snprintf(buf, sizeof buf, "| %-54s | %7ld | %11s | %9s | %8.1f %-2s | %9s | %11s | %6s |",
                  what.c_str(), n, "", "", ours, unit.c_str(), "", "", "");
  put_line(buf);
}

// Redirects descriptor 1 itself, so it covers the whole process. The flush sends text already
// buffered in std::cout to the old target first.
StdoutTo::StdoutTo(const std::string &path) {
  std::cout.flush();
  saved_ = dup(1);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 1);
  close(fd);
}

StdoutTo::~StdoutTo() {
  // Flushed before the descriptor is restored, so text written during the redirection does not
  // appear on the real output.
  std::cout.flush();
  dup2(saved_, 1);
  close(saved_);
}

namespace {

// Lives on the stack of time_cancel(), while the timer and the watcher thread hold pointers to it;
// both must be finished before that function returns.
struct CancelRun {
  GtkWidget *window;
  std::function<std::vector<long long>()> ids;
  double asked = 0;
  std::atomic<double> ended{0};
  bool fired = false;
  std::thread watcher;
};

// Whether one of `ids` runs a statement on the server now.
bool statement_runs(MYSQL *db, const std::vector<long long> &ids) {
  // "IN ()" is not valid SQL, so an empty list is answered here.
  if (ids.empty())
    return false;
  std::string list;
  for (long long id : ids)
    list += (list.empty() ? "" : ",") + std::to_string(id);
  std::string q = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND = 'Query' "
                  "AND ID IN (" +
                  list + ")";
  if (mysql_query(db, q.c_str()) != 0)
    return false;
  MYSQL_RES *r = mysql_store_result(db);
  MYSQL_ROW row = r ? mysql_fetch_row(r) : NULL;
  bool runs = row && row[0] && std::atoi(row[0]) > 0;
  if (r)
    mysql_free_result(r);
  return runs;
}

// Escape pressed in the window, as the window system sends it.
void press_escape(GtkWidget *window) {
  // Needs a realized window on X11. The event travels through the X server, so the window sees it
  // only when its event loop runs; XFlush() pushes it out of Xlib's buffer at once.
  GdkWindow *w = gtk_widget_get_window(window);
  Display *d = GDK_WINDOW_XDISPLAY(w);
  XKeyEvent e;
  std::memset(&e, 0, sizeof e);
  e.type = KeyPress;
  e.display = d;
  e.window = GDK_WINDOW_XID(w);
  e.root = DefaultRootWindow(d);
  e.time = CurrentTime;
  e.keycode = XKeysymToKeycode(d, XK_Escape);
  e.same_screen = True;
  XSendEvent(d, e.window, True, KeyPressMask, (XEvent *)&e);
  XFlush(d);
}

gboolean give_escape(gpointer data) {
  CancelRun *run = static_cast<CancelRun *>(data);
  run->fired = true;
  // Asked for before the key is sent, since handling Escape may change which connections are in
  // use.
  std::vector<long long> ids = run->ids();
  run->asked = now_seconds();
  press_escape(run->window);
  // A separate thread, because the main thread must return to the action being cancelled. Its own
  // connection goes to server_port() and so bypasses any proxy.
  run->watcher = std::thread([run, ids] {
    ConnParams p = server_params("");
    MYSQL *db = mysql_init(NULL);
    std::string host = "127.0.0.1";
    if (!mysql_real_connect(db, host.c_str(), p.user.c_str(), p.pass.c_str(), NULL,
                            (unsigned)server_port(), NULL, 0)) {
      mysql_close(db);
      return;
    }
    // Polls about every 2 ms, which limits the precision of `ended`, and gives up after 60
    // seconds. A failed query counts as not running and ends the wait too.
    while (statement_runs(db, ids) && now_seconds() - run->asked < 60)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    run->ended = now_seconds();
    mysql_close(db);
  });
  return FALSE;
}

} // namespace

// `action` must run the default GLib main loop, or the timer cannot fire. `after` is in seconds:
// 0.5 becomes 500 ms.
CancelTiming time_cancel(GtkWidget *window, double after, const std::function<void()> &action,
                         const std::function<std::vector<long long>()> &ids,
                         const std::function<void()> &settle) {
  CancelRun run;
  run.window = window;
  run.ids = ids;
  guint source = g_timeout_add((guint)(after * 1000), give_escape, &run);
  action();
  double returned = now_seconds();
  if (settle)
    settle();
  double settled = now_seconds();
  // An action that finished early leaves the timer pending with a pointer to `run`. A timer that
  // fired has already removed itself by returning FALSE.
  if (!run.fired)
    g_source_remove(source);
  CancelTiming t;
  t.stopped = run.fired;
  // Joining makes `ended` final before it is read below, and destroying a joinable std::thread
  // would terminate the program.
  if (run.watcher.joinable())
    run.watcher.join();
  if (run.fired) {
    t.answered = returned - run.asked;
    t.ended = run.ended - run.asked;
    t.settled = settled - run.asked;
  }
  return t;
}

// Both the window's answer and the end of the statement must keep to `bound`: with 0.5 s, an
// answer at 0.1 s and an end at 0.7 s print "OVER". An action that finished before Escape prints
// "ended" and no times.
void print_cancel_line(const std::string &what, long n, const CancelTiming &t, double bound) {
  // The table's columns: the window's answer under "ours min", the end of
  // the server's statement under "ours median", the bound as reference.
  char buf[320];
  if (!t.stopped)
    std::snprintf(buf, sizeof buf, "| %-54s | %7ld | %11s | %9s | %11s | %9s | %11s | %6s |",
                  what.c_str(), n, "", "", "", "", "", "ended");
  else
    std::snprintf(buf, sizeof buf,
                  "| %-54s | %7ld | %11s | %7.4f s | %9.4f s | %7.4f s | %9.4f s | %6s |",
                  what.c_str(), n, "", t.answered, t.ended, bound, bound,
                  t.answered <= bound && t.ended <= bound ? "within" : "OVER");
  put_line(buf);
  // The second row appears only when settling took over 1 ms beyond the answer.
  if (t.stopped && t.settled > t.answered + 0.001) {
    std::snprintf(buf, sizeof buf, "| %-54s | %7ld | %11s | %9s | %9.4f s | %9s | %11s | %6s |",
                  "  (info) until the ROLLBACK behind the window ended", n, "", "", t.settled, "",
                  "", "");
    put_line(buf);
  }
}

} // namespace bench
