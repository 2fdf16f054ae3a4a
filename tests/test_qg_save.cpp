// Saving the grid against the real server: the echoed statements, one
// transaction, nothing lost that the grid never held, failures that leave
// the table as it was.
#include "test_qg_support.h"

#include "proxy.h"

#include "db/batch.h"
#include "db/sql_text.h"

#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

using namespace gridora_test;
using namespace qg_test;

namespace {

using DbSave = QgTest;

const char *const kAll = "SELECT products, no, price, flag FROM test ORDER BY no";
const char *const kHead = "INSERT INTO test(products, no, price, flag) VALUES (";

void select_and_delete(const char *path_string) {
  GtkTreePath *path = gtk_tree_path_new_from_string(path_string);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(treeview)), path);
  gtk_tree_path_free(path);
  remove_item(NULL, NULL);
}

// The statements a connection has run so far (the query itself counts).
long questions(sql::Statement *s) {
  std::unique_ptr<sql::ResultSet> r(s->executeQuery("SHOW SESSION STATUS LIKE 'Questions'"));
  return r->next() ? std::stol(std::string(r->getString(2))) : -1;
}

} // namespace

TEST_F(DbSave, ThreeRowsEchoThreeInsertsInGridOrder) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  select_and_delete("1");
  EXPECT_EQ(save(), std::string(kHead) + "'Pen',1,5,1)\n" + kHead + "'Pad',3,12,0)\n" + kHead +
                        "'Crème brûlée',4,7,1)\n" + "\n#\t Records saved\n");
  EXPECT_EQ(table_rows(db(), kAll),
            (std::vector<TextRow>{
                {"Pen", "1", "5", "1"}, {"Pad", "3", "12", "0"}, {"Crème brûlée", "4", "7", "1"}}));
  // A second save without edits leaves the same rows.
  EXPECT_EQ(save(), std::string(kHead) + "'Pen',1,5,1)\n" + kHead + "'Pad',3,12,0)\n" + kHead +
                        "'Crème brûlée',4,7,1)\n" + "\n#\t Records saved\n");
  EXPECT_EQ(table_rows(db(), kAll).size(), 3u);
}

TEST_F(DbSave, AnEmptyGridEmptiesTheTable) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  for (int i = 0; i < 4; i++)
    select_and_delete("0");
  EXPECT_EQ(save(), "\n#\t Records saved\n");
  EXPECT_EQ(table_rows(db(), kAll).size(), 0u);
}

