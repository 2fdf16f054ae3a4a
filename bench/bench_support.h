// Shared pieces of the benchmark drivers: timing, the reference client,
// data generation and the result lines.
#ifndef GRIDORA_BENCH_SUPPORT_H
#define GRIDORA_BENCH_SUPPORT_H

#include "db/connection.h"
#include "proxy.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// The server the benchmark script started (GRIDORA_BENCH_URL and friends).
ConnParams server_params(const std::string &schema);
// The round trip, in microseconds, of the lines measured one round trip
// away from the server (GRIDORA_BENCH_FAR_RTT_US, default 1000; 0: none).
long far_rtt_us();
// A round trip in milliseconds for a label: "1 ms", "0.5 ms".
std::string rtt_text(long us);
// While it lives, server_params() and the client go to `url` instead.
class ServerUrl {
public:
  explicit ServerUrl(const std::string &url);
  ~ServerUrl();

private:
  std::string saved_;
};
// Runs `sql` on a connection of the benchmark's own.
void exec(const std::string &schema, const std::vector<std::string> &statements);
void recreate_schema(const std::string &schema);

// Fills `table` of `schema` with n rows of the preset layout
// (products CHAR(50), no INT, price INT, flag BOOL) and creates the lookup
// table `products`; texts vary and include non-ASCII letters.
void fill_preset_table(const std::string &schema, const std::string &table, int n);
// Product editors' layout: test(id INT, product CHAR(50), price INT, flag BOOL).
void fill_product_table(const std::string &schema, int n);
// Shopping list layout: test(id INT, produs CHAR(50), yummy INT).
void fill_shopping_table(const std::string &schema, int n);
// The varied product text of row i.
std::string product_text(int i);

double now_seconds();

// The fastest and the median of several wall times, in seconds.
struct Timing {
  double min = 0;
  double median = 0;
};
Timing timing_of(std::vector<double> seconds);

// One timed step of a round: `prepare` (not timed, may be empty), then `timed`.
struct Step {
  std::function<void()> prepare;
  std::function<void()> timed;
};
// Runs the steps in order, `runs` rounds over, and returns the timing of
// each step. Our work and the reference take turns, so that both meet the
// machine (and the server) in the same state.
std::vector<Timing> interleaved(int runs, const std::vector<Step> &steps);

// The port of the benchmark's server (from GRIDORA_BENCH_URL).
int server_port();
// A proxy of the shared test kind in front of the benchmark's server,
// `rtt_us` microseconds away: it counts the round trips of everything
// that goes through it and can keep the statements' texts.
std::unique_ptr<gridora_test::Proxy> proxy_to_server(long rtt_us);

// The statements a proxy kept from one of our actions, sent again as a
// plain client sends them: on a connection of its own to `url` (several
// statements per text), opened on `schema` at construction, each text run
// and every result read, a prepared one prepared and executed. Its time
// is the server's own cost of our very statements and their round trips.
class Replay {
public:
  // `prepare_first` runs once, untimed, after the session set-up (the
  // statements a save prepares once on its connection).
  Replay(const std::string &url, const std::string &schema,
         const std::vector<gridora_test::Proxy::Statement> &statements,
         const std::vector<std::string> &prepare_first = {});
  ~Replay();
  void run();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// Runs `action` with `proxy` counting and keeping; returns the round trips
// it made and leaves what it sent in `kept`.
int count_round_trips(gridora_test::Proxy &proxy, const std::function<void()> &action,
                      std::vector<gridora_test::Proxy::Statement> *kept = nullptr);

// Runs the mariadb client on `schema` with the benchmark's credentials,
// feeding it `input` (a file path) or running `-e query`; output to
// /dev/null. Returns the wall time in seconds.
double client_seconds(const std::string &schema, const std::vector<std::string> &args,
                      const std::string &input_file = "");
// The round trips of one save after the first (which opens the connection
// of saves), its texts kept in `kept`: through `far` when the save goes
// one round trip away, otherwise through a counting proxy without delay
// put in for that save alone (`reopen` opens the program's connection
// again through the proxy and back); the timed saves then go straight to
// the server. The PREPAREs the first save sent (a save after it finds them
// prepared) go to `prepared`, when given, for the replay's set-up.
int count_save_round_trips(gridora_test::Proxy *far, const std::function<void()> &save,
                           const std::function<void()> &reopen,
                           std::vector<gridora_test::Proxy::Statement> *kept,
                           std::vector<std::string> *prepared = nullptr);
// Writes `text` to a new file in the benchmark's scratch directory.
std::string scratch_file(const std::string &name, const std::string &text);

// The fastest way for the client to send rows: multi-row INSERTs of
// `head` ("INSERT INTO t(a, b) VALUES ") and the row value lists
// ("(1,'x')"), each statement at most about 1 MiB, terminated by ";\n".
std::string multi_row_inserts(const std::string &head, const std::vector<std::string> &rows);
// The value lists of INSERT statements that end in "VALUES (...)", as they
// are echoed one per line (other lines are skipped).
std::vector<std::string> value_lists(const std::string &echo_file);
// Writes the rows of `query` as a tab-separated file that LOAD DATA reads
// (\N for NULL, tab, line end and backslash escaped); returns its path.
std::string tsv_file(const std::string &schema, const std::string &query, const std::string &name);

// Resident set size of this process, now and at its peak, in bytes.
long rss_bytes();
long peak_rss_bytes();
// Sets the peak to the resident size now (Linux's clear_refs).
void reset_peak_rss();

// The client's side of a save's lines, as script files: the same rows as
// multi-row INSERTs, and by LOAD DATA.
struct SaveReferences {
  std::string multi_row, load_data;
};
// Times `save` against the references, turn about for five rounds, and
// prints its lines under `label`; `round_trips` (when not negative) and
// `replay` (when given: our statements sent by a plain client) go on the
// first line.
void save_lines(const std::string &schema, const std::string &label, long n,
                const std::function<void()> &save, const SaveReferences &refs, int round_trips = -1,
                Replay *replay = nullptr);

// One line of the result table: what, N, round trips (none when
// negative), our time and the reference's (fastest and median; no
// reference when its median is 0) and the ratio of the medians.
void print_line(const std::string &what, long n, int round_trips, const Timing &ours,
                const Timing &reference);
// A line of sizes in `unit` ("MB", "B"), one figure each.
void print_size_line(const std::string &what, long n, double ours, double reference,
                     const std::string &unit);

// A cancel timed: Escape is given to the main window `after` seconds into
// `action` (which runs in that window, shown, as a handler does); the time
// from then until `action` returned (the window takes input again), and
// until no statement of the connections `ids()` names runs on the server
// any more (watched over a connection of its own, straight to the server).
// `stopped` tells whether the action was still running when Escape came;
// `settled` is the time until `settle` (run after the action, when given:
// the wait for the ROLLBACK that goes on behind the window) returned.
struct CancelTiming {
  double answered = 0;
  double ended = 0;
  double settled = 0;
  bool stopped = false;
};
CancelTiming time_cancel(GtkWidget *window, double after, const std::function<void()> &action,
                         const std::function<std::vector<long long>()> &ids,
                         const std::function<void()> &settle = nullptr);
// The line of a cancel: where it came, N, the time until the window
// answered and until the server's statement ended (with the time until
// the action settled, as information), and whether both were within
// `bound` seconds.
void print_cancel_line(const std::string &what, long n, const CancelTiming &t, double bound);

// Sends this process's standard output to `path` while the object lives.
class StdoutTo {
public:
  explicit StdoutTo(const std::string &path);
  ~StdoutTo();

private:
  int saved_;
};

} // namespace bench

#endif
