// Another client changes the table between a load and a save: the save
// finds it out inside its transaction and merges, keeping the other
// client's change; only rows both changed are asked about (cancel keeps
// the other client's change, Reload shows the table as it is). And what a save refuses or asks
// before it rewrites rows: a condition that may select other rows, a row another client holds
// locked, triggers.
#include "test_qg_support.h"

#include "desktop.h"
#include "save.h"

#include "ui/unsaved.h"

#include <cppconn/statement.h>

#include <algorithm>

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

} // namespace

// Another client's change of rows the user did not touch is kept: the save
// writes the table as it is now with the user's change, and the grid shows
// what was written. A change of the row the user changed is asked about:
// Cancel (also Escape) keeps the other's, Keep Theirs writes the user's
// other changes only, Save Mine writes the user's row over theirs.
TEST_F(GuiSaveConflict, AnotherClientsChangeIsKeptAndRowsBothChangedAreAsked) {
  db().exec("ALTER TABLE test ADD PRIMARY KEY (no)");
  // Sorted, NULL as the grid tells it.
  auto sorted = [](std::vector<TextRow> rows) {
    for (TextRow &r : rows)
      for (std::string &v : r)
        if (v == "<NULL>")
          v = "NULL";
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  for (const OtherChange &c : kChanges) {
    SCOPED_TRACE(c.name);
    db().exec("DELETE FROM test");
    db().exec(std::string("INSERT INTO test VALUES ") + kSampleRows);
    ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
    edit_cell(2, "0", "42");
    for (const std::string &s : c.statements)
      db().exec(s);
    auto expected = table_rows(db(), kAll);
    expected[0][2] = "42";
    std::string out = save();
    const long n = c.differ[0] - '0';
    EXPECT_TRUE(matches(out, "(INSERT INTO test[^\n]*\n)+\n#\t Records saved; " +
                                 std::to_string(n) + (n == 1 ? " row" : " rows") +
                                 " another client changed since the load (is|are) kept and "
                                 "shown\n"))
        << out;
    EXPECT_EQ(table_rows(db(), kAll), expected);
    EXPECT_EQ(sorted(grid_rows(items_model)), sorted(expected));
    EXPECT_FALSE(has_unsaved_edits());
    // The grid stands for what the save wrote: the next save asks nothing.
    EXPECT_TRUE(matches(save(), "(INSERT INTO test[^\n]*\n)+\n#\t Records saved\n"));
  }
  // The row the user changed, changed by another client too.
  const std::string both = "\n#\t Not saved: 1 row you changed was changed by another client "
                           "too; table test is as the other left it\n";
  for (int answer : {(int)SAVE_RESPONSE_CANCEL, (int)DialogAnswer::kPressEscape,
                     (int)SAVE_RESPONSE_THEIRS, (int)SAVE_RESPONSE_MINE}) {
    SCOPED_TRACE(answer);
    db().exec("DELETE FROM test");
    db().exec(std::string("INSERT INTO test VALUES ") + kSampleRows);
    ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
    edit_cell(2, "0", "42");
    edit_cell(2, "2", "43");
    db().exec("UPDATE test SET price = 222 WHERE no = 1");
    db().exec("UPDATE test SET flag = 1 WHERE no = 2");
    auto theirs = table_rows(db(), kAll);
    std::string out;
    {
      DialogAnswer a("Rows changed by both", answer);
      out = save();
      ASSERT_TRUE(a.seen);
      EXPECT_TRUE(a.modal);
      EXPECT_EQ(a.text, "1 row you changed was also changed by another client");
      EXPECT_EQ(a.buttons,
                (std::vector<std::string>{"_Reload", "_Cancel", "Keep _Theirs", "Save _Mine"}));
      EXPECT_EQ(a.default_response, SAVE_RESPONSE_CANCEL);
      EXPECT_NE(a.secondary.find("\342\200\242 no = 1"), std::string::npos) << a.secondary;
    }
    auto expected = theirs;
    if (answer == SAVE_RESPONSE_CANCEL || answer == DialogAnswer::kPressEscape) {
      EXPECT_EQ(out, both);
      EXPECT_TRUE(has_unsaved_edits());
    } else {
      expected[2][2] = "43";
      if (answer == SAVE_RESPONSE_MINE)
        expected[0][2] = "42";
      EXPECT_TRUE(matches(out, "(INSERT INTO test[^\n]*\n)+\n#\t Records saved; 2 rows "
                               "another client changed since the load are kept and shown\n"))
          << out;
      EXPECT_EQ(sorted(grid_rows(items_model)), sorted(expected));
    }
    EXPECT_EQ(table_rows(db(), kAll), expected);
  }
}

TEST_F(GuiSaveConflict, ReloadGoesThroughTheUnsavedQuestion) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  edit_cell(2, "0", "42");
  db().exec("UPDATE test SET price = 222 WHERE no = 1");
  const auto changed = table_rows(db(), kAll);
  {
    DialogAnswer conflict("Rows changed by both", SAVE_RESPONSE_RELOAD);
    DialogAnswer unsaved("Unsaved changes", UNSAVED_RESPONSE_DISCARD);
    EXPECT_EQ(save(), "\n#\t Not saved: 1 row you changed was changed by another client too; "
                      "table test is as the other left it\n");
    EXPECT_TRUE(conflict.seen);
    EXPECT_TRUE(unsaved.seen);
  }
  EXPECT_EQ(table_rows(db(), kAll), changed);
  EXPECT_FALSE(has_unsaved_edits());
  EXPECT_EQ(grid_rows(items_model)[0], (TextRow{"Pen", "1", "222", "1"}));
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

namespace {

void remove_row(const char *path_string) {
  GtkTreePath *path = gtk_tree_path_new_from_string(path_string);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(treeview)), path);
  gtk_tree_path_free(path);
  remove_item(NULL, NULL);
}