TEST_F(DbSave, EditedCellsAsTheirTypesWriteThem) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  edit_cell(0, "1", "it's a \\ 日本 €");
  edit_cell(2, "1", " -5");
  toggle_cell(3, "1");
  std::string out = save();
  EXPECT_NE(out.find(std::string("\n") + kHead + "'it\\'s a \\\\ 日本 €',2,-5,1)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(table_rows(db(), kAll)[1], (TextRow{"it's a \\ 日本 €", "2", "-5", "1"}));
  // Loaded again, the text is exactly what was typed.
  ASSERT_EQ(load(kAll), "");
  EXPECT_EQ(grid_rows(items_model)[1], (TextRow{"it's a \\ 日本 €", "2", "-5", "1"}));
}

TEST_F(DbSave, AnUneditedGridWritesEveryValueBackUnchanged) {
  db().exec("CREATE TABLE t(c CHAR(20), n INT, b BOOL, u INT UNSIGNED, z INT(4) ZEROFILL, "
            "v VARCHAR(20), d DECIMAL(6,2), dt DATETIME(3), dbl DOUBLE, bits BIT(5), "
            "bin VARBINARY(8), j TEXT) ENGINE=InnoDB");
  db().exec("INSERT INTO t VALUES "
            "('a\xF0\x9F\x98\x80', 1, 2, 3000000000, 7, 'x\xF0\x9F\x98\x80', 1.50, "
            "'2024-02-29 12:00:00.125', 0.30000000000000004, b'10101', X'00FF41', 'it''s'), "
            "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
            "('', 0, 0, 0, 0, '', 0, '1000-01-01', -1e308, b'0', '', '')");
  const std::string all = "SELECT c, n, b, u, z, v, d, dt, dbl, bits, bin, j FROM t";
  const std::string exact = "SELECT HEX(c), n, b, u, z, HEX(v), d, dt, dbl = -1e308 OR dbl = "
                            "0.30000000000000004, bits + 0, HEX(bin), j FROM t ORDER BY n";
  auto before = table_rows(db(), exact);
  ASSERT_EQ(load(all), "");
  std::string out = save();
  EXPECT_NE(out.find("INSERT INTO t(c, n, b, u, z, v, d, dt, dbl, bits, bin, j) VALUES "
                     "(NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n#\t Records saved\n"), std::string::npos) << out;
  EXPECT_EQ(table_rows(db(), exact), before);
  // A second save writes the same rows again.
  EXPECT_EQ(save(), out);
  EXPECT_EQ(table_rows(db(), exact), before);
}

TEST_F(DbSave, AFilteredGridKeepsTheOtherRows) {
  ASSERT_EQ(load("SELECT products, no, price, flag FROM test WHERE no > 2"), "");
  edit_cell(2, "0", "99");
  add_item(NULL, NULL);
  EXPECT_EQ(save(), std::string(kHead) + "'Pad',3,99,0)\n" + kHead + "'Crème brûlée',4,7,1)\n" +
                        kHead + "'***',0,0,0)\n" + "\n#\t Records saved\n");
  EXPECT_EQ(table_rows(db(), kAll), (std::vector<TextRow>{{"***", "0", "0", "0"},
                                                          {"Pen", "1", "5", "1"},
                                                          {"Ink", "2", "3", "0"},
                                                          {"Pad", "3", "99", "0"},
                                                          {"Crème brûlée", "4", "7", "1"}}));
  // The new row is outside the condition: the statement can no longer find
  // the rows the grid stands for, so the next save refuses and writes nothing.
  auto before = table_rows(db(), kAll);
  EXPECT_EQ(save(), "\n#\t Not saved: the grid stands for 3 rows of table test, but the statement "
                    "now selects 2; load the grid again\n");
  EXPECT_EQ(table_rows(db(), kAll), before);
}

// The server takes a statement that ends in ";" with blanks or a comment
// after it as one statement, for the load and for the save's DELETE alike.
TEST_F(DbSave, AStatementEndingInASemicolonSavesAsItLoads) {
  for (const char *tail : {"; ", ";\n", "; -- every row", "; /* every row */"}) {
    SCOPED_TRACE(tail);
    ASSERT_EQ(load(std::string("SELECT products, no, price, flag FROM test WHERE no > 2") + tail),
              "");
    edit_cell(2, "0", "99");
    EXPECT_EQ(save(), std::string(kHead) + "'Pad',3,99,0)\n" + kHead + "'Crème brûlée',4,7,1)\n" +
                          "\n#\t Records saved\n");
    EXPECT_EQ(table_rows(db(), kAll), (std::vector<TextRow>{{"Pen", "1", "5", "1"},
                                                            {"Ink", "2", "3", "0"},
                                                            {"Pad", "3", "99", "0"},
                                                            {"Crème brûlée", "4", "7", "1"}}));
    db().exec("UPDATE test SET price = 12 WHERE no = 3");
  }
}

std::string kMaySelectOthers(const std::string &word) {
  return "the condition uses " + word +
         ", which may select other rows when the save runs it than when the grid was loaded; a "
         "condition of the table's columns, literals, operators and deterministic functions saves";
}

TEST_F(DbSave, RefusesWhatItCannotWriteBackWhole) {
  db().exec("CREATE VIEW v AS SELECT products, no, price, flag FROM test");
  db().exec("CREATE TABLE f(products CHAR(9), no INT, x FLOAT)");
  db().exec("CREATE TABLE parent(id INT PRIMARY KEY, name CHAR(9)) ENGINE=InnoDB");
  db().exec("INSERT INTO parent VALUES (1, 'one')");
  db().exec("CREATE TABLE child(id INT, CONSTRAINT to_parent FOREIGN KEY (id) REFERENCES "
            "parent(id) ON DELETE CASCADE) ENGINE=InnoDB");
  db().exec("INSERT INTO child VALUES (1)");
  struct Case {
    std::string statement;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"SELECT products, no FROM test",
       "the statement does not select column price of table test, whose values a save would "
       "lose"},
      {"SELECT * FROM test", "field * is not a column of table test"},
      {"SELECT products, no, price, flag FROM test WHERE no > 1 ORDER BY no LIMIT 2",
       "the rows that LIMIT chose cannot be found again to replace them; remove the LIMIT"},
      {"SELECT products, no, price, flag FROM v", "v is not a table but a VIEW"},
      {"SELECT products, no, price, no FROM test", "column no is selected twice"},
      {"SELECT products, no, x FROM f",
       "column x is a FLOAT, whose values the server sends rounded: a save would change them"},
      {"SELECT products, no, price, flag FROM test ORDER BY no",
       "testORDERBYno is not a table of this schema"},
      {"SELECT id, name FROM parent",
       "foreign key to_parent of table child changes its rows when rows of table parent are "
       "deleted"},
      // A condition that may select other rows when the save runs it again.
      {"SELECT products, no, price, flag FROM test WHERE RAND() < 0.5", kMaySelectOthers("RAND")},
      {"SELECT products, no, price, flag FROM test WHERE no < UNIX_TIMESTAMP(NOW())",
       kMaySelectOthers("NOW")},
      {"SELECT products, no, price, flag FROM test WHERE no < UNIX_TIMESTAMP()",
       kMaySelectOthers("UNIX_TIMESTAMP")},
      {"SELECT products, no, price, flag FROM test WHERE no <> CONNECTION_ID()",
       kMaySelectOthers("CONNECTION_ID")},
      {"SELECT products, no, price, flag FROM test WHERE price > @least",
       kMaySelectOthers("@least")},
      {"SELECT products, no, price, flag FROM test WHERE no IN (SELECT 1)",
       kMaySelectOthers("SELECT")},
      {"SELECT products, no, price, flag FROM test WHERE no > 0 OR price = @@port",
       kMaySelectOthers("@@port")},
      // A stored function named as a column, called in backticks, or with
      // its schema before it.
      {"SELECT products, no, price, flag FROM test WHERE no <= 2 OR `no`() > 9",
       kMaySelectOthers("`no`")},
      {"SELECT products, no, price, flag FROM test WHERE no <= 2 OR `rand`() > 2",
       kMaySelectOthers("`rand`")},
      {"SELECT products, no, price, flag FROM test WHERE no <= 2 OR " + schema.name() +
           ".`no`() > 9",
       kMaySelectOthers(schema.name() + ".`no`")},
  };
  db().exec("CREATE FUNCTION `no`() RETURNS INT NOT DETERMINISTIC RETURN FLOOR(RAND() * 20)");
  auto before = table_rows(db(), kAll);
  for (const auto &c : cases) {
    ASSERT_EQ(load(c.statement), "") << c.statement;
    ASSERT_NE(items_model, nullptr) << c.statement;
    add_item(NULL, NULL);
    EXPECT_EQ(save(), "\n#\t Not saved: " + c.line + "\n") << c.statement;
    EXPECT_EQ(table_rows(db(), kAll), before) << c.statement;
  }
  EXPECT_EQ(table_rows(db(), "SELECT id FROM child"), (std::vector<TextRow>{{"1"}}));
}

