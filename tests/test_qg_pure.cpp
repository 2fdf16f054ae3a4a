// querygrid's pure functions: statement analysis, column typing, the SQL
// texts and the checks a save makes. No server, no display.
#include "querygrid.h"
#include "statements.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// One row of the table: a statement and the parts the analysis has to give for it. The first two
// flags tell whether each keyword was found anywhere. The last one is stricter, so "FROM t SELECT
// a" has both keywords and is still not valid.
struct AnalysisCase {
  const char *statement;
  std::vector<std::string> fields;
  const char *table;
  const char *where;
  bool has_select, has_from;
  bool valid; // a statement that may be sent
};

} // namespace

// The expected values pin down a plain text search, not an SQL parser. Odd results such as
// "tORDERBYa" are part of the contract, so a change to the analysis that makes them look better
// also changes what its callers receive.
TEST(PureAnalysis, Cases) {
  // Keywords match in all capitals or all small letters, so "Select" is not found. They need not
  // be whole words: in "SELECT FROMAGE FROM t" the first FROM is the start of FROMAGE. The table
  // name starts five characters after that point, for the keyword and one separator, which leaves
  // "GE FROM t", and without its blanks "GEFROMt". A missing FROM counts as position 0, so
  // "SELECT" alone gives the table "T", and "FROM", with nothing five characters on, gives an
  // empty one.
  const std::vector<AnalysisCase> cases = {
      {"SELECT products, no, price, flag FROM test",
       {"products", "no", "price", "flag"},
       "test",
       "",
       true,
       true,
       true},
      {"select a,b from t where a > 1", {"a", "b"}, "t", "where a > 1", true, true, true},
      {"SELECT a AS x FROM t", {"aASx"}, "t", "", true, true, true},
      {"SELECT a FROM t ORDER BY a", {"a"}, "tORDERBYa", "", true, true, true},
      {"SELECT * FROM t", {"*"}, "t", "", true, true, true},
      {"  SELECT a FROM t", {"a"}, "t", "", true, true, true},
      {"SELECT a,,b FROM t", {"a", "", "b"}, "t", "", true, true, true},
      {"SELECT a, FROM t", {"a", ""}, "t", "", true, true, true},
      {"SELECT FROMAGE FROM t", {""}, "GEFROMt", "", true, true, true},
      {"Select a From t", {""}, "taFromt", "", false, false, false},
      {"SELECT\ta FROM\nt", {"a"}, "t", "", true, true, true},
      {"SELECT a FROM t\nWHERE b = 'x' ORDER BY a",
       {"a"},
       "t",
       "WHERE b = 'x' ORDER BY a",
       true,
       true,
       true},
      {"SELECT a FROM t WHERE\r\n", {"a"}, "t", "WHERE\r\n", true, true, true},
      // Carriage returns are not blanks.
      {"SELECT a,\r\nb FROM t", {"a", "\rb"}, "t", "", true, true, true},
      // Too short, out of order, missing: defined results, nothing outside the text;
      // only a text that begins with SELECT and has FROM after it is valid.
      {"SELECT a FROM", {"a"}, "", "", true, true, true},
      {"SELECT a FROM t", {"a"}, "t", "", true, true, true},
      {"SELECT a FRO", {""}, "TaFRO", "", true, false, false},
      {"SELECT", {""}, "T", "", true, false, false},
      {"FROM", {""}, "", "", false, true, false},
      {"", {""}, "", "", false, false, false},
      {"FROM t SELECT a", {""}, "tSELECTa", "", true, true, false},
      {"SELECT NOWHERE FROM t", {"NOWHERE"}, "t", "", true, true, true},
      {"WHERE x SELECT a FROM t", {"a"}, "t", "", true, true, false},
      {"SELECT a FROM t WHERE", {"a"}, "t", "WHERE", true, true, true},
      // A name in backticks keeps its blanks.
      {"SELECT `x y`, no FROM `a view`", {"`x y`", "no"}, "`a view`", "", true, true, true},
      {"SELECT `a b FROM t", {"`a b "}, "t", "", true, true, true},
  };
  // The statement is the message of each check, because the rows have no names and a failure would
  // otherwise not tell which one broke.
  for (const auto &c : cases) {
    StatementParts p = analyse_statement(c.statement);
    // The fields are split at commas and empty pieces are kept, so "a,,b" gives three fields.
    // Blanks inside a field go too, which turns "a AS x" into "aASx"; the coverage check further
    // down then refuses that name as no column of the table.
    EXPECT_EQ(p.fields, c.fields) << c.statement;
    EXPECT_EQ(p.table, c.table) << c.statement;
    // Unlike the fields and the table, the condition keeps its blanks and line ends, since blanks
    // there separate words and may stand inside string literals. It runs from WHERE to the end of
    // the text, a trailing ORDER BY included.
    EXPECT_EQ(p.where_clause, c.where) << c.statement;
    EXPECT_EQ(p.has_select, c.has_select) << c.statement;
    EXPECT_EQ(p.has_from, c.has_from) << c.statement;
    EXPECT_EQ(p.valid, c.valid) << c.statement;
  }
}