// What the user does (a price edited, a row removed, by grid row), what
// another client does, and the table afterwards: T - R + A.
struct QgMergeCase {
  const char *name;
  const char *rows;                                          // the table at the load, a VALUES list
  bool keyed;                                                // with a primary key on no
  std::vector<std::pair<const char *, const char *>> prices; // grid row, price
  std::vector<const char *> removed;                         // grid rows
  std::vector<std::string> other;
  std::vector<TextRow> expected; // ORDER BY no, products
  long kept;
};

const char *const kRows = "('Pen', 1, 5, 1), ('Ink', 2, 3, 0), ('Pad', 3, 12, 0), ('Cup', 4, 7, 1)";

const std::vector<QgMergeCase> kQgMergeCases = {
    {"their UPDATE, my UPDATE",
     kRows,
     false,
     {{"0", "42"}},
     {},
     {"UPDATE test SET price = 9 WHERE no = 2"},
     {{"Pen", "1", "42", "1"},
      {"Ink", "2", "9", "0"},
      {"Pad", "3", "12", "0"},
      {"Cup", "4", "7", "1"}},
     1},
    {"their INSERT, my DELETE",
     kRows,
     false,
     {},
     {"2"},
     {"INSERT INTO test VALUES ('Mug', 0, 1, 0)"},
     {{"Mug", "0", "1", "0"},
      {"Pen", "1", "5", "1"},
      {"Ink", "2", "3", "0"},
      {"Cup", "4", "7", "1"}},
     1},
    {"their DELETE, my UPDATE",
     kRows,
     false,
     {{"2", "13"}},
     {},
     {"DELETE FROM test WHERE no = 2"},
     {{"Pen", "1", "5", "1"}, {"Pad", "3", "13", "0"}, {"Cup", "4", "7", "1"}},
     1},
    {"my UPDATE back to the loaded value, their UPDATE of that row",
     kRows,
     false,
     {{"0", "42"}, {"0", "5"}},
     {},
     {"UPDATE test SET price = 6 WHERE no = 1"},
     {{"Pen", "1", "6", "1"},
      {"Ink", "2", "3", "0"},
      {"Pad", "3", "12", "0"},
      {"Cup", "4", "7", "1"}},
     1},
    {"a row moved into the condition",
     kRows,
     false,
     {{"0", "42"}},
     {},
     {"UPDATE test SET no = 0 WHERE no = 4"},
     {{"Cup", "0", "7", "1"},
      {"Pen", "1", "42", "1"},
      {"Ink", "2", "3", "0"},
      {"Pad", "3", "12", "0"}},
     1},
    {"a row moved out of the condition",
     kRows,
     false,
     {{"0", "42"}},
     {},
     {"UPDATE test SET no = 9 WHERE no = 2"},
     {{"Pen", "1", "42", "1"},
      {"Pad", "3", "12", "0"},
      {"Cup", "4", "7", "1"},
      {"Ink", "9", "3", "0"}},
     1},
    {"NULLs: they write NULL, I change another row",
     kRows,
     false,
     {{"0", "42"}},
     {},
     {"UPDATE test SET products = NULL, flag = NULL WHERE no = 3"},
     {{"Pen", "1", "42", "1"},
      {"Ink", "2", "3", "0"},
      {"NULL", "3", "12", "NULL"},
      {"Cup", "4", "7", "1"}},
     1},
    {"duplicates: I remove one of two, they add a third",
     "('Ink', 2, 3, 0), ('Ink', 2, 3, 0), ('Pen', 1, 5, 1)",
     false,
     {},
     {"1"},
     {"INSERT INTO test VALUES ('Ink', 2, 3, 0)"},
     {{"Pen", "1", "5", "1"}, {"Ink", "2", "3", "0"}, {"Ink", "2", "3", "0"}},
     1},
    {"duplicates: they remove one of two, I change another row",
     "('Ink', 2, 3, 0), ('Ink', 2, 3, 0), ('Pen', 1, 5, 1)",
     false,
     {{"0", "6"}},
     {},
     {"DELETE FROM test WHERE no = 2 LIMIT 1"},
     {{"Pen", "1", "6", "1"}, {"Ink", "2", "3", "0"}},
     1},
};

} // namespace

