// What other clients do to table test between a load and a save, and what
// the table has that the grid does not show: the save asks before it
// writes over either, and cancel leaves the table as the other left it.
#include "productgrid.h"
#include "statements.h"
#include "test_pg_support.h"

#include "ui/unsaved.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace gridora_test;
using namespace pg_test;

namespace {

const char kSaved[] = "\n#\t Records saved\n";
const char kCancelled[] = "\n#\t Not saved: the save was cancelled; table test is as it was\n";

// Table test as the sample has it (table products stays as it is).
void create_sample_test(Db &db) {
  db.exec("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)");
  db.exec("INSERT INTO test VALUES (2, 'Pen', 5, 1), (1, 'Ink', 3, 0)");
}

class DbProductOthers : public ProgramTest {
protected:
  // Loads the grid as the program does.
  GtkTreeModel *load() {
    CoutCapture quiet;
    return create_items_model();
  }
  // The Price cell of grid row `row` edited to `text`.
  void edit_price(GtkTreeModel *items, const char *row, const char *text) {
    GtkCellRenderer *cell = GTK_CELL_RENDERER(g_object_ref_sink(gtk_cell_renderer_text_new()));
    g_object_set_data(G_OBJECT(cell), "column", GINT_TO_POINTER(COLUMN_ITEM_PRICE));
    cell_edited(GTK_CELL_RENDERER_TEXT(cell), row, text, items);
    g_object_unref(cell);
  }
  // Saves with every question answered `answer`; the console text.
  std::string save(GtkTreeModel *items, gint answer, const char *yes_to = NULL) {
    QuestionAnswers answers(answer);
    if (yes_to)
      answers.by_title[yes_to] = GTK_RESPONSE_YES;
    CoutCapture out;
    save_items(NULL, items);
    asked = answers.titles;
    secondaries = answers.secondaries;
    return out.take();
  }
  std::vector<std::string> asked, secondaries;
};

struct OtherClient {
  const char *name;
  std::vector<const char *> change; // what the other client runs
  const char *line;                 // how the save tells it
};

const OtherClient kOtherClients[] = {
    {"an UPDATE",
     {"UPDATE test SET price = 222 WHERE id = 1"},
     "it holds 2 rows now, the grid loaded 2 rows"},
    {"a DELETE and an INSERT",
     {"DELETE FROM test WHERE id = 1", "INSERT INTO test VALUES (9, 'Cup', 7, 0)"},
     "it holds 2 rows now, the grid loaded 2 rows"},
    {"an INSERT",
     {"INSERT INTO test VALUES (3, 'Pad', 4, 1)"},
     "it holds 3 rows now, the grid loaded 2 rows"},
    {"a DELETE", {"DELETE FROM test WHERE id = 2"}, "it holds 1 row now, the grid loaded 2 rows"},
    {"a NULL written",
     {"UPDATE test SET product = NULL WHERE id = 2"},
     "it holds 2 rows now, the grid loaded 2 rows"},
    {"the same row twice, another gone",
     {"DELETE FROM test WHERE id = 1", "INSERT INTO test VALUES (2, 'Pen', 5, 1)"},
     "it holds 2 rows now, the grid loaded 2 rows"},
    {"the table dropped", {"DROP TABLE test"}, "it no longer exists"},
    {"a column dropped", {"ALTER TABLE test DROP COLUMN flag"}, "it has no column flag now"},
};

} // namespace