TEST_F(DbSave, ARefusedInsertLeavesTableAndGridAsBefore) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  std::string too_long(60, 'x');
  edit_cell(0, "2", too_long.c_str());
  edit_cell(2, "0", "42");
  auto before = table_rows(db(), kAll);
  std::string out = save();
  // The batch is echoed whole before it is sent; the report names the row.
  std::string expected_echo = std::string(kHead) + "'Pen',1,42,1)\n" + kHead + "'Ink',2,3,0)\n" +
                              kHead + "'" + too_long + "',3,12,0)\n" + kHead +
                              "'Crème brûlée',4,7,1)\n";
  EXPECT_TRUE(
      matches(out, re(expected_echo) +
                       sql_report_re("save.cpp", re("Data too long for column 'products' at row 1"),
                                     1406, "22001") +
                       re("\n#\t The save failed at grid row 3\n") +
                       re("\n#\t Nothing saved: table test is as it was\n")))
      << out;
  EXPECT_EQ(out.find("Records saved"), std::string::npos);
  EXPECT_EQ(table_rows(db(), kAll), before);
  EXPECT_EQ(grid_rows(items_model).size(), 4u);
  // Mended, the grid saves.
  edit_cell(0, "2", "Pad");
  EXPECT_NE(save().find("\n#\t Records saved\n"), std::string::npos);
  EXPECT_EQ(table_rows(db(), kAll)[0], (TextRow{"Pen", "1", "42", "1"}));
}

// The program's connection and that of its saves killed while the program
// waits: the save opens its own again and writes, the next load the other.
TEST_F(DbSave, ASaveAfterAKilledConnectionReconnectsAndWrites) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  ASSERT_NE(save().find("\n#\t Records saved\n"), std::string::npos);
  edit_cell(2, "0", "42");
  int before = program_connection_id();
  ASSERT_EQ(kill_connections_on(schema.name(), db().connection_id()), 2);
  std::string out = save();
  EXPECT_EQ(out.find("ERR"), std::string::npos) << out;
  EXPECT_NE(out.find("\n#\t Records saved\n"), std::string::npos) << out;
  EXPECT_EQ(table_rows(db(), kAll)[0], (TextRow{"Pen", "1", "42", "1"}));
  EXPECT_EQ(load(EXAMPLE_QUERY_1), "");
  EXPECT_NE(program_connection_id(), before);
}

// Rows another client changed between the load and the save: see
// test_qg_conflict.cpp.