// Twenty-five fields are more than the other cases use, so a fixed limit on the number of fields
// or a lost last one would show here.
TEST(PureAnalysis, CountsEveryField) {
  std::string s = "SELECT f0";
  // Starts at 1 because f0 is in the text already; the last name added is f24, which makes 25 in
  // all.
  for (int i = 1; i < 25; i++)
    s += ", f" + std::to_string(i);
  StatementParts p = analyse_statement(s + " FROM t");
  // An assertion and not an expectation: with fewer fields the index 24 below would read past the
  // end of the vector.
  ASSERT_EQ(p.fields.size(), 25u);
  EXPECT_EQ(p.fields[24], "f24");
}

// Space, newline and tab count as blanks and a carriage return does not, the same rule that leaves
// "\rb" as a field name in the analysis cases. The string is changed in place.
TEST(PureAnalysis, DelSpaceRemovesBlanksOnly) {
  std::string s = " a b\nc\td\re ";
  del_space(s);
  EXPECT_EQ(s, "abcd\re");
  std::string empty;
  del_space(empty);
  EXPECT_EQ(empty, "");
}

// The match is by prefix and case-sensitive: "integer" passes as "int" and "character" as "char",
// while "varchar" and "bigint" have those letters in the wrong place and "CHAR" has the wrong
// case. A result of 0 is GLib's invalid type and means that the grid has no column type for this
// data type.
TEST(PureTyping, DataTypePrefixes) {
  const std::vector<std::pair<const char *, GType>> cases = {{"char", G_TYPE_STRING},
                                                             {"int", G_TYPE_INT},
                                                             {"tinyint", G_TYPE_BOOLEAN},
                                                             {"varchar", 0},
                                                             {"bigint", 0},
                                                             {"smallint", 0},
                                                             {"decimal", 0},
                                                             {"text", 0},
                                                             {"date", 0},
                                                             {"CHAR", 0},
                                                             {"ch", 0},
                                                             {"", 0},
                                                             {"integer", G_TYPE_INT},
                                                             {"character", G_TYPE_STRING}};
  for (const auto &c : cases)
    EXPECT_EQ(grid_type(c.first), c.second) << c.first;
}

// Leading blanks and one sign are taken, then digits up to the first other character, so "0x10"
// stops at the x and gives 0, and "- 3" gives 0 because a blank follows the sign. Out of range the
// result is held at INT_MAX or INT_MIN, a case that the C standard leaves undefined for atoi
// itself.
TEST(PureEditing, CellNumberReadsLikeAtoi) {
  const std::vector<std::pair<const char *, int>> cases = {{"12abc", 12},
                                                           {"abc", 0},
                                                           {" -5", -5},
                                                           {"+7", 7},
                                                           {"\t42", 42},
                                                           {"", 0},
                                                           {"99999999999", INT_MAX},
                                                           {"-99999999999", INT_MIN},
                                                           {"0x10", 0},
                                                           {"- 3", 0}};
  for (const auto &c : cases)
    EXPECT_EQ(cell_number(c.first), c.second) << c.first;
}

