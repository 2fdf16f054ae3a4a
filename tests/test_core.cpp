// The shared core: string literals, error reports and the session set-up,
// against the real server.
#include "db/connection.h"
#include "db/error_report.h"
#include "db/examples.h"
#include "fixture.h"
#include "ui/kept_values.h"
#include "ui/outcome.h"
#include "db/sql_text.h"

#include <cppconn/driver.h>
#include <cppconn/exception.h>

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>

using namespace gridora_test;

namespace {

// Captures std::cout for the lifetime of the object.
class CoutCapture {
public:
  // Swapping the stream's buffer returns the previous one, which is kept for the destructor.
  // Captures may be nested as long as they end in the reverse order.
  CoutCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
  // Runs before the members are destroyed, so std::cout does not point at a dead buffer.
  ~CoutCapture() { std::cout.rdbuf(old_); }
  std::string text() const { return buf_.str(); }

private:
  // Has to stay declared before old_: members are initialised in this order, and the initialiser
  // of old_ already uses this buffer.
  std::ostringstream buf_;
  std::streambuf *old_;
};

} // namespace

TEST(PureSqlLiteral, EscapesQuotesAndBackslashes) {
  // The C++ escapes double what is really there: the two characters \' become the four characters
  // \\\' between quotes. UTF-8 bytes pass unchanged, and a null pointer gives the same literal as
  // an empty text.
  struct {
    const char *text;
    const char *literal;
  } cases[] = {
      {"", "''"},
      {"Pen", "'Pen'"},
      {"O'Neil", "'O\\'Neil'"},
      {"a\\b", "'a\\\\b'"},
      {"\\'", "'\\\\\\''"},
      {"' OR 1=1 -- ", "'\\' OR 1=1 -- '"},
      {"Cr\xC3\xA8me", "'Cr\xC3\xA8me'"},
      {nullptr, "''"},
  };
  // The null text is replaced in the failure message, as streaming a null char pointer is
  // undefined.
  for (const auto &c : cases)
    EXPECT_EQ(sql_literal(c.text), c.literal) << (c.text ? c.text : "(null)");
}

TEST(PureSqlLiteral, OriginalValues) {
  // Too large for a signed 32-bit int, but the value is handled as text and is not converted. For
  // the same reason the zeros of "0005" stay in the next check.
  EXPECT_EQ(original_value("3000000000", G_TYPE_INT), "3000000000");
  EXPECT_EQ(original_value("0005", G_TYPE_INT), "0005");
  EXPECT_EQ(original_value("-7", G_TYPE_BOOLEAN), "-7");
  // A numeric column alone is not enough: the text must also be a plain number, or it is quoted
  // like any other.
  EXPECT_EQ(original_value("-", G_TYPE_INT), "'-'");
  EXPECT_EQ(original_value("x'y\\", G_TYPE_STRING), "'x\\'y\\\\'");
  EXPECT_EQ(original_value("\xF0\x9F\x98\x80!", G_TYPE_STRING), "'\xF0\x9F\x98\x80!'");
  // Type 0 says nothing about the column, so even digits are quoted.
  EXPECT_EQ(original_value("12", 0), "'12'");
  // A NUL inside the text makes it a hexadecimal literal: the bytes 61 00 62. The length 3 is
  // passed because the string would otherwise end at the NUL.
  EXPECT_EQ(original_value(std::string("a\0b", 3), 0), "X'610062'");
  // The byte FF cannot occur in UTF-8, so this text is written as hexadecimal as well.
  EXPECT_EQ(original_value("\xFF\x01", 0), "X'FF01'");
  EXPECT_EQ(original_value("", 0), "''");
  // And back to the bytes they write.
  for (const std::string &raw : {std::string("3000000000"), std::string("-7"), std::string("x'y\\"),
                                 std::string("\xF0\x9F\x98\x80!"), std::string("a\0b", 3),
                                 std::string("\xFF\x01"), std::string("")})
    for (GType type : {G_TYPE_INT, G_TYPE_STRING, (GType)0})
      EXPECT_EQ(raw_of_original(original_value(raw, type)), raw) << raw;
}

TEST(PureSqlLiteral, PlainNumbers) {
  // An optional minus sign and digits, and nothing else. The 21-digit number exceeds 64 bits and
  // still passes, since the form is tested and not the range.
  for (const char *yes : {"0", "-1", "123456789012345678901"})
    EXPECT_TRUE(plain_number(yes)) << yes;
  for (const char *no : {"", "-", "+1", "1.5", " 1", "1e3", "--1"})
    EXPECT_FALSE(plain_number(no)) << no;
}