// Another client changes table test between the load and the save: the
// save writes nothing and says so when the user cancels, keeping the grid
// and its edits; "Save anyway" gives the grid's rows. Both for a table
// rebuilt (it has a comment), and for one rewritten in place that lost a
// column the program reads or is gone.
TEST_F(DbProductOthers, AnotherClientsChangeIsKeptUnlessTheUserSavesAnyway) {
  for (bool rebuilt : {false, true}) {
    for (const OtherClient &c : kOtherClients) {
      for (gint answer : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_YES}) {
        SCOPED_TRACE(std::string(c.name) + (rebuilt ? ", rebuilt" : ", in place") +
                     (answer == GTK_RESPONSE_YES ? ", save anyway" : ", cancel"));
        Db &db = schema.db();
        db.exec("DROP TABLE IF EXISTS test");
        db.exec(std::string("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)") +
                (rebuilt ? " COMMENT 'kept'" : ""));
        db.exec("INSERT INTO test VALUES (2, 'Pen', 5, 1), (1, 'Ink', 3, 0)");
        open(productgrid_lite_program);
        GtkTreeModel *items = load();
        edit_price(items, "1", "6"); // Pen, shown second
        for (const char *sql : c.change)
          db.exec(sql);
        const bool gone = table_names(db) == std::vector<std::string>{"products"};
        auto theirs = gone ? std::vector<Row>{} : db.rows("SELECT * FROM test");
        auto their_definition = gone ? "" : table_definition(db, "test");
        const bool seen_first = gone || table_columns(db).size() < 4;
        // A change of rows is merged with the grid instead, in place and
        // rebuilt (test_pg_merge.cpp): only a table without the program's
        // columns is asked about.
        if (!seen_first) {
          g_object_unref(items);
          close_program();
          continue;
        }
        // The rebuild asks first about the comment it loses: yes.
        std::string text = save(items, answer, "Rebuild table");
        // A table without the program's columns, or none, is seen to have
        // changed before anything else is asked.
        std::vector<std::string> questions = {"Table changed"};
        if (rebuilt && !gone && answer == GTK_RESPONSE_YES)
          questions.push_back("Rebuild table");
        EXPECT_EQ(asked, questions);
        if (answer == GTK_RESPONSE_CANCEL) {
          EXPECT_EQ(text, "\n#\t Not saved: table test changed since the grid was loaded: " +
                              std::string(c.line) + "\n");
          if (gone) {
            EXPECT_EQ(table_names(db), std::vector<std::string>{"products"});
          } else {
            EXPECT_EQ(db.rows("SELECT * FROM test"), theirs);
            EXPECT_EQ(table_definition(db, "test"), their_definition);
          }
          EXPECT_EQ(store_rows(items), (std::vector<Line>{{0, 1, "Ink", 3}, {1, 2, "Pen", 6}}));
          EXPECT_TRUE(has_unsaved_edits());
        } else {
          EXPECT_EQ(text, kSaved);
          EXPECT_EQ(table_rows(db), (std::vector<Line>{{0, 1, "Ink", 3}, {1, 2, "Pen", 6}}));
          EXPECT_FALSE(has_unsaved_edits());
        }
        if (!gone || answer == GTK_RESPONSE_YES) {
          EXPECT_EQ(table_names(db), (std::vector<std::string>{"products", "test"}));
        }
        g_object_unref(items);
        close_program();
      }
    }
  }
}

// The question names how the table changed (a table that lost a column
// the program reads: changed rows are merged); a later save of the same
// grid after "Save anyway" compares with what it wrote, so it asks nothing.
TEST_F(DbProductOthers, TheQuestionTellsHowAndASavedGridIsTheNewReference) {
  open(productgrid_lite_program);
  GtkTreeModel *items = load();
  schema.db().exec("ALTER TABLE test DROP COLUMN flag");
  EXPECT_EQ(save(items, GTK_RESPONSE_YES), kSaved);
  EXPECT_EQ(asked, (std::vector<std::string>{"Table changed"}));
  ASSERT_EQ(secondaries.size(), 1u);
  EXPECT_EQ(secondaries[0], "It has no column flag now. Another client wrote to it. "
                            "Saving anyway replaces what it wrote by the grid's rows.");
  edit_price(items, "0", "9");
  EXPECT_EQ(save(items, GTK_RESPONSE_CANCEL), kSaved);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{0, 1, "Ink", 9}, {1, 2, "Pen", 5}}));
  g_object_unref(items);
  // The same after a rebuild (a comment lost with yes).
  schema.db().exec("ALTER TABLE test COMMENT 'x'");
  items = load();
  EXPECT_EQ(save(items, GTK_RESPONSE_YES), kSaved);
  EXPECT_EQ(asked, std::vector<std::string>{"Rebuild table"});
  edit_price(items, "1", "8");
  EXPECT_EQ(save(items, GTK_RESPONSE_CANCEL), kSaved);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{0, 1, "Ink", 9}, {1, 2, "Pen", 8}}));
  g_object_unref(items);
}