// The names go into the text as string literals to compare with the catalogue, not as identifiers.
// DATABASE() keeps a table of the same name in another schema out of the answer.
TEST(PureStatements, TypeQuery) {
  EXPECT_EQ(type_query("test", "products"),
            "SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE table_name = 'test' AND "
            "COLUMN_NAME = 'products' AND table_schema = DATABASE();");
  // The field here is it's followed by one backslash. Both characters need a backslash before
  // them, or the quote would end the literal early and the final backslash would swallow the
  // closing quote.
  EXPECT_EQ(type_query("t", "it's\\"),
            "SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE table_name = 't' AND "
            "COLUMN_NAME = 'it\\'s\\\\' AND table_schema = DATABASE();");
}

TEST(PureStatements, InsertAndDelete) {
  // The number passed with this array is the index of the last field, not a count: 3 takes all
  // four names and 0 takes the first alone.
  const std::string fields[] = {"products", "no", "price", "flag"};
  // The text stops after the opening parenthesis, so the values of a row and the closing
  // parenthesis have to follow it.
  EXPECT_EQ(insert_head("test", fields, 3), "INSERT INTO test(products, no, price, flag) VALUES (");
  EXPECT_EQ(insert_head("t", fields, 0), "INSERT INTO t(products) VALUES (");
  // An empty condition adds nothing, not even a trailing blank, and the statement then deletes
  // every row of the table. A condition is appended as it stands, ORDER BY included.
  EXPECT_EQ(delete_statement("test", ""), "DELETE FROM test");
  EXPECT_EQ(delete_statement("test", "WHERE no > 2 ORDER BY no"),
            "DELETE FROM test WHERE no > 2 ORDER BY no");
}

TEST(PureStatements, CatalogueQueriesQuoteTheName) {
  // The LEFT JOIN keeps the table's row when no engine matches, as for a view, whose ENGINE is
  // NULL. An inner join would return no row, and a view would look like a table that does not
  // exist.
  EXPECT_EQ(table_query("a'b"),
            "SELECT t.TABLE_TYPE, t.ENGINE, e.TRANSACTIONS FROM INFORMATION_SCHEMA.TABLES t LEFT "
            "JOIN INFORMATION_SCHEMA.ENGINES e ON e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = "
            "DATABASE() AND t.TABLE_NAME = 'a\\'b'");
  EXPECT_EQ(columns_query("test"),
            "SELECT COLUMN_NAME, EXTRA, DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE "
            "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'test' ORDER BY ORDINAL_POSITION");
  // Looks for foreign keys of other tables by which deleting a row here also changes rows there,
  // such as CASCADE or SET NULL. RESTRICT and NO ACTION are left out because they refuse the
  // deletion instead.
  EXPECT_EQ(cascades_query("test"),
            "SELECT CONSTRAINT_NAME, TABLE_NAME FROM INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS "
            "WHERE UNIQUE_CONSTRAINT_SCHEMA = DATABASE() AND REFERENCED_TABLE_NAME = 'test' AND "
            "DELETE_RULE NOT IN ('RESTRICT', 'NO ACTION')");
}

// LIMIT counts as a whole word in any case. The characters _ and $ belong to names, so limit_x and
// x$limit do not count. Quotes are not looked at: 'LIMIT' inside a string literal counts as well,
// which errs on the side of reporting a limit.
TEST(PureStatements, MentionsLimit) {
  const std::vector<std::pair<const char *, bool>> cases = {{"WHERE a LIMIT 2", true},
                                                            {"where a limit\n2", true},
                                                            {"WHERE a=1 LiMiT 1", true},
                                                            {"WHERE a = 'LIMIT'", true},
                                                            {"LIMIT", true},
                                                            {"WHERE unlimited = 1", false},
                                                            {"WHERE limit_x = 1", false},
                                                            {"WHERE x$limit = 1", false},
                                                            {"", false},
                                                            {"WHERE limi", false}};
  for (const auto &c : cases)
    EXPECT_EQ(mentions_limit(c.first), c.second) << c.first;
}

