// Helpers of the shopping list editors' tests: console capture, the grid's
// rows, the table's rows and the console texts the programs print.
#ifndef TEST_SL_SUPPORT_H
#define TEST_SL_SUPPORT_H

#include "fixture.h"

#include <gtk/gtk.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace sl_test {

using Entry = std::tuple<int, std::string, int>; // number, product, yummy

// Captures std::cout for the lifetime of the object.
class CoutCapture {
public:
  CoutCapture();
  ~CoutCapture();
  // What was written since the last take().
  std::string take();

private:
  std::ostringstream buf_;
  std::streambuf *old_;
};

// Collects the GLib critical warnings (no log domain) while it lives.
class CriticalLog {
public:
  CriticalLog();
  ~CriticalLog();
  std::vector<std::string> messages;

private:
  guint id_;
};

std::vector<Entry> store_rows(GtkTreeModel *model);
std::vector<Entry> article_rows();
// Table test in id order, then product.
std::vector<Entry> table_rows(gridora_test::Db &db);
std::vector<Entry> sorted(std::vector<Entry> rows);

extern const char *const kHeader;
extern const char *const kRunning;
extern const char *const kSeedTranscript;
extern const std::vector<Entry> kSampleRows;

// Matches `text` against the ECMAScript regular expression `pattern`.
bool matches(const std::string &text, const std::string &pattern);
// Regular-expression form of a literal text.
std::string re(const std::string &literal);
// Pattern of the first report line: KIND is "SQLException" or
// "runtime_error", FILE the base name of the reporting source.
std::string report_line_re(const std::string &kind, const std::string &file);
// Pattern of the second line of an SQL exception report whose message
// matches `message`.
std::string sql_error_re(const std::string &message);
extern const char *const kNotOk;
// The number after " on line " in the first report of `out`, or "".
std::string report_line_number(const std::string &out);

// Output of a command line, run through the shell.
std::string shell_output(const std::string &command);
// Size of the window's client area, from xdotool.
bool window_size(const std::string &win, int *w, int *h);
// Clicks at a point of the window's client area.
bool click_at(const std::string &win, int x, int y);

} // namespace sl_test

#endif