// A table of merges, each with and without a primary key where the rows
// allow one: the table after the save is T - R + A, the grid shows it, and
// the console has the INSERTs of the rows written.
TEST_F(GuiSaveConflict, MergesAreTheTableWithoutMyRemovedRowsPlusMine) {
  const char *const statement =
      "SELECT products, no, price, flag FROM test WHERE no <= 3 ORDER BY no";
  const char *const all = "SELECT products, no, price, flag FROM test ORDER BY no, products";
  for (const QgMergeCase &c : kQgMergeCases) {
    const bool duplicates = std::string(c.rows).find("('Ink', 2, 3, 0), ('Ink'") == 0;
    for (bool keyed : {false, true}) {
      if (keyed && duplicates)
        continue;
      SCOPED_TRACE(std::string(c.name) + (keyed ? ", with a primary key" : ""));
      db().exec("DROP TABLE IF EXISTS test");
      db().exec("CREATE TABLE test(products CHAR(50), no INT" +
                std::string(keyed ? " NOT NULL PRIMARY KEY" : "") + ", price INT, flag BOOL)");
      db().exec(std::string("INSERT INTO test VALUES ") + c.rows);
      ASSERT_EQ(load(statement), "");
      for (const auto &p : c.prices)
        edit_cell(2, p.first, p.second);
      for (const char *r : c.removed)
        remove_row(r);
      for (const std::string &s : c.other)
        db().exec(s);
      std::string out;
      {
        // No row both changed: nothing is asked.
        DialogAnswer none("Rows changed by both", SAVE_RESPONSE_CANCEL);
        out = save();
        EXPECT_FALSE(none.seen);
      }
      const std::string line = "\n#\t Records saved; " + std::to_string(c.kept) +
                               (c.kept == 1 ? " row" : " rows") +
                               " another client changed since the load " +
                               (c.kept == 1 ? "is" : "are") + " kept and shown\n";
      EXPECT_TRUE(matches(out, "(INSERT INTO test[^\n]*\n)*" + re(line))) << out;
      EXPECT_EQ(table_rows(db(), all), c.expected);
      // The grid holds the rows under the condition as written.
      std::vector<TextRow> under;
      for (TextRow r : c.expected) {
        if (std::stoi(r[1]) > 3)
          continue;
        // The grid tells a NULL text as such, a NULL check box as unticked.
        for (size_t i = 0; i < r.size(); i++)
          if (r[i] == "NULL")
            r[i] = i == 3 ? "0" : "<NULL>";
        under.push_back(r);
      }
      std::vector<TextRow> grid = grid_rows(items_model);
      for (TextRow &r : grid)
        for (std::string &v : r)
          if (v == "NULL")
            v = "<NULL>";
      std::sort(grid.begin(), grid.end());
      std::sort(under.begin(), under.end());
      EXPECT_EQ(grid, under);
      EXPECT_FALSE(has_unsaved_edits());
      // The next save compares with what this one wrote.
      EXPECT_TRUE(matches(save(), "(INSERT INTO test[^\n]*\n)*\n#\t Records saved\n"));
      EXPECT_EQ(table_rows(db(), all), c.expected);
    }
  }
}
