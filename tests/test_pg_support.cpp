/*
 * Brings the product rows from the grid's model, the global article array and the database table
 * into one shape, the Line tuple, so a test can compare each of them with the same literal. Tables
 * are created and read through the fixture's own connection, while the program side runs on the
 * global session that open_program opens and close_program resets. Questions are routed through a
 * file-level pointer to the living QuestionAnswers object, which has to exist before the action
 * that asks.
 */
#include "test_pg_support.h"

#include "ui/question.h"

#include "db/batch.h"

#include "productgrid.h"
#include "statements.h"

#include <cppconn/connection.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <memory>
#include <regex>

namespace pg_test {

using gridora_test::re;

namespace {
// A NULL cell becomes -999, so it can't be mistaken for a stored 0. Text that is no number makes
// std::stoi throw.
int cell_int(const gridora_test::Cell &c) {
  return c ? std::stoi(*c) : -999;
}
} // namespace

std::vector<Line> store_rows(GtkTreeModel *model) {
  std::vector<Line> rows;
  // GTK takes a plain function pointer, so the lambda captures nothing and the vector travels as
  // the user data. Returning FALSE keeps the walk going to the last row.
  gtk_tree_model_foreach(
      model,
      [](GtkTreeModel *m, GtkTreePath *, GtkTreeIter *iter, gpointer data) -> gboolean {
        gboolean fixed;
        gint number, price;
        gchar *product;
        gtk_tree_model_get(m, iter, COLUMN_ITEM_FIXED, &fixed, COLUMN_ITEM_NUMBER, &number,
                           COLUMN_ITEM_PRODUCT, &product, COLUMN_ITEM_PRICE, &price, -1);
        // The model hands out a copy of the string, freed only after the tuple has made its own.
        // NULL is replaced first because std::string can't be built from a null pointer.
        static_cast<std::vector<Line> *>(data)->emplace_back(fixed, number,
                                                             product ? product : "<NULL>", price);
        g_free(product);
        return FALSE;
      },
      &rows);
  return rows;
}

std::vector<Line> article_rows() {
  std::vector<Line> rows;
  // An array that is not there counts as an empty one and gives no rows.
  for (guint i = 0; articles && i < articles->len; i++) {
    const Item &it = g_array_index(articles, Item, i);
    rows.emplace_back(it.fixed, it.number, it.product ? it.product : "<NULL>", it.price);
  }
  return rows;
}

std::vector<std::string> product_names() {
  std::vector<std::string> names;
  for (guint i = 0; products && i < products->len; i++)
    names.push_back(g_array_index(products, Prod, i).product);
  return names;
}

std::vector<std::string> list_texts(GtkTreeModel *model) {
  std::vector<std::string> texts;
  gtk_tree_model_foreach(
      model,
      [](GtkTreeModel *m, GtkTreePath *, GtkTreeIter *iter, gpointer data) -> gboolean {
        gchar *text;
        gtk_tree_model_get(m, iter, 0, &text, -1);
        static_cast<std::vector<std::string> *>(data)->push_back(text ? text : "<NULL>");
        g_free(text);
        return FALSE;
      },
      &texts);
  return texts;
}

std::vector<Line> table_rows(gridora_test::Db &db, bool with_flag) {
  std::vector<Line> rows;
  // Without the flag a constant 0 takes its place, so a table that lacks the column still yields
  // four values: Pen reads as {0, 2, "Pen", 5}.
  std::string q = with_flag ? "SELECT flag, id, product, price FROM test"
                            : "SELECT 0, id, product, price FROM test";
  for (auto &r : db.rows(q))
    rows.emplace_back(cell_int(r[0]), cell_int(r[1]), r[2].value_or("<NULL>"), cell_int(r[3]));
  return rows;
}

std::vector<gridora_test::Row> hex_rows(gridora_test::Db &db, bool with_flag) {
  // HEX keeps NULL apart from '' and shows exact bytes: 'Pen' gives 50656E, the number 50 gives
  // 32.
  return db.rows(with_flag
                     ? "SELECT HEX(id), HEX(product), HEX(price), HEX(flag) FROM test ORDER BY id"
                     : "SELECT HEX(id), HEX(product), HEX(price) FROM test ORDER BY id");
}

std::vector<std::string> table_columns(gridora_test::Db &db, const std::string &table) {
  std::vector<std::string> cols;
  for (auto &r : db.rows("SELECT COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS "
                         "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
                         table + "' ORDER BY ORDINAL_POSITION"))
    cols.push_back(r[0].value_or("") + " " + r[1].value_or(""));
  return cols;
}

std::vector<std::string> table_names(gridora_test::Db &db) {
  std::vector<std::string> names;
  for (auto &r : db.rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                         "DATABASE() ORDER BY TABLE_NAME"))
    names.push_back(r[0].value_or(""));
  return names;
}