TEST_F(DbSave, AnEngineThatCannotRollBackIsNamedFirst) {
  db().exec("ALTER TABLE test ENGINE=MyISAM");
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  std::string out = save();
  const std::string warning = "\n#\t Warning: table test (engine MyISAM) cannot roll back: a save "
                              "that fails part-way leaves it part written\n";
  EXPECT_EQ(out.rfind(warning, 0), 0u) << out;
  EXPECT_NE(out.find("\n#\t Records saved\n"), std::string::npos);
  EXPECT_EQ(table_rows(db(), kAll).size(), 4u);
}

TEST_F(DbSave, WithoutAGridNothingIsSent) {
  long q = questions(stmt);
  EXPECT_EQ(save(), "");
  EXPECT_EQ(questions(stmt), q + 1);
  // Nor after a failed load.
  EXPECT_NE(load("SELECT products FROM missing"), "");
  q = questions(stmt);
  EXPECT_EQ(save(), "");
  EXPECT_EQ(questions(stmt), q + 1);
  EXPECT_EQ(table_rows(db(), kAll).size(), 4u);
}

// A text the analysis calls invalid is never sent, neither by a load nor
// by a save: only the analysis's line is printed, and every table is as it
// was.
TEST_F(DbSave, ARejectedDataStatementIsNeverSent) {
  const std::string check = "SELECT (SELECT COUNT(*) FROM test), (SELECT COUNT(*) FROM products), "
                            "(SELECT SUM(CRC32(CONCAT_WS('|', products, no, price, flag))) FROM "
                            "test)";
  const auto before = table_rows(db(), check);
  const std::string once = "Please insert a valid SQL statement!\n";
  struct Case {
    const char *statement;
    std::string printed;
  } cases[] = {
      {"DELETE FROM test WHERE no=1", once},
      {"DROP TABLE products", once + once},
      {"UPDATE test SET price=0 WHERE no IN (SELECT no FROM products)", once},
      {"DELETE FROM test WHERE no IN (SELECT 1)", once},
      {"Select * From test", once + once},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statement);
    long q = questions(stmt);
    EXPECT_EQ(load(c.statement), c.printed);
    EXPECT_EQ(treeview, nullptr);
    EXPECT_EQ(questions(stmt), q + 1);
    EXPECT_EQ(table_rows(db(), check), before);
  }
  // A grid loaded, then the statement changed under it: Save sends nothing.
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statement);
    gtk_entry_set_text(GTK_ENTRY(entry1), c.statement);
    long q = questions(stmt);
    EXPECT_EQ(save(), c.printed);
    EXPECT_EQ(questions(stmt), q + 1);
    EXPECT_EQ(table_rows(db(), check), before);
  }
}

// A SELECT that the server answers without rows to read (it stores them
// in a variable) is reported in words, in the report's usual shape.
TEST_F(DbSave, ASelectWithoutAResultSetIsReportedInWords) {
  std::string out =
      load("SELECT products, no, price, flag FROM test WHERE no = 1 INTO @a, @b, @c, @d");
  EXPECT_TRUE(
      matches(out, sql_report_re("hw.cpp", "The statement ran but returned no result set to read",
                                 0, "00000")))
      << out;
  EXPECT_EQ(treeview, nullptr);
}

// On a server whose sql_mode is empty a text longer than its CHAR(50)
// column would be cut without a word; the program's session is strict, so
// the save is refused, rolled back and reported, and the table keeps its
// rows as they were.
TEST_F(DbSave, ANonStrictServerRefusesAnOverLongText) {
  PrivateServer server({"--sql-mode="});
  ASSERT_TRUE(server.started());
  auto own = server.create_schema("qg");
  EXPECT_EQ(own->scalar("SELECT @@GLOBAL.sql_mode"), "");
  create_sample_tables(*own);
  close_session(session);
  open_session(session, server.params("qg"));
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  const auto before = table_rows(*own, kAll);
  edit_cell(0, "0", std::string(51, 'x').c_str());
  std::string out = save();
  EXPECT_TRUE(
      matches(out, "[\\s\\S]*" +
                       sql_report_re("save.cpp", "Data too long for column 'products' at row 1",
                                     1406, "22001") +
                       re("\n#\t The save failed at grid row 1\n") +
                       re("\n#\t Nothing saved: table test is as it was\n")))
      << out;
  EXPECT_EQ(out.find("Records saved"), std::string::npos);
  EXPECT_EQ(table_rows(*own, kAll), before);
}

