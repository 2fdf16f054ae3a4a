// Another client changes the table between a load and a save: the save
// finds it out inside its transaction, rolls back and asks; cancel keeps
// the other client's change, Save Anyway writes the grid as before, Reload
// shows the table as it is. And what a save refuses or asks before it
// rewrites rows: a condition that may select other rows, a row another
// client holds locked, triggers.
#include "test_qg_support.h"

#include "desktop.h"
#include "save.h"

#include "ui/unsaved.h"

#include <cppconn/statement.h>

using namespace gridora_test;
using namespace qg_test;

namespace {

using GuiSaveConflict = QgTest;

const char *const kAll = "SELECT products, no, price, flag FROM test ORDER BY no";

// What another client does between the load and the save, and what the
// question then says.
struct OtherChange {
  const char *name;
  std::vector<std::string> statements;
  std::string differ; // "1 row differs"
  std::string keys;   // the first keys that differ, "" for none
};

const std::vector<OtherChange> kChanges = {
    {"UPDATE", {"UPDATE test SET price = 222 WHERE no = 2"}, "1 row differs", "no = 2"},
    {"UPDATE to NULL", {"UPDATE test SET products = NULL WHERE no = 3"}, "1 row differs", "no = 3"},
    {"DELETE and INSERT",
     {"DELETE FROM test WHERE no = 2", "INSERT INTO test VALUES ('Other', 5, 1, 0)"},
     "1 row differs",
     "no = 5"},
    {"INSERT", {"INSERT INTO test VALUES ('Other', 5, 1, 0)"}, "1 row differs", "no = 5"},
    {"DELETE", {"DELETE FROM test WHERE no = 4"}, "1 row differs", ""},
    {"two UPDATEs",
     {"UPDATE test SET flag = 1 WHERE no IN (2, 3)"},
     "2 rows differ",
     "no = 2; no = 3"},
};

std::string not_saved(const std::string &differ) {
  return "\n#\t Not saved: table test changed since the grid was last loaded or saved: " + differ +
         "; load the grid again\n";
}

} // namespace

TEST_F(GuiSaveConflict, AnotherClientsChangeSurvivesCancelAndSaveAnywayWritesTheGrid) {
  db().exec("ALTER TABLE test ADD PRIMARY KEY (no)");
  const auto sample = table_rows(db(), kAll);
  for (const OtherChange &c : kChanges) {
    SCOPED_TRACE(c.name);
    db().exec("DELETE FROM test");
    db().exec(std::string("INSERT INTO test VALUES ") + kSampleRows);
    ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
    edit_cell(2, "0", "42");
    for (const std::string &s : c.statements)
      db().exec(s);
    const auto changed = table_rows(db(), kAll);
    {
      DialogAnswer answer("Table changed", SAVE_RESPONSE_CANCEL);
      EXPECT_EQ(save(), not_saved(c.differ));
      ASSERT_TRUE(answer.seen);
      EXPECT_TRUE(answer.modal);
      EXPECT_EQ(answer.text, "Table test changed since the grid was last loaded or saved");
      EXPECT_EQ(answer.secondary,
                c.differ + " from the rows the grid was loaded with" +
                    (c.keys.empty() ? "" : " (first keys that differ: " + c.keys + ")") +
                    ". Another client changed the table. Save Anyway writes the grid over those "
                    "changes; Reload shows the table as it is now.");
      EXPECT_EQ(answer.buttons, (std::vector<std::string>{"_Reload", "_Cancel", "Save _Anyway"}));
      EXPECT_EQ(answer.default_response, SAVE_RESPONSE_CANCEL);
    }
    EXPECT_EQ(table_rows(db(), kAll), changed);
    {
      // Escape means cancel.
      DialogAnswer answer("Table changed", DialogAnswer::kPressEscape);
      EXPECT_EQ(save(), not_saved(c.differ));
      EXPECT_TRUE(answer.seen);
    }
    EXPECT_EQ(table_rows(db(), kAll), changed);
    // The grid and its edit are kept.
    EXPECT_TRUE(has_unsaved_edits());
    EXPECT_EQ(grid_rows(items_model)[0], (TextRow{"Pen", "1", "42", "1"}));
    {
      // Save Anyway: the save of before, the grid replaces the rows.
      DialogAnswer answer("Table changed", SAVE_RESPONSE_ANYWAY);
      std::string out = save();
      EXPECT_TRUE(answer.seen);
      EXPECT_TRUE(matches(out, "(INSERT INTO test[^\n]*\n){4}\n#\t Records saved\n")) << out;
    }
    auto expected = sample;
    expected[0][2] = "42";
    EXPECT_EQ(table_rows(db(), kAll), expected);
    EXPECT_FALSE(has_unsaved_edits());
    // The grid stands for what the save wrote: the next save asks nothing.
    EXPECT_TRUE(matches(save(), "(INSERT INTO test[^\n]*\n){4}\n#\t Records saved\n"));
  }
}