namespace {

struct Extra {
  const char *name;
  const char *change; // what the table gets that the program does not create
  const char *loss;   // how the question names it
};

const Extra kExtras[] = {
    {"a column", "ALTER TABLE test ADD COLUMN note TEXT DEFAULT 'kept'",
     "the column note (with its data)"},
    {"a primary key", "ALTER TABLE test ADD PRIMARY KEY (id)", "the primary key"},
    {"an index", "ALTER TABLE test ADD INDEX by_price (price)", "the index by_price"},
    {"a unique key", "ALTER TABLE test ADD UNIQUE KEY one_product (product)",
     "the unique key one_product"},
    {"a trigger",
     "CREATE TRIGGER audit BEFORE INSERT ON test FOR EACH ROW SET NEW.price = NEW.price + 1",
     "the trigger audit"},
    {"a comment", "ALTER TABLE test COMMENT 'the shop'", "the table comment"},
    {"a check", "ALTER TABLE test ADD CONSTRAINT cheap CHECK (price < 1000)",
     "the check constraint cheap"},
    {"another type", "ALTER TABLE test MODIFY price DECIMAL(10,2)",
     "the definition of column price (decimal(10,2))"},
    {"system versioning", "ALTER TABLE test ADD SYSTEM VERSIONING",
     "the system versioning with its history rows"},
    // Not the engine the rebuild creates.
    {"MyISAM", "ALTER TABLE test ENGINE=MyISAM", "the engine MyISAM (the rebuild creates InnoDB)"},
    {"Aria", "ALTER TABLE test ENGINE=Aria", "the engine Aria (the rebuild creates InnoDB)"},
    // What a table rebuilt for an index more loses besides.
    {"a column comment", "ALTER TABLE test MODIFY price INT COMMENT 'cents', ADD INDEX i (id)",
     "the definition of column price (int(11) DEFAULT NULL COMMENT 'cents')"},
    {"a collation",
     "ALTER TABLE test MODIFY product CHAR(50) COLLATE utf8mb4_bin, ADD INDEX i (id)",
     "the definition of column product (char(50) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin)"},
    {"a default", "ALTER TABLE test ALTER price SET DEFAULT 7, ADD INDEX i (id)",
     "the definition of column price (int(11) DEFAULT 7)"},
    {"a row format", "ALTER TABLE test ROW_FORMAT=DYNAMIC, ADD INDEX i (id)",
     "the table option ROW_FORMAT=DYNAMIC"},
    {"statistics options", "ALTER TABLE test STATS_PERSISTENT=0, ADD INDEX i (id)",
     "the table option STATS_PERSISTENT=0"},
    {"page compression", "ALTER TABLE test PAGE_COMPRESSED=1, ADD INDEX i (id)",
     "the table option `PAGE_COMPRESSED`='1'"},
    {"a table character set", "ALTER TABLE test DEFAULT CHARSET=latin1, ADD INDEX i (id)",
     "the table's default character set latin1"},
};

} // namespace

// What table test has that the program does not create is kept unless the
// user agrees to lose it: the question names it; cancel leaves table and
// definition as they were; yes rebuilds the table as the program creates it.
TEST_F(DbProductOthers, WhatTheProgramDoesNotCreateIsKeptUnlessTheUserSaysYes) {
  const std::string reference = [&] {
    schema.db().exec(creating_statement(productgrid_lite_program, "reference"));
    std::string def = table_definition(schema.db(), "reference");
    schema.db().exec("DROP TABLE reference");
    return def;
  }();
  for (const Extra &e : kExtras) {
    for (gint answer : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_YES}) {
      SCOPED_TRACE(std::string(e.name) + (answer == GTK_RESPONSE_YES ? ", yes" : ", cancel"));
      Db &db = schema.db();
      db.exec("DROP TABLE IF EXISTS test");
      create_sample_test(db);
      db.exec(e.change);
      auto rows = db.rows("SELECT * FROM test ORDER BY id");
      auto def = table_definition(db, "test");
      open(productgrid_lite_program);
      GtkTreeModel *items = load();
      edit_price(items, "0", "4");
      std::string text = save(items, answer);
      EXPECT_EQ(asked, std::vector<std::string>{"Rebuild table"});
      ASSERT_EQ(secondaries.size(), 1u);
      EXPECT_NE(secondaries[0].find(std::string("\342\200\242 ") + e.loss + "\n"),
                std::string::npos)
          << secondaries[0];
      if (answer == GTK_RESPONSE_CANCEL) {
        EXPECT_EQ(text, kCancelled);
        EXPECT_EQ(db.rows("SELECT * FROM test ORDER BY id"), rows);
        EXPECT_EQ(table_definition(db, "test"), def);
      } else {
        EXPECT_EQ(text, kSaved);
        EXPECT_EQ(table_rows(db), (std::vector<Line>{{0, 1, "Ink", 4}, {1, 2, "Pen", 5}}));
        EXPECT_EQ(table_definition(db, "test"), reference);
      }
      EXPECT_EQ(table_names(db), (std::vector<std::string>{"products", "test"}));
      g_object_unref(items);
      close_program();
    }
  }
}