namespace {

// Table t (products CHAR(50), no INT PRIMARY KEY, price INT, flag BOOL) with
// n rows of texts with quotes, backslashes and letters beyond ASCII; row i
// has no = i + 1.
std::string batch_text(int i) {
  static const char *const words[] = {"O'Neil", "C:\\dir\\",    "Crème brûlée",
                                      "日本 €", "it''s \\' ok", "Ærø ñ ß"};
  return std::string(words[i % 6]) + " " + std::to_string(i);
}

void create_batch_table(Db &db, int n, const std::string &engine) {
  db.exec("CREATE TABLE t(products CHAR(50), no INT PRIMARY KEY, price INT, flag BOOL) ENGINE=" +
          engine);
  std::ostringstream values;
  for (int i = 0; i < n; i++) {
    values << (i ? "," : "") << "('";
    for (char c : batch_text(i))
      values << (c == '\'' || c == '\\' ? "\\" : "") << c;
    values << "'," << i + 1 << "," << i * 7 % 1000 << "," << i % 2 << ")";
  }
  // The test's own session keeps the server's NO_BACKSLASH_ESCAPES off.
  db.exec("SET SESSION sql_mode = REPLACE(@@SESSION.sql_mode, 'NO_BACKSLASH_ESCAPES', '')");
  db.exec("INSERT INTO t VALUES " + values.str());
}

// The echo of a save of those rows: one INSERT per grid row, in grid order,
// each on its own line, the text escaped by a backslash before every quote
// and backslash.
std::string batch_echo(int n) {
  std::string echo;
  for (int i = 0; i < n; i++) {
    echo += "INSERT INTO t(products, no, price, flag) VALUES ('";
    for (char c : batch_text(i)) {
      if (c == '\'' || c == '\\')
        echo += '\\';
      echo += c;
    }
    echo += "'," + std::to_string(i + 1) + "," + std::to_string(i * 7 % 1000) + "," +
            std::to_string(i % 2) + ")\n";
  }
  return echo;
}

const char *const kBatchAll = "SELECT products, no, price, flag FROM t";
const char *const kBatchCheck = "SELECT HEX(products), no, price, flag FROM t ORDER BY no";

// Passes everything on to `next`; calls `at` once, when INSERT line `n`
// (from 1) begins.
class InsertLineWatch : public std::streambuf {
public:
  InsertLineWatch(std::streambuf *next, int n, std::function<void()> at)
      : next_(next), n_(n), at_(std::move(at)) {}

protected:
  int overflow(int c) override {
    if (c != EOF)
      put((char)c);
    return c;
  }
  std::streamsize xsputn(const char *s, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; i++)
      put(s[i]);
    return count;
  }
  int sync() override { return next_->pubsync(); }

private:
  void put(char c) {
    if (line_start_ && c == 'I' && ++lines_ == n_)
      at_();
    line_start_ = c == '\n';
    next_->sputc(c);
  }
  std::streambuf *next_;
  int n_, lines_ = 0;
  bool line_start_ = true;
  std::function<void()> at_;
};

// The ids of the connections on `schema` other than `keep`.
std::vector<std::string> other_connections(Db &db, const std::string &schema,
                                           const std::vector<int> &keep) {
  std::vector<std::string> ids;
  for (const Row &r : db.rows("SHOW PROCESSLIST")) {
    if (r.size() < 4 || !r[0] || !r[3] || *r[3] != schema)
      continue;
    bool kept = false;
    for (int k : keep)
      kept = kept || *r[0] == std::to_string(k);
    if (!kept)
      ids.push_back(*r[0]);
  }
  return ids;
}

} // namespace

TEST_F(DbSave, ManyRowsGoInBatchesWithTheEchoOfOneInsertPerRow) {
  const int n = 2500;
  create_batch_table(db(), n, "InnoDB");
  auto before = table_rows(db(), kBatchCheck);
  ASSERT_EQ(load(kBatchAll), "");
  int ordinary = program_connection_id();
  EXPECT_EQ(save(), batch_echo(n) + "\n#\t Records saved\n");
  EXPECT_EQ(table_rows(db(), kBatchCheck), before);
  // Read back, the grid is the same; the program's own connection took no
  // write, and its saves have a connection of their own.
  ASSERT_EQ(load(kBatchAll), "");
  EXPECT_EQ(grid_rows(items_model).size(), (size_t)n);
  EXPECT_EQ(grid_rows(items_model)[2][0], batch_text(2));
  EXPECT_EQ(other_connections(db(), schema.name(), {db().connection_id(), ordinary}).size(), 1u);
}

