// Helpers of the shopping list editors' tests: console capture, the grid's
// rows, the table's rows and the console texts the programs print.
#ifndef TEST_SL_SUPPORT_H
#define TEST_SL_SUPPORT_H

#include "console.h"
#include "fixture.h"

#include <gtk/gtk.h>

#include <string>
#include <tuple>
#include <vector>

namespace sl_test {

using Entry = std::tuple<int, std::string, int>; // number, product, yummy
// The number of an Entry whose id is NULL, in the grid and in the table.
const int kNullId = -999;

using gridora_test::click_at;
using gridora_test::CoutCapture;
using gridora_test::CriticalLog;
using gridora_test::matches;
using gridora_test::re;
using gridora_test::shell_output;
using gridora_test::window_size;

std::vector<Entry> store_rows(GtkTreeModel *model);
std::vector<Entry> article_rows();
// Table test in id order, then product.
std::vector<Entry> table_rows(gridora_test::Db &db);
std::vector<Entry> sorted(std::vector<Entry> rows);

extern const char *const kHeader;
extern const char *const kRunning;
extern const char *const kSeedTranscript;
extern const std::vector<Entry> kSampleRows;

// Pattern of the first report line: KIND is "SQLException" or
// "runtime_error", FILE the base name of the reporting source.
std::string report_line_re(const std::string &kind, const std::string &file);
// Pattern of the second line of an SQL exception report whose message
// matches `message`.
std::string sql_error_re(const std::string &message);
extern const char *const kNotOk;
// The number after " on line " in the first report of `out`, or "".
std::string report_line_number(const std::string &out);

} // namespace sl_test

#endif