// pricegrid over the table of the other two editors: the sold flags stay
// unless the user agrees to lose them.
TEST_F(DbProductOthers, PricegridKeepsTheFlagsUnlessTheUserSaysYes) {
  open(pricegrid_program);
  GtkTreeModel *items = load();
  EXPECT_EQ(save(items, GTK_RESPONSE_CANCEL), kCancelled);
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{1, 2, "Pen", 5}, {0, 1, "Ink", 3}}));
  EXPECT_EQ(save(items, GTK_RESPONSE_YES), kSaved);
  EXPECT_EQ(table_columns(schema.db()),
            (std::vector<std::string>{"id int(11)", "product char(50)", "price int(11)"}));
  EXPECT_EQ(table_rows(schema.db(), false),
            (std::vector<Line>{{0, 1, "Ink", 3}, {0, 2, "Pen", 5}}));
  g_object_unref(items);
}

std::vector<Line> sorted_lines(std::vector<Line> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// productgrid's data statements that read part of table test, or another
// table: the save asks before the grid's rows replace all of table test.
TEST_F(DbProductOthers, ProductgridAsksBeforeAPartialGridReplacesTheTable) {
  schema.db().exec("CREATE TABLE other(id INT, product CHAR(50), price INT, flag BOOL)");
  schema.db().exec("INSERT INTO other VALUES (7, 'Ruler', 4, 1)");
  struct Case {
    const char *statement;
    const char *reads;
    std::vector<Line> grid;
  } cases[] = {
      {"SELECT id, product, price, flag FROM test WHERE id = 2",
       "a WHERE condition",
       {{1, 2, "Pen", 5}}},
      {"SELECT id, product, price, flag FROM test ORDER BY id LIMIT 1",
       "LIMIT",
       {{0, 1, "Ink", 3}}},
      {"SELECT id, product, price, flag FROM other", "another table (other)", {{1, 7, "Ruler", 4}}},
      {"SELECT id, product, MAX(price), flag FROM test GROUP BY id, product, flag",
       "GROUP BY",
       {{0, 1, "Ink", 3}, {1, 2, "Pen", 5}}},
      {"SELECT t.id, t.product, t.price, t.flag FROM test t JOIN products p USING (product)",
       "a join",
       {{1, 2, "Pen", 5}, {0, 1, "Ink", 3}}},
  };
  entry1 = g_object_ref_sink(gtk_entry_new());
  entry2 = g_object_ref_sink(gtk_entry_new());
  gtk_entry_set_text(GTK_ENTRY(entry2), EXAMPLE_QUERY_2);
  for (const Case &c : cases) {
    for (gint answer : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_YES}) {
      SCOPED_TRACE(std::string(c.statement) + (answer == GTK_RESPONSE_YES ? ", yes" : ", cancel"));
      Db &db = schema.db();
      db.exec("DROP TABLE IF EXISTS test");
      create_sample_test(db);
      open(productgrid_program);
      gtk_entry_set_text(GTK_ENTRY(entry1), c.statement);
      GtkTreeModel *items = load();
      std::string text = save(items, answer);
      EXPECT_EQ(asked, std::vector<std::string>{"Replace table"});
      ASSERT_EQ(secondaries.size(), 1u);
      EXPECT_EQ(secondaries[0].compare(0, 27 + strlen(c.reads),
                                       std::string("The data statement reads ") + c.reads + ", "),
                0)
          << secondaries[0];
      if (answer == GTK_RESPONSE_CANCEL) {
        EXPECT_EQ(text, kCancelled);
        EXPECT_EQ(table_rows(db), (std::vector<Line>{{1, 2, "Pen", 5}, {0, 1, "Ink", 3}}));
      } else {
        EXPECT_EQ(text, kSaved);
        EXPECT_EQ(table_rows(db), c.grid);
        // Asked once per loaded grid.
        EXPECT_EQ(save(items, GTK_RESPONSE_CANCEL), kSaved);
        EXPECT_TRUE(asked.empty());
        // The grid is now all of table test, and later saves are checked
        // as after a load of all of it: another client's row stays.
        db.exec("INSERT INTO test VALUES (5, 'Late', 1, 0)");
        save(items, GTK_RESPONSE_CANCEL);
        std::vector<Line> expected = c.grid;
        expected.push_back({0, 5, "Late", 1});
        EXPECT_EQ(sorted_lines(table_rows(db)), sorted_lines(expected));
      }
      EXPECT_EQ(db.rows("SELECT * FROM other").size(), 1u);
      g_object_unref(items);
      close_program();
    }
  }
  g_object_unref(entry1);
  g_object_unref(entry2);
  entry1 = entry2 = NULL;
}