TEST_F(DbSave, AnInsertRefusedInTheSecondBatchRollsBackAndNamesItsRow) {
  struct Case {
    std::string engine;
    int column;          // the cell of grid row 1500 that is edited
    std::string value;   // and its new value
    std::string report;  // regular expression of the report
    std::string outcome; // the last line
    long rows_after;     // rows of t afterwards, -1: as before
  };
  const std::vector<Case> cases = {
      {"InnoDB", 0, std::string(60, 'x'),
       sql_report_re("save.cpp", re("Data too long for column 'products' at row 1"), 1406, "22001"),
       "Nothing saved: table t is as it was", -1},
      {"InnoDB", 1, "1",
       sql_report_re("save.cpp", re("Duplicate entry '1' for key 'PRIMARY'"), 1062, "23000"),
       "Nothing saved: table t is as it was", -1},
      // No rollback here: the rows before the refused one stay, no later one
      // was written.
      {"MyISAM", 0, std::string(60, 'x'),
       sql_report_re("save.cpp", re("Data too long for column 'products' at row 1"), 1406, "22001"),
       "Save failed part-way: table t may hold only part of the grid", 1499},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.engine + " " + c.value);
    db().exec("DROP TABLE IF EXISTS t");
    create_batch_table(db(), 2000, c.engine);
    auto before = table_rows(db(), kBatchCheck);
    ASSERT_EQ(load(kBatchAll), "");
    edit_cell(c.column, "1499", c.value.c_str());
    std::string out = save();
    // Both batches were echoed in full before they were sent.
    size_t echo_end = out.find("\n# ERR: ");
    std::string echo = out.substr(0, echo_end);
    EXPECT_EQ(std::count(echo.begin(), echo.end(), '\n'), 2000 + (c.engine == "MyISAM" ? 2 : 0));
    EXPECT_TRUE(
        matches(out.substr(echo_end),
                c.report + re("\n#\t The save failed at grid row 1500\n\n#\t " + c.outcome + "\n")))
        << out.substr(echo_end);
    if (c.rows_after < 0) {
      EXPECT_EQ(table_rows(db(), kBatchCheck), before);
    } else {
      auto after = table_rows(db(), kBatchCheck);
      ASSERT_EQ((long)after.size(), c.rows_after);
      EXPECT_EQ(after, std::vector<TextRow>(before.begin(), before.begin() + c.rows_after));
    }
    EXPECT_EQ(grid_rows(items_model).size(), 2000u);
  }
}

// No grid row is named: the server did not refuse one.
TEST_F(DbSave, AConnectionKilledBetweenTwoBatchesLeavesTheTableAndTheNextSaveWrites) {
  create_batch_table(db(), 2000, "InnoDB");
  auto before = table_rows(db(), kBatchCheck);
  ASSERT_EQ(load(kBatchAll), "");
  edit_cell(2, "0", "4711");
  int ordinary = program_connection_id();
  std::vector<std::string> killed;
  std::string out;
  {
    // When the second batch is echoed, the first has been answered: the
    // connection of saves dies before the second is sent.
    InsertLineWatch watch(std::cout.rdbuf(), 1001, [&] {
      killed = other_connections(db(), schema.name(), {db().connection_id(), ordinary});
      for (const std::string &id : killed)
        db().exec("KILL CONNECTION " + id);
    });
    std::streambuf *old = std::cout.rdbuf(&watch);
    save_items(NULL, NULL);
    std::cout.rdbuf(old);
    out = cout.take();
  }
  EXPECT_EQ(killed.size(), 1u);
  size_t echo_end = out.find("\n# ERR: ");
  EXPECT_EQ(std::count(out.begin(), out.begin() + echo_end, '\n'), 2000);
  EXPECT_TRUE(matches(out.substr(echo_end),
                      sql_report_re("save.cpp", ".+", "(1927|20[0-9][0-9])", "[0-9A-Z]{5}") +
                          re("\n#\t Nothing saved: table t is as it was\n")))
      << out.substr(echo_end);
  EXPECT_EQ(table_rows(db(), kBatchCheck), before);
  // The next save opens the connection of saves again, with its batches.
  EXPECT_NE(save().find("\n#\t Records saved\n"), std::string::npos);
  auto after = table_rows(db(), kBatchCheck);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0][2], "4711");
  EXPECT_EQ(std::vector<TextRow>(after.begin() + 1, after.end()),
            std::vector<TextRow>(before.begin() + 1, before.end()));
}

TEST_F(DbSave, TwoStatementsInTheDataStatementAreRefusedByTheServer) {
  // Also once a save has opened the connection that takes several
  // statements per text: the user's statements never run there.
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  ASSERT_NE(save().find("Records saved"), std::string::npos);
  ASSERT_NE(save_con, nullptr);
  std::string out = load("SELECT products, no, price, flag FROM test; DROP TABLE test");
  EXPECT_TRUE(matches(
      out, ".*" + sql_report_re("hw.cpp", "You have an error in your SQL syntax.*", 1064, "42000")))
      << out;
  EXPECT_EQ(table_rows(db(), "SELECT COUNT(*) FROM test"), (std::vector<TextRow>{{"4"}}));
  out = load(EXAMPLE_QUERY_1, "SELECT product FROM products; DROP TABLE products");
  EXPECT_TRUE(matches(
      out, sql_report_re("hw.cpp", "You have an error in your SQL syntax.*", 1064, "42000")))
      << out;
  EXPECT_EQ(table_rows(db(), "SELECT COUNT(*) FROM products").size(), 1u);
}