// The values as read: the kept texts of a row and what a save writes for
// each of its cells.
TEST(PureKeptValues, KeepAndWriteAsRead) {
  // A row starts without an array. It is made by the first keep_original, which changes the
  // pointer through its argument.
  gchar **kept = NULL;
  EXPECT_EQ(value_as_read(0, kept, 0), nullptr);
  // Bit n of the first argument marks column n as NULL, and the mark counts even when no array
  // exists.
  EXPECT_STREQ(value_as_read(1u << 2, kept, 2), "NULL");
  // The 3 is the number of columns and the 1 is the column being kept.
  keep_original(kept, 3, 1, "\xFF\x01", G_TYPE_STRING);
  keep_original(kept, 3, 2, "2", G_TYPE_BOOLEAN);
  ASSERT_NE(kept, nullptr);
  // g_strv_length stops at the first null pointer, so a length of 3 shows that column 0, for which
  // nothing was kept, holds an empty string and not a null pointer.
  EXPECT_EQ(g_strv_length(kept), 3u);
  // That empty string means that nothing was kept, so the answer is a null pointer, as it was
  // before the array existed.
  EXPECT_EQ(value_as_read(0, kept, 0), nullptr);
  // What is kept is the SQL literal, not the raw bytes, so it can go into a statement as it is.
  EXPECT_STREQ(value_as_read(0, kept, 1), "X'FF01'");
  EXPECT_STREQ(value_as_read(0, kept, 2), "2");
  // A NULL mark comes first.
  EXPECT_STREQ(value_as_read(1u << 1, kept, 1), "NULL");
  g_strfreev(kept);

  EXPECT_TRUE(shown_exactly("Caf\xC3\xA9", "Caf\xC3\xA9"));
  // The shown text ends in U+FFFD, the replacement character, where the value has a character of
  // four bytes. Text altered for display must not count as the value itself.
  EXPECT_FALSE(shown_exactly("Pen \xEF\xBF\xBD", "Pen \xF0\x9F\x98\x80"));
  // The shown "a" ends where the value has its NUL, so the comparison has to cover the full
  // length.
  EXPECT_FALSE(shown_exactly("a", std::string("a\0b", 3)));
}

// A store keeping values: the hidden columns follow the shown ones, and an
// edit forgets the cell's mark and kept value but no other.
TEST(PureKeptValues, StoreColumnsAndForgetting) {
  const GType types[] = {G_TYPE_INT, G_TYPE_STRING};
  // Two shown columns become four: the NULL marks and the kept values are added at the end, at
  // indexes 2 and 3.
  GtkListStore *store = new_store_keeping_values(2, types);
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  EXPECT_EQ(gtk_tree_model_get_n_columns(model), 4);
  EXPECT_EQ(null_column(model), 2);
  EXPECT_EQ(original_column(model), 3);
  EXPECT_EQ(gtk_tree_model_get_column_type(model, 2), G_TYPE_UINT);
  EXPECT_EQ(gtk_tree_model_get_column_type(model, 3), G_TYPE_STRV);
  gchar **kept = NULL;
  keep_original(kept, 2, 1, "\xFF", G_TYPE_STRING);
  GtkTreeIter iter;
  // The arguments after the position are pairs of column and value, ended by -1. Mark 1u sets bit
  // 0, so column 0 is NULL, while column 1 has a kept value. The store takes its own copy of the
  // array, which is why `kept` can be freed at once.
  gtk_list_store_insert_with_values(store, &iter, -1, 2, 1u, 3, kept, -1);
  g_strfreev(kept);
  // Reads the hidden columns back as text: the two kept entries joined by "|", or "(none)" without
  // an array. gtk_tree_model_get hands out a copy that has to be freed, and g_strfreev accepts a
  // null pointer.
  auto marks = [&](guint &nulls) {
    gchar **k = NULL;
    gtk_tree_model_get(model, &iter, 2, &nulls, 3, &k, -1);
    std::string text = k ? std::string(k[0]) + "|" + k[1] : "(none)";
    g_strfreev(k);
    return text;
  };
  guint nulls = 0;
  EXPECT_EQ(marks(nulls), "|X'FF'");
  EXPECT_EQ(nulls, 1u);
  // Clears bit 0, so the marks go from 1 to 0, and leaves the value kept for column 1 alone.
  forget_original(store, &iter, 0);
  EXPECT_EQ(marks(nulls), "|X'FF'");
  EXPECT_EQ(nulls, 0u);
  forget_original(store, &iter, 1);
  // With the last kept value gone, the array itself is dropped instead of staying behind full of
  // empty strings.
  EXPECT_EQ(marks(nulls), "(none)");
  g_object_unref(store);
}