TEST(PureStatements, GeneratedColumns) {
  for (const char *yes : {"VIRTUAL GENERATED", "STORED GENERATED", "PERSISTENT", "virtual"})
    EXPECT_TRUE(generated_column(yes)) << yes;
  // DEFAULT_GENERATED is what MySQL reports for a column with an expression as its default. That
  // is an ordinary column that can be written, so a search for the word GENERATED alone would be
  // wrong.
  for (const char *no :
       {"", "auto_increment", "DEFAULT_GENERATED", "INVISIBLE", "on update current_timestamp()"})
    EXPECT_FALSE(generated_column(no)) << no;
  EXPECT_TRUE(written_bare("bit"));
  EXPECT_FALSE(written_bare("int"));
}

// An empty answer means that the selected fields can stand for whole rows. This matters because a
// save deletes rows and inserts them again from the grid, so a column missing from the grid would
// lose its values.
TEST(PureStatements, CoverageOfTheTableColumns) {
  // Each entry is the name, whether the column is generated, and the data type. The generated
  // column total may be left out of the selection, as the first case does, because the server
  // computes it. The capital in Flag tests that names compare without regard to case.
  const std::vector<TableColumn> table = {{"products", false, "char"},
                                          {"no", false, "int"},
                                          {"total", true, "int"},
                                          {"Flag", false, "tinyint"}};
  struct Case {
    std::vector<std::string> fields;
    std::string problem;
  };
  // An unknown field is reported before a missing column: with "noASx" the column no is not
  // selected either, yet the message is about noASx. A missing column is named in the table's
  // spelling, Flag.
  const std::vector<Case> cases = {
      {{"products", "no", "flag"}, ""},
      {{"FLAG", "no", "PRODUCTS"}, ""},
      {{"products", "no", "flag", "total"}, ""},
      {{"products", "no"},
       "the statement does not select column Flag of table t, whose values a save would lose"},
      {{"*"}, "field * is not a column of table t"},
      {{"products", "noASx", "flag"}, "field noASx is not a column of table t"},
      {{"products", "no", "flag", "no"}, "column no is selected twice"},
      {{""}, "field  is not a column of table t"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> types;
    // The function takes the index of the last field, hence the size less one; the single field of
    // {"*"} gives 0.
    EXPECT_EQ(coverage_problem("t", c.fields.data(), (int)c.fields.size() - 1, table, types),
              c.problem);
    if (c.problem.empty()) {
      // On success there is one type for each field, a selected generated column included.
      EXPECT_EQ(types.size(), c.fields.size());
    }
  }
  std::vector<std::string> types;
  const std::string two[] = {"products", "f"};
  EXPECT_EQ(
      coverage_problem("t", two, 1, {{"products", false, "char"}, {"f", false, "float"}}, types),
      "column f is a FLOAT, whose values the server sends rounded: a save would change them");
  // Names fold case beyond ASCII too. Folding A to Z alone would leave ÉTÉ and été different and
  // report the field as no column of the table.
  const std::string nonascii[] = {"ÉTÉ"};
  EXPECT_EQ(coverage_problem("t", nonascii, 0, {{"été", false, "char"}}, types), "");
  EXPECT_EQ(types, std::vector<std::string>{"char"});
}

// The outer backticks go and a doubled one inside stands for one, so `a``b` becomes a`b. Text
// without a pair around it comes back unchanged, and for that a single backtick must not count as
// both the opening and the closing one.
TEST(PureStatements, UnquotedNames) {
  const std::vector<std::pair<const char *, const char *>> cases = {
      {"`order`", "order"}, {"`x y`", "x y"}, {"`日本表`", "日本表"},
      {"`a``b`", "a`b"},    {"test", "test"}, {"`", "`"},
      {"``", ""},           {"`a", "`a"}};
  for (const auto &c : cases)
    EXPECT_EQ(unquoted_name(c.first), c.second) << c.first;
}

// The condition of the data statement as the save runs it again: what may
// stand in it, the first word that may not, and its text without a final
// semicolon or comment.
TEST(PureStatements, SaveCondition) {
  // The names a condition may use, here without backticks. "x y" is reachable only as a quoted
  // name, and `no ` with its trailing blank is a different name from no.
  const std::vector<std::string> columns = {"products", "no", "price", "flag", "x y"};
  struct Case {
    const char *where;
    const char *text; // the condition the save runs
    const char *word; // or the word that refuses it
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"WHERE no > 2", "WHERE no > 2", ""},
      {"where no > 2 and price <= 10 or flag", "where no > 2 and price <= 10 or flag", ""},
      {"WHERE no > 2; ", "WHERE no > 2", ""},
      {"WHERE no > 2; -- every row", "WHERE no > 2", ""},
      {"WHERE no > 2; /* every row */", "WHERE no > 2", ""},
      {"WHERE no > 2 -- every row\n", "WHERE no > 2", ""},
      {"WHERE no > 2 # every row", "WHERE no > 2", ""},
      {"WHERE products = 'it''s; -- x' ORDER BY no", "WHERE products = 'it''s; -- x' ORDER BY no",
       ""},
      {"WHERE products LIKE 'P%' AND no IN (1, 2, 3)",
       "WHERE products LIKE 'P%' AND no IN (1, 2, 3)", ""},
      {"WHERE test.no BETWEEN 1 AND 3", "WHERE test.no BETWEEN 1 AND 3", ""},
      {"WHERE `x y` <=> NULL", "WHERE `x y` <=> NULL", ""},
      {"WHERE UPPER(products) = 'PEN' AND ABS(price - 5) < 1e3",
       "WHERE UPPER(products) = 'PEN' AND ABS(price - 5) < 1e3", ""},
      {"WHERE products = _utf8mb4'x' COLLATE utf8mb4_bin",
       "WHERE products = _utf8mb4'x' COLLATE utf8mb4_bin", ""},
      {"WHERE no = 0x1F OR products = X'41'", "WHERE no = 0x1F OR products = X'41'", ""},
      {"WHERE RAND() < 0.5", "", "RAND"},
      {"WHERE rand () < 0.5", "", "rand"},
      {"WHERE no < NOW()", "", "NOW"},
      {"WHERE no = CONNECTION_ID()", "", "CONNECTION_ID"},
      {"WHERE price > @limit_price", "", "@limit_price"},
      {"WHERE price > @@max_connections", "", "@@max_connections"},
      {"WHERE no IN (SELECT no FROM other)", "", "SELECT"},
      {"WHERE my_function(no)", "", "my_function"},
      {"WHERE d < CURRENT_DATE", "", "d"},
      {"WHERE no < CURRENT_DATE", "", "CURRENT_DATE"},
      {"WHERE missing = 1", "", "missing"},
      {"WHERE `no ` = 1", "", "`no `"},
      {"WHERE no = 1; DELETE FROM test", "", ";"},
      {"WHERE no = ?", "", "?"},
      {"WHERE (@a := 1) = 1", "", "@a"},
      {"WHERE no = /*!99999 RAND() */ 1", "", "/*!"},
      {"WHERE other.no = 1", "", "other"},
      // A name before "(" is a function call, however it is written: a
      // quoted one is the built-in function of that name, unless the server
      // reads that name as a keyword only when bare (then it is a stored
      // function), and one with a schema before it is a stored function.
      {"WHERE no <= 2 OR `no`() > 9", "", "`no`"},
      {"WHERE `rand`() < 0.5", "", "`rand`"},
      {"WHERE \"RAND\"() < 0.5", "", "\"RAND\""},
      {"WHERE \"anyfunc\"(no) = 1", "", "\"anyfunc\""},
      {"WHERE 'rand'() < 0.5", "", "'rand'"},
      {"WHERE `left`(products, 1) = 'a'", "", "`left`"},
      {"WHERE test.abs(no) = 1", "", "test.abs"},
      {"WHERE `test`.`abs`(no) = 1", "", "`test`.`abs`"},
      {"WHERE test . \"abs\" (no) = 1", "", "test . \"abs\""},
      {"WHERE `abs`(no) = 1", "WHERE `abs`(no) = 1", ""},
      {"WHERE \"CONCAT\"(products, 'x') = 'ax'", "WHERE \"CONCAT\"(products, 'x') = 'ax'", ""},
      {"WHERE UNIX_TIMESTAMP() > no", "", "UNIX_TIMESTAMP"},
      {"WHERE UNIX_TIMESTAMP( /* now */ ) > no", "", "UNIX_TIMESTAMP"},
      {"WHERE CHAR(no USING @x) = 'a'", "", "@x"},
      {"WHERE other.abs(no) = 1", "", "other.abs"},
      {"WHERE `other`.no = 1", "", "`other`"},
      {"WHERE other. /* x */ no = 1", "", "other"},
  };
  // Deterministic conditions that are saved.
  for (const char *where : {
           "WHERE DATE_FORMAT(products, '%Y') = '2020'",
           "WHERE MONTHNAME(products) = 'May' OR DAYNAME(products) = 'Monday'",
           "WHERE FORMAT(price, 2) = '1.00'",
           "WHERE CONVERT_TZ(products, '+00:00', '+01:00') > '2020-01-01'",
           "WHERE JSON_QUERY(products, '$.a') IS NULL",
           "WHERE JSON_CONTAINS_PATH(products, 'one', '$.a')",
           "WHERE UNIX_TIMESTAMP(products) > 0",
           "WHERE FROM_UNIXTIME(no) > '2020-01-01'",
           "WHERE NATURAL_SORT_KEY(products) > 'a'",
           "WHERE TO_CHAR(products, 'YYYY') = '2020'",
           "WHERE products > TIMESTAMP '2020-01-01 00:00:00'",
           "WHERE products > DATE '2020-01-01' AND products < TIME '10:00'",
           "WHERE CONVERT(products USING utf8mb4) = 'a'",
           "WHERE CHAR(no USING latin1) = 'a'",
           "WHERE CONVERT(products, CHAR CHARACTER SET utf8mb4) = 'a'",
       }) {
    // These contain words that are no columns but are still accepted for their place: a type
    // before a literal, as in DATE '2020-01-01', or a character set after USING. UNIX_TIMESTAMP
    // passes here because it has an argument.
    SaveCondition got = save_condition(where, "test", columns);
    EXPECT_EQ(got.word, "") << where;
    EXPECT_EQ(got.text, where);
  }
  for (const Case &c : cases) {
    // The table name is passed so that test.no is accepted as a column of this table while
    // other.no is refused.
    SaveCondition got = save_condition(c.where, "test", columns);
    EXPECT_EQ(got.word, c.word) << c.where;
    // The text is compared for accepted conditions alone; with a refusal the word is the result
    // that counts.
    if (!*c.word) {
      EXPECT_EQ(got.text, c.text) << c.where;
    }
  }
  // Again the last index, so 1 selects products and no. FOR UPDATE locks the rows read until the
  // transaction ends, so that on a transactional table no other client can change them between
  // this check and the writes after it.
  EXPECT_EQ(check_statement("test", columns.data(), 1, "WHERE no > 2"),
            "SELECT products, no FROM test WHERE no > 2 FOR UPDATE");
  EXPECT_EQ(check_statement("test", columns.data(), 0, ""), "SELECT products FROM test FOR UPDATE");
  // PREPARE takes the statement as a string literal, so the quotes around 'a' are escaped;
  // unescaped, the first of them would end the literal after SELECT.
  EXPECT_EQ(prepare_statement("s", "SELECT 'a' FROM t"), "PREPARE s FROM 'SELECT \\'a\\' FROM t'");
}