TEST_F(GuiSaveConflict, ReloadGoesThroughTheUnsavedQuestion) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  edit_cell(2, "0", "42");
  db().exec("UPDATE test SET price = 222 WHERE no = 2");
  const auto changed = table_rows(db(), kAll);
  {
    DialogAnswer conflict("Table changed", SAVE_RESPONSE_RELOAD);
    DialogAnswer unsaved("Unsaved changes", UNSAVED_RESPONSE_DISCARD);
    EXPECT_EQ(save(), not_saved("1 row differs"));
    EXPECT_TRUE(conflict.seen);
    EXPECT_TRUE(unsaved.seen);
  }
  EXPECT_EQ(table_rows(db(), kAll), changed);
  EXPECT_FALSE(has_unsaved_edits());
  EXPECT_EQ(grid_rows(items_model)[1], (TextRow{"Ink", "2", "222", "0"}));
  // Now the grid stands for the table: it saves.
  EXPECT_TRUE(matches(save(), "(INSERT INTO test[^\n]*\n){4}\n#\t Records saved\n"));
  EXPECT_EQ(table_rows(db(), kAll), changed);
}

TEST_F(GuiSaveConflict, TriggersAreAskedAboutOncePerLoadedGrid) {
  db().exec("CREATE TABLE log(n INT)");
  db().exec("CREATE TRIGGER gone AFTER DELETE ON test FOR EACH ROW INSERT INTO log VALUES (1)");
  db().exec("CREATE TRIGGER come AFTER INSERT ON test FOR EACH ROW INSERT INTO log VALUES (2)");
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  edit_cell(2, "0", "42");
  const auto before = table_rows(db(), kAll);
  const std::string effects = "table test has 2 triggers that run for each of the 4 rows rewritten";
  {
    DialogAnswer answer("Side effects", DialogAnswer::kPressEscape);
    EXPECT_EQ(save(), "\n#\t Not saved: the save was cancelled: " + effects + "\n");
    ASSERT_TRUE(answer.seen);
    EXPECT_EQ(answer.text, "Saving rewrites every row of table test");
    EXPECT_EQ(answer.secondary,
              "A save deletes the rows the statement selects and inserts the grid's rows: " +
                  effects + ".");
    EXPECT_EQ(answer.buttons, (std::vector<std::string>{"_Cancel", "_Save"}));
    EXPECT_EQ(answer.default_response, SAVE_RESPONSE_CANCEL);
  }
  EXPECT_EQ(table_rows(db(), kAll), before);
  EXPECT_EQ(table_rows(db(), "SELECT COUNT(*) FROM log"), (std::vector<TextRow>{{"0"}}));
  {
    DialogAnswer answer("Side effects", SAVE_RESPONSE_GO_ON);
    EXPECT_TRUE(matches(save(), "(INSERT INTO test[^\n]*\n){4}\n#\t Records saved\n"));
    EXPECT_TRUE(answer.seen);
  }
  EXPECT_EQ(table_rows(db(), "SELECT COUNT(*) FROM log"), (std::vector<TextRow>{{"8"}}));
  {
    // Asked once for the loaded grid.
    DialogAnswer answer("Side effects", SAVE_RESPONSE_CANCEL);
    EXPECT_TRUE(matches(save(), "(INSERT INTO test[^\n]*\n){4}\n#\t Records saved\n"));
    EXPECT_FALSE(answer.seen);
  }
  // A new load asks again.
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  DialogAnswer answer("Side effects", SAVE_RESPONSE_CANCEL);
  EXPECT_EQ(save(), "\n#\t Not saved: the save was cancelled: " + effects + "\n");
  EXPECT_TRUE(answer.seen);
}