// While the server cannot be reached, a load and a save each say so and
// change nothing: the grid stays with its edit. Once it is back, the save
// writes the edit.
TEST_F(DbSave, AnUnreachableServerKeepsTheGridAndItsEdits) {
  Proxy proxy;
  reopen_through(session, proxy);
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  edit_cell(2, "0", "42");
  const auto before = table_rows(db(), kAll);
  GtkWidget *grid = treeview;
  proxy.set_down(true);
  // The save finds it out when it opens its own connection.
  const std::string refused =
      R"(\n# ERR: SQLException in \.\./(session|batch)\.cpp.*\n\n# ERR: .*\n)"
      R"(not ok 1 - examples/connect\.php\n)"
      "\n" SESSION_NOTHING_DONE "\n";
  // A load sends no ping: its first statement finds the server gone, and
  // the opening that follows reports why, from the load.
  std::string out = load(EXAMPLE_QUERY_1);
  EXPECT_TRUE(matches(out, R"(\n# ERR: SQLException in \.\./hw\.cpp.*\n\n# ERR: .*\n)"
                           R"(not ok 1 - examples/connect\.php\n)"
                           "\n" SESSION_NOTHING_DONE "\n"))
      << out;
  EXPECT_EQ(treeview, grid);
  out = save();
  EXPECT_TRUE(matches(out, refused)) << out;
  EXPECT_EQ(table_rows(db(), kAll), before);
  proxy.set_down(false);
  out = save();
  EXPECT_NE(out.find("\n#\t Records saved\n"), std::string::npos) << out;
  EXPECT_EQ(table_rows(db(), kAll)[0], (TextRow{"Pen", "1", "42", "1"}));
}

