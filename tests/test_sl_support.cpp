#include "test_sl_support.h"

#include "globals.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <regex>

namespace sl_test {

CoutCapture::CoutCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}

CoutCapture::~CoutCapture() {
  std::cout.rdbuf(old_);
}

std::string CoutCapture::take() {
  std::string s = buf_.str();
  buf_.str("");
  return s;
}

namespace {
void collect(const gchar *, GLogLevelFlags, const gchar *message, gpointer data) {
  static_cast<std::vector<std::string> *>(data)->push_back(message);
}
} // namespace

CriticalLog::CriticalLog() {
  id_ = g_log_set_handler(NULL, G_LOG_LEVEL_CRITICAL, collect, &messages);
}

CriticalLog::~CriticalLog() {
  g_log_remove_handler(NULL, id_);
}

std::vector<Entry> store_rows(GtkTreeModel *model) {
  std::vector<Entry> rows;
  gtk_tree_model_foreach(
      model,
      [](GtkTreeModel *m, GtkTreePath *, GtkTreeIter *iter, gpointer data) -> gboolean {
        gint number, yummy;
        gchar *product;
        gtk_tree_model_get(m, iter, COLUMN_ITEM_NUMBER, &number, COLUMN_ITEM_PRODUCT, &product,
                           COLUMN_ITEM_YUMMY, &yummy, -1);
        static_cast<std::vector<Entry> *>(data)->emplace_back(number, product ? product : "",
                                                              yummy);
        g_free(product);
        return FALSE;
      },
      &rows);
  return rows;
}

std::vector<Entry> article_rows() {
  std::vector<Entry> rows;
  for (guint i = 0; articles && i < articles->len; i++) {
    const Item &it = g_array_index(articles, Item, i);
    rows.emplace_back(it.number, it.product, it.yummy);
  }
  return rows;
}

std::vector<Entry> table_rows(gridora_test::Db &db) {
  std::vector<Entry> rows;
  for (auto &r : db.rows("SELECT id, produs, yummy FROM test ORDER BY id, produs"))
    rows.emplace_back(std::stoi(r[0].value_or("-999")), r[1].value_or("<NULL>"),
                      std::stoi(r[2].value_or("-999")));
  return rows;
}

std::vector<Entry> sorted(std::vector<Entry> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

const char *const kHeader = "1..1\n# Connector/C++ connect basic usage example..\n#\n";
const char *const kRunning = "#\t Running 'SELECT id, produs, yummy FROM test ORDER BY id ASC'\n";
const char *const kSeedTranscript =
    "1..1\n"
    "# Connector/C++ connect basic usage example..\n"
    "#\n"
    "#\t Test table created\n"
    "INSERT INTO test(id, produs, yummy) VALUES (1, 'dasdfsdfa' ,20)"
    "INSERT INTO test(id, produs, yummy) VALUES (2, 'asdcSACASVC' ,30)"
    "INSERT INTO test(id, produs, yummy) VALUES (3, 'dfASFavadv' ,10)"
    "INSERT INTO test(id, produs, yummy) VALUES (4, 'asdfAFASFSAF' ,60)"
    "#\t Test table populated\n"
    "#\t Running 'SELECT id, produs, yummy FROM test ORDER BY id ASC'\n"
    "#\t\t Number of rows\tres->rowsCount() = 4\n"
    "#\t\t Fetching row 0\t#\t\t Fetching row 1\t#\t\t Fetching row 2\t#\t\t Fetching row 3\t";
const std::vector<Entry> kSampleRows = {
    {1, "dasdfsdfa", 20}, {2, "asdcSACASVC", 30}, {3, "dfASFavadv", 10}, {4, "asdfAFASFSAF", 60}};

bool matches(const std::string &text, const std::string &pattern) {
  return std::regex_match(text, std::regex(pattern));
}

std::string re(const std::string &literal) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(literal, special, R"(\$&)");
}

std::string report_line_re(const std::string &kind, const std::string &file) {
  return "# ERR: " + kind + " in \\.\\./" + re(file) + R"(\(\(function n/a\)\) on line \d+\n)";
}

std::string sql_error_re(const std::string &message) {
  return "# ERR: " + message + R"( \(MySQL error code: \d+, SQLState: [0-9A-Z]{5} \)\n)";
}

const char *const kNotOk = "not ok 1 - examples/connect.php\n";

std::string report_line_number(const std::string &out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("# ERR: [a-zA-Z_]+ in [^\n]* on line (\\d+)\n")))
    return "";
  return m[1];
}

std::string shell_output(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  pclose(p);
  return out;
}

bool window_size(const std::string &win, int *w, int *h) {
  std::string out = shell_output("xwininfo -id " + win);
  std::smatch m;
  std::regex wre("Width: (\\d+)"), hre("Height: (\\d+)");
  if (!std::regex_search(out, m, wre))
    return false;
  *w = std::stoi(m[1]);
  if (!std::regex_search(out, m, hre))
    return false;
  *h = std::stoi(m[1]);
  return true;
}

bool click_at(const std::string &win, int x, int y) {
  return gridora_test::xdo({"mousemove", "--window", win, std::to_string(x), std::to_string(y)}) &&
         gridora_test::xdo({"click", "1"});
}

} // namespace sl_test
