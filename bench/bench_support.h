// Shared pieces of the benchmark drivers: timing, the reference client,
// data generation and the result lines.
#ifndef GRIDORA_BENCH_SUPPORT_H
#define GRIDORA_BENCH_SUPPORT_H

#include "connection.h"

#include <functional>
#include <string>
#include <vector>

namespace bench {

// The server the benchmark script started (GRIDORA_BENCH_URL and friends).
ConnParams server_params(const std::string &schema);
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

// Peak resident set size of this process, in bytes.
long peak_rss_bytes();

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