TEST(PureErrorReport, SqlExceptionWithNewlinePrefix) {
  CoutCapture cap;
  sql::SQLException e("Table 'test.nope' doesn't exist", "42S02", 1146);
  // The prefix goes before each of the two "# ERR" lines but not before the closing "not ok" line.
  // Of the path only the last part is printed, after "../".
  report_sql_exception("\n", "/usr/src/gridora/querygrid/hw.cpp", 242, e);
  EXPECT_EQ(cap.text(), "\n# ERR: SQLException in ../hw.cpp((function n/a)) on line 242\n"
                        "\n# ERR: Table 'test.nope' doesn't exist (MySQL error code: 1146, "
                        "SQLState: 42S02 )\n"
                        "not ok 1 - examples/connect.php\n");
}

// The connector's errors without a message get words; the report keeps its
// shape.
TEST(PureErrorReport, AnEmptyMessageIsPutInWords) {
  // The replacement for an empty message depends on the state: "00000" gives the text about a
  // missing result set, "HY000" the general one. A message that is there is printed as it is, and
  // code and state are printed in each case.
  struct Case {
    const char *message, *state;
    int code;
    const char *printed;
  } cases[] = {
      {"", "00000", 0, "The statement ran but returned no result set to read"},
      {"", "HY000", 0, "The connector reported an error without a message"},
      {"Server has gone away", "HY000", 2006, "Server has gone away"},
  };
  for (const Case &c : cases) {
    // A new capture for each case, so the text compared holds one report only.
    CoutCapture cap;
    report_sql_exception("", "save.cpp", 12, sql::SQLException(c.message, c.state, c.code));
    EXPECT_EQ(cap.text(), std::string("# ERR: SQLException in ../save.cpp((function n/a)) on line "
                                      "12\n# ERR: ") +
                              c.printed + " (MySQL error code: " + std::to_string(c.code) +
                              ", SQLState: " + c.state + " )\nnot ok 1 - examples/connect.php\n");
  }
}

TEST(PureErrorReport, RuntimeErrorWithoutPrefix) {
  CoutCapture cap;
  // A runtime error has no error code or SQLState, so its second line ends with the message.
  report_runtime_error("", "hw.cpp", 7, std::runtime_error("Expecting 4rows, found 5"));
  EXPECT_EQ(cap.text(), "# ERR: runtime_error in ../hw.cpp((function n/a)) on line 7\n"
                        "# ERR: Expecting 4rows, found 5\n"
                        "not ok 1 - examples/connect.php\n");
}

namespace {

// The reports of a lost connection and of a refused statement, printed
// into `cap`.
ErrorReport gone_report() {
  // Code 2006 is the client's "server has gone away", which makes the report count as a lost
  // connection.
  return report_sql_exception("", "hw.cpp", 1,
                              sql::SQLException("Server has gone away", "HY000", 2006));
}
ErrorReport refused_report() {
  // Code 1146 is an error about the statement: the server answered, so the connection is not taken
  // as lost.
  return report_sql_exception("", "hw.cpp", 2,
                              sql::SQLException("Table 'test.nope' doesn't exist", "42S02", 1146));
}

} // namespace

// Each report is handed back as a value: what the window tells is made from
// the report of the action's own failure, whatever was reported since.
TEST(PureErrorReport, EachReportIsReturnedAsAValue) {
  CoutCapture cap;
  // All three reports are made before the first is looked at, so a report that shared its contents
  // with a later one would show the wrong message below.
  ErrorReport gone = gone_report();
  ErrorReport refused = refused_report();
  ErrorReport own = report_runtime_error("", "hw.cpp", 3, std::runtime_error("Expecting 4rows"));
  struct Case {
    const ErrorReport &r;
    const char *message;
    // Stays 0 for a runtime error, which has no code of its own.
    int code;
    bool lost;
  } cases[] = {
      {gone, "Server has gone away", 2006, true},
      {refused, "Table 'test.nope' doesn't exist", 1146, false},
      {own, "Expecting 4rows", 0, false},
  };
  for (const Case &c : cases) {
    // A report that describes a failure converts to true; the default one checked after the loop
    // converts to false and stands for "no error".
    EXPECT_TRUE(c.r);
    EXPECT_EQ(c.r.message, c.message);
    EXPECT_EQ(c.r.code, c.code);
    EXPECT_EQ(c.r.lost, c.lost);
  }
  EXPECT_FALSE(ErrorReport());
}