std::string table_definition(gridora_test::Db &db, const std::string &table) {
  auto r = db.rows("SHOW CREATE TABLE " + table);
  if (r.empty() || r[0].size() < 2 || !r[0][1])
    return "";
  std::string def = *r[0][1];
  // With the backticks in the search, a longer name that merely contains the table's name is not
  // hit. Just the first match is replaced, so two tables with the same columns give equal texts.
  std::string quoted = "`" + table + "`";
  size_t at = def.find(quoted);
  if (at != std::string::npos)
    def.replace(at, quoted.size(), "`T`");
  return def;
}

GtkTreeModel *make_store(const std::vector<Line> &rows) {
  GtkListStore *store = new_items_list_store();
  for (const auto &r : rows) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    // The store copies the text, so c_str() needs to last only for this call. The -1 ends the
    // column and value pairs.
    gtk_list_store_set(store, &iter, COLUMN_ITEM_FIXED, std::get<0>(r), COLUMN_ITEM_NUMBER,
                       std::get<1>(r), COLUMN_ITEM_PRODUCT, std::get<2>(r).c_str(),
                       COLUMN_ITEM_PRICE, std::get<3>(r), -1);
  }
  return GTK_TREE_MODEL(store);
}

void create_sample_tables(gridora_test::Db &db) {
  db.exec("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)");
  // Id 2 goes in before id 1, so insertion order and order by id can be told apart.
  db.exec("INSERT INTO test VALUES (2, 'Pen', 5, 1), (1, 'Ink', 3, 0)");
  db.exec("CREATE TABLE products(product CHAR(50))");
  db.exec("INSERT INTO products VALUES ('Pen'), ('Ink'), ('Pad')");
}

void open_program(const gridora_test::ScratchSchema &schema, const ProductProgram &p) {
  open_program(schema.params(), p);
}

void open_program(const ConnParams &params, const ProductProgram &p) {
  open_session(session, params);
  // Only the address is kept, so `p` has to outlive the session.
  program = &p;
}

void close_program() {
  reset_productgrid_state();
}

namespace {

// The hook is a plain function and finds its object here. There can be one object at a time: a
// second would take over, and the end of either clears the pointer.
QuestionAnswers *answers = nullptr;

gint answer_question(const char *title, const std::string &primary, const std::string &secondary) {
  answers->titles.push_back(title);
  answers->primaries.push_back(primary);
  answers->secondaries.push_back(secondary);
  // An answer set for this title wins over the general one: with `response` YES and
  // by_title["Rebuild Table"] CANCEL, only that question is cancelled.
  auto it = answers->by_title.find(title);
  return it != answers->by_title.end() ? it->second : answers->response;
}

} // namespace

QuestionAnswers::QuestionAnswers(gint r) : response(r) {
  answers = this;
  question_answerer = answer_question;
}

QuestionAnswers::~QuestionAnswers() {
  answers = nullptr;
  question_answerer = NULL;
}

int program_connection_id() {
  // Asked on the program's global statement, so the number is that of its connection and not the
  // fixture's.
  std::unique_ptr<sql::ResultSet> r(stmt->executeQuery("SELECT CONNECTION_ID()"));
  return r->next() ? r->getInt(1) : -1;
}

const char *const kHeader = "1..1\n\n# Connector/C++ connect basic usage example..\n\n#\n";

const char *const kLiteSampleTranscript =
    "1..1\n"
    "\n# Connector/C++ connect basic usage example..\n"
    "\n#\n"
    "\n#\t Running 'SELECT id, product, price, flag FROM test ORDER BY id ASC'\n"
    "\n#\t\t Fetching row 0\t"
    "\n#\t\t Fetching row 1\t"
    "\n#\t Running 'SELECT product FROM products ORDER BY product ASC'\n"
    "\n#\t\t Fetching row 0\t"
    "\n#\t\t Fetching row 1\t"
    "\n#\t\t Fetching row 2\t";

std::string sql_report_re(const std::string &message, int code, const std::string &state) {
  // The line number stays a digit pattern, so moving code inside hw.cpp leaves the expectation
  // valid.
  return re("\n# ERR: SQLException in ../hw.cpp((function n/a)) on line ") + "[0-9]+" +
         re("\n\n# ERR: " + message + " (MySQL error code: " + std::to_string(code) +
            ", SQLState: " + state + " )\nnot ok 1 - examples/connect.php\n");
}

} // namespace pg_test