// Names in backticks are compared with the catalogue without their quotes:
// such a table saves like any other, and what is not a table is still
// refused.
TEST_F(DbSave, NamesInBackticksSave) {
  db().exec("CREATE TABLE `order`(`x y` CHAR(20), `no` INT)");
  db().exec("INSERT INTO `order` VALUES ('a', 1), ('b', 2), (NULL, 3)");
  db().exec("CREATE TABLE `日本表`(`列` CHAR(20), n INT PRIMARY KEY)");
  db().exec("INSERT INTO `日本表` VALUES ('東京', 1), ('x`y', 2)");
  db().exec("CREATE VIEW `a view` AS SELECT `x y`, `no` FROM `order`");
  struct Case {
    std::string statement, check;
  };
  const std::vector<Case> cases = {
      {"SELECT `x y`, `no` FROM `order`", "SELECT `x y`, `no` FROM `order` ORDER BY `no`"},
      {"SELECT `x y`, no FROM `order` WHERE `no` > 1",
       "SELECT `x y`, `no` FROM `order` ORDER BY 2"},
      {"SELECT `列`, `n` FROM `日本表`", "SELECT `列`, n FROM `日本表` ORDER BY n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statement);
    auto before = table_rows(db(), c.check);
    ASSERT_EQ(load(c.statement), "");
    std::string out = save();
    EXPECT_TRUE(matches(out, "(INSERT INTO `[^\n]*\n)+\n#\t Records saved\n")) << out;
    EXPECT_EQ(table_rows(db(), c.check), before);
  }
  ASSERT_EQ(load("SELECT `x y`, `no` FROM `a view`"), "");
  EXPECT_EQ(save(), "\n#\t Not saved: `a view` is not a table but a VIEW\n");
}

namespace {

// Texts of `n` bytes with quotes and backslashes in them, which the
// INSERTs write escaped.
std::string note_text(int i, size_t n) {
  std::string s = std::to_string(i) + " it's C:\\dir ";
  while (s.size() < n)
    s += "x'\\y";
  s.resize(n);
  if (s.back() == '\\')
    s.back() = 'z';
  return s;
}

long status_count(Db &db, const std::string &name) {
  return std::stol(db.rows("SHOW GLOBAL STATUS LIKE '" + name + "'")[0][1].value_or("0"));
}

} // namespace

// On servers whose max_allowed_packet is 16 KiB, 64 KiB, 512 KiB and
// exactly 1 MiB, a grid whose rows add up to several times the limit saves
// in batches that stay within it; a grid row whose INSERT alone is longer
// than the server takes is refused before anything is written, and one as
// long as it takes is saved.
TEST_F(DbSave, BatchesStayWithinTheServersPacketLimit) {
  struct Limit {
    const char *option;
    unsigned long bytes;
    int rows;
  };
  for (const Limit &l : {Limit{"16K", 16384, 100}, Limit{"64K", 65536, 300},
                         Limit{"512K", 524288, 1600}, Limit{"1M", 1048576, 3000}}) {
    SCOPED_TRACE(l.option);
    PrivateServer server({std::string("--max-allowed-packet=") + l.option});
    ASSERT_TRUE(server.started());
    auto own = server.create_schema("qg");
    EXPECT_EQ(own->scalar("SELECT @@GLOBAL.max_allowed_packet"), std::to_string(l.bytes));
    own->exec("SET SESSION sql_mode = REPLACE(@@SESSION.sql_mode, 'NO_BACKSLASH_ESCAPES', '')");
    own->exec("CREATE TABLE products(product CHAR(50))");
    own->exec("CREATE TABLE t(no INT PRIMARY KEY, products CHAR(50), note VARCHAR(1100))");
    for (int i = 0; i < l.rows; i += 10) {
      std::string values;
      for (int k = i; k < i + 10 && k < l.rows; k++)
        values += std::string(k > i ? "," : "") + "(" + std::to_string(k + 1) + ", 'p', " +
                  sql_literal(note_text(k, 1000).c_str()) + ")";
      own->exec("INSERT INTO t VALUES " + values);
    }
    own->exec("CREATE TABLE big(no INT PRIMARY KEY, t MEDIUMTEXT)");
    own->exec("INSERT INTO big VALUES (1, 'small'), (2, REPEAT('\\\\', " +
              std::to_string(l.bytes * 6 / 10) + "))");
    const std::string check = "SELECT COUNT(*), SUM(CRC32(CONCAT_WS('|', no, products, note))) "
                              "FROM t";
    delete stmt;
    delete con;
    stmt = NULL;
    con = NULL;
    close_save_session(save_session);
    open_session(session, server.params("qg"));
    ASSERT_EQ(load("SELECT no, products, note FROM t"), "");
    edit_cell(1, "5", "edited");
    std::string out = save();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), l.rows + 2);
    EXPECT_EQ(out.substr(out.size() - 18), "\n#\t Records saved\n") << out.substr(0, 300);
    EXPECT_EQ(own->scalar("SELECT products FROM t WHERE no = 6"), "edited");
    auto after = table_rows(*own, check);
    ASSERT_EQ(load("SELECT no, products, note FROM t"), "");
    EXPECT_NE(save().find("Records saved"), std::string::npos);
    EXPECT_EQ(table_rows(*own, check), after);

    ASSERT_EQ(load("SELECT no, t FROM big"), "");
    const auto big_before = table_rows(*own, "SELECT no, MD5(t) FROM big");
    long deletes = status_count(*own, "Com_delete"), inserts = status_count(*own, "Com_insert"),
         prepares = status_count(*own, "Com_prepare_sql");
    out = save();
    const std::string statement =
        "INSERT INTO big(no, t) VALUES (2,'" + std::string(l.bytes * 6 / 10 * 2, '\\') + "')";
    EXPECT_EQ(out, "\n#\t Not saved: " + too_long_row_problem(2, statement.size(), l.bytes) + "\n");
    EXPECT_NE(out.find(", longer than the server takes ("), std::string::npos) << out;
    EXPECT_EQ(table_rows(*own, "SELECT no, MD5(t) FROM big"), big_before);
    EXPECT_EQ(status_count(*own, "Com_delete"), deletes);
    EXPECT_EQ(status_count(*own, "Com_insert"), inserts);
    EXPECT_EQ(status_count(*own, "Com_prepare_sql"), prepares);

    // A row whose INSERT is one byte shorter than the longest statement the
    // server takes, as long, and one byte longer.
    const std::string head = "INSERT INTO big(no, t) VALUES (2,'";
    const size_t longest = longest_statement(l.bytes);
    for (long delta : {-1L, 0L, 1L}) {
      SCOPED_TRACE(delta);
      const size_t letters = longest + delta - head.size() - 2;
      own->exec("UPDATE big SET t = REPEAT('x', " + std::to_string(letters) + ") WHERE no = 2");
      ASSERT_EQ(load("SELECT no, t FROM big"), "");
      const auto before = table_rows(*own, "SELECT no, MD5(t) FROM big");
      out = save();
      if (delta <= 0)
        EXPECT_EQ(out.substr(out.size() - 18), "\n#\t Records saved\n") << out.substr(0, 300);
      else
        EXPECT_EQ(out, "\n#\t Not saved: " + too_long_row_problem(2, longest + 1, l.bytes) + "\n");
      EXPECT_EQ(table_rows(*own, "SELECT no, MD5(t) FROM big"), before);
    }
    if (treeview)
      gtk_widget_destroy(treeview);
  }
}
