/*
 * Reads the shopping list from three places, the grid's model, the global articles array and the
 * table test, into the same Entry tuples, so that a test can compare any two with ==. A NULL
 * number becomes kNullId in all three. The readers keep their source's order; sorted() removes
 * that difference when order does not matter. The rest are expected console texts, as exact
 * strings or as patterns for text that varies, such as line numbers.
 */
#include "test_sl_support.h"

#include "shoplist.h"

#include <algorithm>
#include <iostream>
#include <regex>

namespace sl_test {

std::vector<Entry> store_rows(GtkTreeModel *model) {
  std::vector<Entry> rows;
  gtk_tree_model_foreach(
      model,
      [](GtkTreeModel *m, GtkTreePath *, GtkTreeIter *iter, gpointer data) -> gboolean {
        gint number, yummy;
        gchar *product;
        gboolean null;
        // The model hands out a newly allocated copy of the string, hence the g_free below; -1
        // ends the column list.
        gtk_tree_model_get(m, iter, COLUMN_ITEM_NUMBER, &number, COLUMN_ITEM_PRODUCT, &product,
                           COLUMN_ITEM_YUMMY, &yummy, COLUMN_ITEM_NUMBER_NULL, &null, -1);
        // A NULL product becomes "" here but "<NULL>" in table_rows, so the two do not compare
        // equal.
        static_cast<std::vector<Entry> *>(data)->emplace_back(null ? kNullId : number,
                                                              product ? product : "", yummy);
        g_free(product);
        // FALSE keeps the walk going; TRUE would stop it after this row.
        return FALSE;
      },
      &rows);
  return rows;
}

std::vector<Entry> article_rows() {
  std::vector<Entry> rows;
  // A null articles gives an empty list.
  for (guint i = 0; articles && i < articles->len; i++) {
    const Item &it = g_array_index(articles, Item, i);
    rows.emplace_back(it.number_null ? kNullId : it.number, it.product, it.yummy);
  }
  return rows;
}

std::vector<Entry> table_rows(gridora_test::Db &db) {
  std::vector<Entry> rows;
  // NULL ids come first in MySQL's ascending order.
  for (auto &r : db.rows("SELECT id, produs, yummy FROM test ORDER BY id, produs"))
    rows.emplace_back(r[0] ? std::stoi(*r[0]) : kNullId, r[1].value_or("<NULL>"),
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

// kind goes in as a regex, unquoted.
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

} // namespace sl_test