TEST(PureOutcome, TheWindowTextIsMadeFromTheReportGiven) {
  CoutCapture cap;
  ErrorReport gone = gone_report();
  ErrorReport refused = refused_report();
  // For a lost connection the third argument is preferred: "Connection lost: nothing was done". If
  // it is empty, the second follows on a new line. For a refused statement the server's message
  // comes first and then the second argument, if there is any. The "_saying" form also sends that
  // second text to the console.
  struct Case {
    ActionOutcome o;
    // A failed drop-down list after a good load gives OUTCOME_REFUSED and not OUTCOME_FAILED, and
    // the window still says how many rows were loaded.
    OutcomeKind kind;
    const char *console, *window;
    int code;
  } cases[] = {
      {outcome_after_report(gone, "Nothing was changed", "nothing was done"), OUTCOME_FAILED, "",
       "Connection lost: nothing was done", 2006},
      {outcome_after_report(gone, "Nothing saved", ""), OUTCOME_FAILED, "",
       "Connection lost\nNothing saved", 2006},
      {outcome_after_report(refused, "Nothing was changed", "nothing was done"), OUTCOME_FAILED, "",
       "Table 'test.nope' doesn't exist\nNothing was changed", 1146},
      {outcome_after_report(refused, "", "nothing was loaded"), OUTCOME_FAILED, "",
       "Table 'test.nope' doesn't exist", 1146},
      {outcome_after_report_saying(refused, "Nothing saved", "nothing was done"), OUTCOME_FAILED,
       "Nothing saved", "Table 'test.nope' doesn't exist\nNothing saved", 1146},
      {outcome_loaded("3 rows loaded", ErrorReport()), OUTCOME_DONE, "", "3 rows loaded", 0},
      {outcome_loaded("3 rows loaded", refused), OUTCOME_REFUSED, "",
       "3 rows loaded; the drop-down list could not be read: Table 'test.nope' doesn't exist",
       1146},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.o.kind, c.kind);
    EXPECT_EQ(c.o.console, c.console);
    EXPECT_EQ(c.o.window, c.window);
    EXPECT_EQ(c.o.report.code, c.code);
  }
}

TEST(PureErrorReport, MacroNamesThisFileAndLine) {
  CoutCapture cap;
  // The number of the line with the macro, which therefore has to follow directly, without even a
  // comment between the two.
  int line = __LINE__ + 1;
  REPORT_RUNTIME_ERROR("", std::runtime_error("x"));
  // Only the first line of the report is compared, as that is where the file and the line stand.
  EXPECT_EQ(cap.text().substr(0, cap.text().find('\n')),
            "# ERR: runtime_error in ../test_core.cpp((function n/a)) on line " +
                std::to_string(line));
}

TEST(DbConnection, OpensWithTheServersParameters) {
  ConnParams p = server_params("test");
  sql::Driver *driver = nullptr;
  sql::Connection *con = nullptr;
  sql::Statement *stmt = nullptr;
  // Fills the three pointers through its arguments; the connection and the statement are then
  // deleted by the caller.
  open_connection(p, driver, con, stmt);
  ASSERT_NE(stmt, nullptr);
  std::unique_ptr<sql::ResultSet> rs(
      stmt->executeQuery("SELECT DATABASE(), @@SESSION.sql_mode, @@character_set_client"));
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(std::string(rs->getString(1)), "test");
  // The server's global mode contains NO_BACKSLASH_ESCAPES, as a later test checks, so its absence
  // here shows that the set-up ran in this session.
  EXPECT_EQ(std::string(rs->getString(2)).find("NO_BACKSLASH_ESCAPES"), std::string::npos);
  EXPECT_EQ(std::string(rs->getString(3)), "utf8mb4");
  // The result set is released first, then the statement, then the connection, since each depends
  // on the next. The driver belongs to the connector and is not deleted.
  rs.reset();
  delete stmt;
  delete con;
}