// Another client holds a row the save must check: the save waits at most
// the lock-wait bound, then says that nothing was saved; grid and edits
// stay, and once the lock is gone the save writes.
TEST_F(GuiSaveConflict, ARowLockedByAnotherClientEndsInNothingSaved) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  ASSERT_TRUE(matches(save(), "(INSERT INTO test[^\n]*\n){4}\n#\t Records saved\n"));
  save_stmt->execute("SET SESSION innodb_lock_wait_timeout = 1");
  edit_cell(2, "0", "42");
  const auto before = table_rows(db(), kAll);
  Db other(schema.name());
  other.exec("START TRANSACTION");
  other.rows("SELECT no FROM test WHERE no = 3 FOR UPDATE");
  std::string out = save();
  EXPECT_TRUE(matches(
      out, sql_report_re("save.cpp", re("Lock wait timeout exceeded; try restarting transaction"),
                         1205, "HY000") +
               re("\n#\t Nothing saved: table test is as it was\n")))
      << out;
  EXPECT_EQ(table_rows(db(), kAll), before);
  EXPECT_TRUE(has_unsaved_edits());
  EXPECT_EQ(grid_rows(items_model)[0], (TextRow{"Pen", "1", "42", "1"}));
  other.exec("COMMIT");
  EXPECT_TRUE(matches(save(), "(INSERT INTO test[^\n]*\n){4}\n#\t Records saved\n"));
  EXPECT_EQ(table_rows(db(), kAll)[0], (TextRow{"Pen", "1", "42", "1"}));
}

// What rewriting every row would set off, as the question names it: the
// cases differ in the table alone.
TEST_F(GuiSaveConflict, TheQuestionNamesWhatRewritingSetsOff) {
  struct Case {
    std::vector<std::string> setup;
    std::string effects;
  };
  const std::vector<Case> cases = {
      {{"CREATE TRIGGER gone BEFORE DELETE ON test FOR EACH ROW SET @n = 1"},
       "table test has 1 trigger that runs for each of the 4 rows rewritten"},
      {{"ALTER TABLE test ADD SYSTEM VERSIONING"},
       "table test keeps the history of its rows: each save adds 4 rows to it"},
      {{"ALTER TABLE test ADD PRIMARY KEY (no)",
        "CREATE TABLE child(no INT, CONSTRAINT to_test FOREIGN KEY (no) REFERENCES test(no))"},
       "foreign key to_test of table child refers to rows of table test: while it does, the save "
       "cannot delete them and fails"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.effects);
    db().exec("DROP TABLE IF EXISTS child");
    db().exec("DROP TABLE IF EXISTS test");
    db().exec("CREATE TABLE test(products CHAR(50), no INT, price INT, flag BOOL)");
    db().exec(std::string("INSERT INTO test VALUES ") + kSampleRows);
    for (const std::string &s : c.setup)
      db().exec(s);
    ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
    const auto before = table_rows(db(), kAll);
    DialogAnswer answer("Side effects", SAVE_RESPONSE_CANCEL);
    EXPECT_EQ(save(), "\n#\t Not saved: the save was cancelled: " + c.effects + "\n");
    EXPECT_TRUE(answer.seen);
    EXPECT_EQ(answer.secondary,
              "A save deletes the rows the statement selects and inserts the grid's rows: " +
                  c.effects + ".");
    EXPECT_EQ(table_rows(db(), kAll), before);
  }
}
