// Shared pieces of the benchmark drivers: timing, the reference client,
// data generation and the result lines.
#ifndef GRIDORA_BENCH_SUPPORT_H
#define GRIDORA_BENCH_SUPPORT_H

#include "db/connection.h"

#include <functional>
#include <string>
#include <vector>

namespace bench {

// The server the benchmark script started (GRIDORA_BENCH_URL and friends).
ConnParams server_params(const std::string &schema);
// The address of the same server behind a proxy that adds a round trip of
// far_rtt_us() microseconds (GRIDORA_BENCH_FAR_URL, _FAR_RTT_US); empty
// when the script started none.
std::string far_url();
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
// Median wall time of `runs` calls of `fn` (each preceded by `prepare`,
// which is not timed).
double median_seconds(int runs, const std::function<void()> &prepare,
                      const std::function<void()> &fn);

// One timed step of a round: `prepare` (not timed, may be empty), then `timed`.
struct Step {
  std::function<void()> prepare;
  std::function<void()> timed;
};
// Runs the steps in order, `runs` rounds over, and returns the median wall
// time of each step. Our work and the client's take turns, so that both
// meet the machine (and the server) in the same state.
std::vector<double> interleaved_medians(int runs, const std::vector<Step> &steps);

// Runs the mariadb client on `schema` with the benchmark's credentials,
// feeding it `input` (a file path) or running `-e query`; output to
// /dev/null. Returns the wall time in seconds.
double client_seconds(const std::string &schema, const std::vector<std::string> &args,
                      const std::string &input_file = "");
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

// The client's side of a save's lines, as script files: the very
// statements of our save (empty for none), the same rows as multi-row
// INSERTs, and by LOAD DATA.
struct SaveReferences {
  std::string same, multi_row, load_data;
};
// Times `save` against the references, turn about for five rounds, and
// prints its lines under `label`.
void save_lines(const std::string &schema, const std::string &label, long n,
                const std::function<void()> &save, const SaveReferences &refs);

// One line of the result table.
void print_line(const std::string &what, long n, double ours, double reference,
                const std::string &unit = "s");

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