namespace {

// Runs `saves` loads and saves of productgrid-lite's grid in a process of
// its own (its console into `out`), each save after another client's
// comment on the table when `rebuild`, so that it is rebuilt and swapped;
// every question is answered `answer`. Returns the child's id.
pid_t start_saver(const ConnParams &params, int n, int saves, bool rebuild, gint answer,
                  const std::string &out, const int go[2]) {
  pid_t pid = fork();
  if (pid != 0)
    return pid;
  close(go[1]);
  if (!freopen(out.c_str(), "w", stdout))
    _exit(2);
  char c;
  if (read(go[0], &c, 1) < 0)
    _exit(3);
  try {
    Db other(params);
    open_program(params, productgrid_lite_program);
    QuestionAnswers answers(answer);
    // Rows that another saver changed too are left to it.
    answers.by_title["Rows changed by both"] = GTK_RESPONSE_CANCEL;
    for (int i = 0; i < saves; i++) {
      if (rebuild)
        other.exec("ALTER TABLE test COMMENT 'saver " + std::to_string(n) + "'");
      GtkTreeModel *items;
      {
        std::ostringstream quiet;
        std::streambuf *was = std::cout.rdbuf(quiet.rdbuf());
        items = create_items_model();
        std::cout.rdbuf(was);
      }
      GtkTreeIter iter;
      if (gtk_tree_model_get_iter_first(items, &iter))
        gtk_list_store_set(GTK_LIST_STORE(items), &iter, COLUMN_ITEM_PRICE, n * 1000 + i, -1);
      save_items(NULL, items);
      g_object_unref(items);
    }
  } catch (...) {
    _exit(4);
  }
  std::cout.flush();
  _exit(0);
}

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

// Several editors saving table test at once: each save ends whole, or is
// refused because another changed the table since its load, never with a
// failure of the swap ("Table 'test' already exists"); the table ends as
// one editor's grid, with no table of the saves left.
TEST_F(DbProductOthers, SavesAtOnceNeverFailOnEachOther) {
  const int kSavers = 4, kSaves = 25;
  const std::string dir = make_temp_dir("pg-savers");
  for (bool rebuild : {false, true}) {
    SCOPED_TRACE(rebuild ? "rebuilt" : "in place");
    std::cout.flush(); // nothing of ours goes into the savers' consoles
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> savers;
    for (int n = 0; n < kSavers; n++)
      savers.push_back(start_saver(schema.params(), n, kSaves, rebuild,
                                   rebuild ? GTK_RESPONSE_YES : GTK_RESPONSE_CANCEL,
                                   dir + "/" + std::to_string(n), go));
    close(go[0]);
    close(go[1]); // all start at once
    int saved = 0, refused = 0, left_to_others = 0;
    const std::string changed = "Not saved: table test changed since the grid was loaded: ";
    for (int n = 0; n < kSavers; n++) {
      int status = -1;
      ASSERT_EQ(waitpid(savers[n], &status, 0), savers[n]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      std::string text = file_text(dir + "/" + std::to_string(n));
      EXPECT_EQ(text.find("ERR"), std::string::npos) << text;
      // Every save ends in one of the two lines.
      size_t at = 0;
      while ((at = text.find("\n#\t ", at)) != std::string::npos) {
        size_t end = text.find('\n', at + 1);
        std::string line = text.substr(at + 4, end - at - 4);
        // In place a save merges with the others' saves, and refuses
        // where both changed the same row.
        if (line == "Records saved" || line.rfind("Records saved; ", 0) == 0)
          saved++;
        else if (line.rfind(changed, 0) == 0)
          refused++;
        else if (line.find("changed by another client too") != std::string::npos)
          left_to_others++;
        else
          ADD_FAILURE() << line;
        at = end;
      }
    }
    EXPECT_EQ(saved + refused + left_to_others, kSavers * kSaves);
    EXPECT_GT(saved, 0);
    if (rebuild) {
      // Saved anyway: every save went through, but where it found a table
      // another's rebuild had made as the program creates it, and merged.
      EXPECT_EQ(refused, 0);
    }
    std::cout << (rebuild ? "rebuilt" : "in place") << ": " << saved << " saved, " << refused
              << " refused\n";
    EXPECT_EQ(table_rows(schema.db()).size(), 2u);
    EXPECT_EQ(table_names(schema.db()), (std::vector<std::string>{"products", "test"}));
  }
  run_command({"rm", "-rf", dir});
}

// A second client holds a lock on the rows the save checks (in place) or
// on the table the rebuild swaps: the save waits at most the session's
// lock-wait bound, ends in "Nothing saved" and keeps the grid; once the
// other client has ended, the same save goes through.
TEST_F(DbProductOthers, ALockedTableIsWaitedForAtMostTheBound) {
  ConnSettings bounded = connection_settings();
  bounded.lock_wait_timeout = 1;
  bounded.innodb_lock_wait_timeout = 1;
  set_connection_settings(bounded);
  for (bool rebuilt : {false, true}) {
    SCOPED_TRACE(rebuilt ? "rebuilt" : "in place");
    Db &db = schema.db();
    db.exec(rebuilt ? "ALTER TABLE test COMMENT 'kept'" : "ALTER TABLE test COMMENT ''");
    open(productgrid_lite_program);
    GtkTreeModel *items = load();
    edit_price(items, "0", "7");
    Db blocker(schema.name());
    blocker.exec("START TRANSACTION");
    blocker.rows(rebuilt ? "SELECT * FROM test" : "SELECT * FROM test FOR UPDATE");
    std::string text = save(items, GTK_RESPONSE_YES, "Rebuild table");
    EXPECT_TRUE(matches(text, sql_report_re("Lock wait timeout exceeded; try restarting "
                                            "transaction",
                                            1205, "HY000") +
                                  re("\n#\t Nothing saved: table test is as it was\n")))
        << text;
    EXPECT_EQ(store_rows(items), (std::vector<Line>{{0, 1, "Ink", 7}, {1, 2, "Pen", 5}}));
    EXPECT_TRUE(has_unsaved_edits());
    blocker.exec("COMMIT");
    EXPECT_EQ(table_rows(db), (std::vector<Line>{{1, 2, "Pen", 5}, {0, 1, "Ink", 3}}));
    EXPECT_EQ(table_names(db), (std::vector<std::string>{"products", "test"}));
    EXPECT_EQ(save(items, GTK_RESPONSE_YES), kSaved);
    EXPECT_EQ(table_rows(db), (std::vector<Line>{{0, 1, "Ink", 7}, {1, 2, "Pen", 5}}));
    g_object_unref(items);
    close_program();
    db.exec("DROP TABLE test");
    create_sample_test(db);
  }
  forget_connection_settings();
}