TEST(DbConnection, WrongPasswordAndUnknownSchemaThrow) {
  ConnParams bad = server_params("test");
  bad.pass += "-wrong";
  sql::Driver *driver = nullptr;
  sql::Connection *con = nullptr;
  sql::Statement *stmt = nullptr;
  try {
    open_connection(bad, driver, con, stmt);
    // Reached only if no exception was thrown, and then fails the test.
    FAIL() << "connected with a wrong password";
  } catch (sql::SQLException &e) {
    // 1045 is the server's "access denied", so an unreachable server does not pass for a wrong
    // password.
    EXPECT_EQ(e.getErrorCode(), 1045);
  }
  ConnParams noschema = server_params("no_such_schema_here");
  EXPECT_THROW(open_connection(noschema, driver, con, stmt), sql::SQLException);
  // After a failure the caller holds no connection that it would have to delete.
  EXPECT_EQ(con, nullptr);
}

TEST(DbSessionSafety, LiteralsAreSafeUnderNoBackslashEscapesServer) {
  ScratchSchema s;
  // The test server runs with NO_BACKSLASH_ESCAPES in its global mode.
  EXPECT_NE(s.db().scalar("SELECT @@GLOBAL.sql_mode").find("NO_BACKSLASH_ESCAPES"),
            std::string::npos);
  sql::Driver *driver = nullptr;
  sql::Connection *con = nullptr;
  sql::Statement *stmt = nullptr;
  // Opened as the programs do it, because the literals rely on the sql_mode that this call sets
  // for the session.
  open_connection(s.params(), driver, con, stmt);
  stmt->execute("CREATE TABLE t (id INT, txt CHAR(50))");
  stmt->execute("INSERT INTO t VALUES (1, 'keep'), (2, 'keep')");
  // If backslashes were ordinary characters, the literal would end at the first quote, the rest up
  // to "--" would become part of the expression and the WHERE clause a comment, so both rows would
  // be changed.
  const char *evil = "x' OR 1=1 -- \\ '; DELETE FROM t; -- \xE2\x82\xAC";
  stmt->execute("UPDATE t SET txt=" + sql_literal(evil) + " WHERE id=1");
  auto rows = s.db().rows("SELECT id, txt FROM t ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(*rows[0][1], evil);
  // The second row is the real proof: it keeps its text only if WHERE id=1 was still part of the
  // statement.
  EXPECT_EQ(*rows[1][1], "keep");
  delete stmt;
  delete con;
}

// A sample of the literals the fuzzer checks, read back by the real server
// as exactly their texts: UTF-8 texts with every piece that needs care in
// the programs' session, and any bytes in a binary session.
TEST(DbSqlLiteral, ASampleReadsBackAsItsText) {
  // The seed is fixed, so each run tries the same texts and a failure can be repeated.
  std::mt19937 random(20240229);
  // Quotes and backslashes appear singly and in pairs, so that chance puts them next to each other
  // in many ways. Characters of several bytes are whole pieces, which keeps each joined text valid
  // UTF-8.
  const std::vector<std::string> pieces = {"'",
                                           "\\",
                                           "\"",
                                           "%",
                                           "_",
                                           "\n",
                                           "\r",
                                           "\t",
                                           "\x1a",
                                           "\\'",
                                           "''",
                                           "\\\\",
                                           "a",
                                           "Z",
                                           " ",
                                           "0",
                                           "--",
                                           "/*",
                                           "\xC3\xA9",
                                           "\xE6\x97\xA5\xE6\x9C\xAC",
                                           "\xE2\x82\xAC",
                                           "\xF0\x9F\x98\x80"};
  Db utf8("");
  for (int i = 0; i < 300; i++) {
    std::string text;
    // From 0 to 11 pieces, so the empty text can come up too.
    for (int n = random() % 12; n > 0; n--)
      text += pieces[random() % pieces.size()];
    auto rows = utf8.rows("SELECT " + sql_literal(text.c_str()));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], Cell(text)) << sql_literal(text.c_str());
  }
  Db binary("");
  // Without this the server would take the bytes as UTF-8 text, which random bytes mostly are not.
  binary.exec("SET NAMES binary");
  for (int i = 0; i < 300; i++) {
    std::string bytes;
    // From 0 to 19 bytes, each from 1 to 255. Zero is left out because sql_literal is given a C
    // string, which would end there.
    for (int n = random() % 20; n > 0; n--)
      bytes += static_cast<char>(1 + random() % 255);
    auto rows = binary.rows("SELECT " + sql_literal(bytes.c_str()));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], Cell(bytes)) << sql_literal(bytes.c_str());
  }
}
