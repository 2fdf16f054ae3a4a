// Saving the grid against the real server: the echoed statements, one
// transaction, nothing lost that the grid never held, failures that leave
// the table as it was.
#include "test_qg_support.h"

#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <memory>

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
  };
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

TEST_F(DbSave, ASaveAfterAKilledConnectionReconnectsAndWrites) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  edit_cell(2, "0", "42");
  int before = program_connection_id();
  ASSERT_EQ(kill_connections_on(schema.name(), db().connection_id()), 1);
  std::string out = save();
  EXPECT_EQ(out.find("ERR"), std::string::npos) << out;
  EXPECT_NE(out.find("\n#\t Records saved\n"), std::string::npos) << out;
  EXPECT_EQ(table_rows(db(), kAll)[0], (TextRow{"Pen", "1", "42", "1"}));
  EXPECT_NE(program_connection_id(), before);
}

TEST_F(DbSave, RowsChangedSinceTheLoadAreNotOverwritten) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  db().exec("INSERT INTO test VALUES ('Other', 5, 1, 0)");
  auto before = table_rows(db(), kAll);
  EXPECT_EQ(save(), "\n#\t Not saved: the grid stands for 4 rows of table test, but the statement "
                    "now selects 5; load the grid again\n");
  EXPECT_EQ(table_rows(db(), kAll), before);
}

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
  delete stmt;
  delete con;
  stmt = NULL;
  con = NULL;
  open_session(session, server.params("qg"));
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  const auto before = table_rows(*own, kAll);
  edit_cell(0, "0", std::string(51, 'x').c_str());
  std::string out = save();
  EXPECT_TRUE(
      matches(out, "[\\s\\S]*" +
                       sql_report_re("save.cpp", "Data too long for column 'products' at row 1",
                                     1406, "22001") +
                       re("\n#\t Nothing saved: table test is as it was\n")))
      << out;
  EXPECT_EQ(out.find("Records saved"), std::string::npos);
  EXPECT_EQ(table_rows(*own, kAll), before);
}
