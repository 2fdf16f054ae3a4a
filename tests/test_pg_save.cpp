// Saving by table rebuild: the rows, the table's definition, and that no
// failure leaves table test dropped, empty or half-filled.
#include "productgrid.h"
#include "statements.h"
#include "test_pg_support.h"

#include "proxy.h"

#include <cppconn/exception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace gridora_test;
using namespace pg_test;

namespace {

const char kSaved[] = "\n#\t Records saved\n";
const char kNothingSaved[] = "\n#\t Nothing saved: table test is as it was\n";

const std::vector<std::string> kFlagColumns = {"id int(11)", "product char(50)", "price int(11)",
                                               "flag tinyint(1)"};
const std::vector<std::string> kPriceColumns = {"id int(11)", "product char(50)", "price int(11)"};

class DbProductSave : public ProgramTest {
protected:
  // Saves `rows` as the running program's grid, as if a complete load had
  // filled it (the table is loaded first, so that the save compares it
  // with what it holds), every question answered yes; returns the console
  // text.
  std::string save(const std::vector<Line> &rows) {
    {
      CoutCapture quiet;
      g_object_unref(create_items_model());
    }
    GtkTreeModel *store = make_store(rows);
    grid_load_problem.clear();
    std::string text = save_store(store);
    g_object_unref(store);
    return text;
  }
  std::string save_store(GtkTreeModel *store) {
    QuestionAnswers yes;
    CoutCapture out;
    save_items(NULL, store);
    asked = yes.titles;
    return out.take();
  }
  std::vector<std::string> asked; // the questions the last save asked
  // The definition a plain creating statement gives.
  std::string reference_definition(const ProductProgram &p) {
    schema.db().exec(creating_statement(p, "reference"));
    std::string def = table_definition(schema.db(), "reference");
    schema.db().exec("DROP TABLE reference");
    return def;
  }
  std::vector<std::string> tables() { return table_names(schema.db()); }
};

struct SaveCase {
  const char *name;
  const ProductProgram *program;
  std::vector<Line> grid;
  // The table in insertion order, when it differs from the grid.
  std::optional<std::vector<Line>> table = std::nullopt;
};

// Kills the program's connection `id` from another session once the
// server runs a statement of it that begins with `prefix`.
// Kills the connection of `schema` that runs a statement beginning with
// `prefix` (the program's or that of its saves) as soon as one does.
// SHOW PROCESSLIST reads the statements without a temporary table, which
// the server might otherwise build thousands of times while it polls.
std::thread kill_when_running(const std::string &schema, const std::string &prefix,
                              std::atomic<bool> &killed) {
  return std::thread([schema, prefix, &killed] {
    Db admin("");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        for (const Row &r : admin.rows("SHOW PROCESSLIST")) {
          // Id, User, Host, db, Command, Time, State, Info, ...
          if (r.size() < 8 || !r[0] || !r[3] || *r[3] != schema || !r[7] ||
              r[7]->compare(0, prefix.size(), prefix) != 0)
            continue;
          admin.exec("KILL CONNECTION " + *r[0]);
          killed = true;
          return;
        }
      } catch (sql::SQLException &) {
        // A look that failed is taken again; the deadline still holds.
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

std::vector<Line> many_rows(int n) {
  std::vector<Line> rows;
  for (int i = 0; i < n; i++)
    rows.emplace_back(i % 2, i, "row " + std::to_string(i), i * 3);
  return rows;
}

} // namespace

TEST_F(DbProductSave, Cases) {
  const std::string long_text(50, 'x');
  const SaveCase cases[] = {
      {"sample rows", &productgrid_lite_program, {{0, 1, "Ink", 3}, {1, 2, "Pen", 5}}},
      {"productgrid", &productgrid_program, {{1, 2, "Pen", 5}, {0, 1, "Ink", 3}}},
      {"pricegrid writes no flag",
       &pricegrid_program,
       {{0, 1, "Ink", 3}, {1, 2, "Pen", 5}},
       std::vector<Line>{{0, 1, "Ink", 3}, {0, 2, "Pen", 5}}},
      {"quotes, backslashes, letters",
       &productgrid_lite_program,
       {{0, 1, "O'Neil", 1},
        {0, 2, "back\\slash", 2},
        {0, 3, "\\'; DROP TABLE products; --", 3},
        {0, 4, "Crème brûlée Ærø", 4},
        {0, 5, "%_\"", 5},
        {0, 6, long_text, 6},
        {0, 7, "", 7}}},
      {"pricegrid quote", &pricegrid_program, {{0, 1, "O'Neil", -1}}},
      {"equal numbers", &productgrid_lite_program, {{0, 3, "a", 1}, {1, 3, "b", 2}}},
      {"empty grid", &productgrid_lite_program, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    open(*c.program);
    EXPECT_EQ(save(c.grid), kSaved);
    bool flag = c.program->has_flag;
    EXPECT_EQ(table_rows(schema.db(), flag), c.table.value_or(c.grid));
    EXPECT_EQ(table_columns(schema.db()), flag ? kFlagColumns : kPriceColumns);
    EXPECT_EQ(table_definition(schema.db(), "test"), reference_definition(*c.program));
    EXPECT_EQ(tables(), (std::vector<std::string>{"products", "test"}));
    EXPECT_EQ(table_rows(schema.db(), false).size(), c.grid.size());
    close_program();
  }
  // The lookup table is never written.
  EXPECT_EQ(schema.db().rows("SELECT product FROM products").size(), 3u);
}

TEST_F(DbProductSave, ReplacesAnyOtherLayoutOrNoTable) {
  schema.db().exec("DROP TABLE test");
  schema.db().exec("CREATE TABLE test(no INT PRIMARY KEY, products CHAR(9), price INT, flag BOOL, "
                   "extra TEXT, UNIQUE KEY (products))");
  schema.db().exec("INSERT INTO test VALUES (1, 'Pen', 5, 1, 'x'), (9, 'Old', 1, 0, 'y')");
  open(productgrid_lite_program);
  EXPECT_EQ(save({{0, 1, "Ink", 3}, {0, 1, "Ink", 3}}), kSaved);
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{0, 1, "Ink", 3}, {0, 1, "Ink", 3}}));
  EXPECT_EQ(table_definition(schema.db(), "test"), reference_definition(productgrid_lite_program));

  schema.db().exec("DROP TABLE test");
  EXPECT_EQ(save({{1, 4, "Pad", 2}}), kSaved);
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{1, 4, "Pad", 2}}));
  EXPECT_EQ(tables(), (std::vector<std::string>{"products", "test"}));
}

TEST_F(DbProductSave, SortedGridInShownOrderThenReloadedById) {
  open(productgrid_lite_program);
  GtkTreeModel *store = make_store({{0, 1, "Ink", 3}, {1, 2, "Pen", 5}, {0, 3, "Pad", 1}});
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), COLUMN_ITEM_PRICE,
                                       GTK_SORT_ASCENDING);
  grid_load_problem.clear();
  EXPECT_EQ(save_store(store), kSaved);
  g_object_unref(store);
  EXPECT_EQ(table_rows(schema.db()),
            (std::vector<Line>{{0, 3, "Pad", 1}, {0, 1, "Ink", 3}, {1, 2, "Pen", 5}}));
  CoutCapture quiet;
  GtkTreeModel *items = create_items_model();
  EXPECT_EQ(store_rows(items),
            (std::vector<Line>{{0, 1, "Ink", 3}, {1, 2, "Pen", 5}, {0, 3, "Pad", 1}}));
  g_object_unref(items);
}

TEST_F(DbProductSave, TwiceGivesTheSameTable) {
  open(productgrid_lite_program);
  CoutCapture quiet;
  GtkTreeModel *items = create_items_model();
  EXPECT_EQ(save_store(items), kSaved);
  auto rows = table_rows(schema.db());
  auto def = table_definition(schema.db(), "test");
  EXPECT_EQ(save_store(items), kSaved);
  EXPECT_EQ(table_rows(schema.db()), rows);
  EXPECT_EQ(table_definition(schema.db(), "test"), def);
  EXPECT_EQ(rows, (std::vector<Line>{{0, 1, "Ink", 3}, {1, 2, "Pen", 5}}));
  g_object_unref(items);
}

TEST_F(DbProductSave, TextsReadBackAfterARestart) {
  const std::vector<Line> grid = {
      {0, 1, "O'Neil", 1}, {1, 2, "C:\\dir\\", 2}, {0, 3, "Crème brûlée", 3}, {0, 4, "Ærø ñ ß", 4}};
  open(productgrid_lite_program);
  EXPECT_EQ(save(grid), kSaved);
  close_program();
  open(productgrid_lite_program);
  CoutCapture quiet;
  GtkTreeModel *items = create_items_model();
  EXPECT_EQ(store_rows(items), grid);
  g_object_unref(items);
}

TEST_F(DbProductSave, FailingInsertLeavesTheTable) {
  auto rows = table_rows(schema.db());
  auto def = table_definition(schema.db(), "test");
  open(productgrid_lite_program);
  // The second row is longer than the column: the server refuses it.
  std::string text = save({{0, 1, "Ink", 3}, {0, 2, std::string(51, 'y'), 4}, {0, 3, "Pad", 5}});
  EXPECT_TRUE(
      matches(text, sql_report_re("Data too long for column 'product' at row 1", 1406, "22001") +
                        re("\n#\t The save failed at grid row 2\n") + re(kNothingSaved)))
      << text;
  EXPECT_EQ(table_rows(schema.db()), rows);
  EXPECT_EQ(table_definition(schema.db(), "test"), def);
  EXPECT_EQ(tables(), (std::vector<std::string>{"products", "test"}));
  // The program goes on: the next save works.
  EXPECT_EQ(save({{0, 5, "Pad", 1}}), kSaved);
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{0, 5, "Pad", 1}}));
}

TEST_F(DbProductSave, KilledConnectionLeavesTheTable) {
  // A table the program would not create so (a comment) is rebuilt.
  schema.db().exec("ALTER TABLE test COMMENT 'kept'");
  auto rows = table_rows(schema.db());
  auto def = table_definition(schema.db(), "test");
  struct Phase {
    const char *statement; // the statement during which the connection dies
    bool block_swap;       // another session keeps the swap waiting
  };
  for (const Phase &phase :
       {Phase{"INSERT INTO " SAVE_NAME_PREFIX, false}, Phase{"RENAME TABLE", true}}) {
    SCOPED_TRACE(phase.statement);
    open(productgrid_lite_program);
    std::unique_ptr<Db> blocker;
    if (phase.block_swap) {
      blocker.reset(new Db(schema.name()));
      blocker->exec("START TRANSACTION");
      blocker->rows("SELECT * FROM test");
    }
    std::atomic<bool> killed{false};
    std::thread killer = kill_when_running(schema.name(), phase.statement, killed);
    std::string text = save(many_rows(phase.block_swap ? 10 : 20000));
    killer.join();
    if (blocker)
      blocker->exec("COMMIT");
    EXPECT_TRUE(killed);
    // Killed while the swap waited, the swap never ran: the server says so.
    const std::string outcome =
        phase.block_swap ? "\n#\t Save not confirmed: the answer was lost, and table test is as "
                           "it was\n"
                         : kNothingSaved;
    EXPECT_TRUE(matches(text, re("\n# ERR: SQLException in ../hw.cpp((function n/a)) on line ") +
                                  "[0-9]+\n\n# ERR: .+ \\(MySQL error code: 20[0-9][0-9], "
                                  "SQLState: [0-9A-Z]{5} \\)\nnot ok 1 - examples/connect\\.php\n" +
                                  re(outcome)))
        << text;
    EXPECT_EQ(table_rows(schema.db()), rows);
    EXPECT_EQ(table_definition(schema.db(), "test"), def);
    // The save opened its connection again and removed its tables.
    EXPECT_EQ(tables(), (std::vector<std::string>{"products", "test"}));
    EXPECT_FALSE(session.lost);
    close_program();
  }
  // A new start saves again and removes what the broken saves left.
  open(productgrid_lite_program);
  EXPECT_EQ(save({{1, 8, "Pen", 9}}), kSaved);
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{1, 8, "Pen", 9}}));
  EXPECT_EQ(tables(), (std::vector<std::string>{"products", "test"}));
}

// A grid whose load failed, stopped part-way or never ran does not stand
// for table test: the save refuses with one line and leaves the table as it
// was; after a complete load the same program saves again.
TEST_F(DbProductSave, RefusesAGridThatDoesNotHoldTheTable) {
  struct Refusal {
    const char *name;
    const ProductProgram *program;
    const char *setup;     // run first by the test's own client
    const char *statement; // productgrid's data statement
    std::string line;
    const char *repair;
  };
  const std::string failed = "\n#\t Not saved: the grid does not hold the rows of table test "
                             "because its load failed\n";
  const Refusal cases[] = {
      {"productgrid-lite over pricegrid's layout", &productgrid_lite_program,
       "ALTER TABLE test DROP COLUMN flag", "", failed,
       "ALTER TABLE test ADD COLUMN flag BOOL NOT NULL DEFAULT 1"},
      {"a data statement the server refuses", &productgrid_program, "DO 0",
       "SELECT id, product, price, flag FROM missing", failed, "DO 0"},
      {"a load that stops at its first row", &productgrid_program, "DO 0",
       "SELECT id, product, price FROM test ORDER BY id ASC",
       "\n#\t Not saved: the grid holds only 0 of the 2 rows of table test because its load "
       "stopped part-way\n",
       "DO 0"},
  };
  entry1 = g_object_ref_sink(gtk_entry_new());
  entry2 = g_object_ref_sink(gtk_entry_new());
  gtk_entry_set_text(GTK_ENTRY(entry2), EXAMPLE_QUERY_2);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    schema.db().exec(c.setup);
    auto rows = schema.db().rows("SELECT * FROM test ORDER BY id");
    auto def = table_definition(schema.db(), "test");
    open(*c.program);
    gtk_entry_set_text(GTK_ENTRY(entry1), c.statement);
    GtkTreeModel *items;
    {
      CoutCapture quiet;
      items = create_items_model();
    }
    EXPECT_EQ(save_store(items), c.line);
    EXPECT_EQ(schema.db().rows("SELECT * FROM test ORDER BY id"), rows);
    EXPECT_EQ(table_definition(schema.db(), "test"), def);
    EXPECT_EQ(tables(), (std::vector<std::string>{"products", "test"}));
    g_object_unref(items);

    schema.db().exec(c.repair);
    rows = schema.db().rows("SELECT * FROM test ORDER BY id");
    gtk_entry_set_text(GTK_ENTRY(entry1), EXAMPLE_QUERY_1);
    {
      CoutCapture quiet;
      items = create_items_model();
    }
    EXPECT_EQ(save_store(items), kSaved);
    EXPECT_EQ(schema.db().rows("SELECT * FROM test ORDER BY id"), rows);
    g_object_unref(items);
    close_program();
  }
  g_object_unref(entry1);
  g_object_unref(entry2);
  entry1 = entry2 = NULL;
}

// Through a proxy that lets a statement of the save reach the server and
// then cuts the connection before the answer. Lost during the filling, the
// save did nothing; lost after the swap, the save went through and the
// program finds that out over a new connection. Either way it says what
// table test holds and leaves none of its own tables behind; when the
// server cannot be reached at once it says that it cannot tell, and the
// next save cleans up and saves.
TEST_F(DbProductSave, ALostAnswerIsCheckedWithTheServer) {
  const std::vector<Line> grid = {{1, 7, "Cup", 2}, {0, 8, "Mug", 4}};
  struct Case {
    const char *cut;
    bool then_down;
    std::string outcome;
    bool saved;
    // A table as the program creates it is rewritten in place, one with a
    // comment is rebuilt.
    bool in_place;
  } cases[] = {
      {"INSERT INTO " SAVE_NAME_PREFIX, false, kNothingSaved, false, false},
      {"INSERT INTO " SAVE_NAME_PREFIX, true, kNothingSaved, false, false},
      {"RENAME TABLE", false,
       "\n#\t Save not confirmed: the answer was lost, but table test holds the saved rows\n", true,
       false},
      {"RENAME TABLE", true,
       "\n#\t Save not confirmed: the server cannot be reached to see what table test holds\n",
       true, false},
      {"INSERT INTO test(", false, kNothingSaved, false, true},
      {"INSERT INTO test(", true, kNothingSaved, false, true},
      {"COMMIT", false,
       "\n#\t Save not confirmed: the answer was lost, but table test holds the saved rows\n", true,
       true},
      {"COMMIT", true,
       "\n#\t Save not confirmed: the server cannot be reached to see what table test holds\n",
       true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cut) + (c.then_down ? ", server gone" : ""));
    schema.db().exec("DROP TABLE IF EXISTS test");
    schema.db().exec(std::string("CREATE TABLE test(id INT, product CHAR(50), price INT, flag "
                                 "BOOL)") +
                     (c.in_place ? "" : " COMMENT 'kept'"));
    schema.db().exec("INSERT INTO test VALUES (2, 'Pen', 5, 1), (1, 'Ink', 3, 0)");
    auto before = table_rows(schema.db());
    Proxy proxy;
    ConnParams p = schema.params();
    p.url = proxy.url();
    open_session(session, p);
    program = &productgrid_lite_program;
    proxy.cut_reply_after(c.cut, c.then_down);
    std::string text = save(grid);
    EXPECT_EQ(proxy.replies_cut(), 1);
    std::string report = sql_report_re("Lost connection to server during query", 2013, "HY000");
    if (c.then_down)
      report += "\n# ERR: SQLException in \\.\\./session\\.cpp.*\n\n# ERR: .*\nnot ok 1 - "
                "examples/connect\\.php\n";
    EXPECT_TRUE(matches(text, report + re(c.outcome))) << text;
    // The server runs the rest of a text whose answer was cut: once the
    // program could not ask it, what table test holds is known when the
    // server has ended the cut connections.
    if (c.then_down) {
      const int keep = schema.db().connection_id();
      EXPECT_TRUE(wait_until([&] { return connections_on(schema.name(), keep) == 0; }, 20.0));
    }
    EXPECT_EQ(table_rows(schema.db()), c.saved ? grid : before);
    if (c.then_down) {
      proxy.set_down(false);
      EXPECT_EQ(save(grid), kSaved);
      EXPECT_EQ(table_rows(schema.db()), grid);
    }
    EXPECT_EQ(tables(), (std::vector<std::string>{"products", "test"}));
    close_program();
  }
}

namespace {

struct RoundTrip {
  const char *name;
  const char *table;
  const char *rows;
};

// Tables that an unedited save must give back byte for byte: NULLs in every
// column, a character above U+FFFF, letters beyond ASCII, a flag of 2, the
// limits of INT; bytes that are not UTF-8 in a binary product column; and a
// product column in latin1.
const RoundTrip kRoundTrips[] = {
    {"utf8mb4", "(id INT, product CHAR(50), price INT%s)",
     "(1, 'Pen \xF0\x9F\x98\x80', 5%s), (2, NULL, NULL%s), (3, 'Caf\xC3\xA9', 3%s), "
     "(4, '\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC', -2147483648%s), "
     "(NULL, 'O\\'Neil \\\\', 2147483647%s), (6, '', 0%s), (7, 'x', 7%s)"},
    {"binary product", "(id INT, product CHAR(50) CHARACTER SET binary, price INT%s)",
     "(1, X'FF50FE', 1%s), (2, X'C3', 2%s), (3, 'Pen', NULL%s), (4, NULL, 4%s), "
     "(5, X'F09F9880', 5%s), (6, X'00', 6%s), (7, '', 7%s)"},
    {"latin1 product", "(id INT, product CHAR(50) CHARACTER SET latin1, price INT%s)",
     "(1, 'Caf\xC3\xA9', 1%s), (2, NULL, 2%s), (3, '\xC3\x86r\xC3\xB8', 3%s), (4, 'x', 4%s), "
     "(5, 'y', 5%s), (6, 'z', 6%s), (7, '', 7%s)"},
};

// `format` with each %s replaced by the next of `values`.
std::string fill(const char *format, const std::vector<std::string> &values) {
  std::string s = format;
  for (const auto &v : values) {
    size_t at = s.find("%s");
    if (at == std::string::npos)
      break;
    s.replace(at, 2, v);
  }
  return s;
}

// The rows' flag values (1, NULL, 0, 2, 1, 0, NULL), or none for pricegrid.
std::vector<std::string> flags(bool with_flag) {
  if (!with_flag)
    return std::vector<std::string>(8, "");
  return {", 1", ", NULL", ", 0", ", 2", ", 1", ", 0", ", NULL", ""};
}

} // namespace

TEST_F(DbProductSave, UneditedSaveWritesBackEveryByte) {
  for (const ProductProgram *p : {&productgrid_lite_program, &pricegrid_program}) {
    for (const RoundTrip &t : kRoundTrips) {
      SCOPED_TRACE(std::string(p == &pricegrid_program ? "pricegrid " : "lite ") + t.name);
      bool flag = p->has_flag;
      schema.db().exec("DROP TABLE IF EXISTS test");
      schema.db().exec("CREATE TABLE test" + fill(t.table, {flag ? ", flag BOOL" : ""}));
      schema.db().exec("INSERT INTO test VALUES " + fill(t.rows, flags(flag)));
      auto before = hex_rows(schema.db(), flag);
      auto def = table_definition(schema.db(), "test");
      ASSERT_EQ(before.size(), 7u);
      open(*p);
      GtkTreeModel *items;
      {
        CoutCapture quiet;
        items = create_items_model();
      }
      EXPECT_EQ(save_store(items), kSaved);
      EXPECT_EQ(hex_rows(schema.db(), flag), before);
      EXPECT_EQ(table_definition(schema.db(), "test"), def);
      // A second save of the same grid gives the same bytes again.
      EXPECT_EQ(save_store(items), kSaved);
      EXPECT_EQ(hex_rows(schema.db(), flag), before);
      g_object_unref(items);
      close_program();
    }
  }
}

// A cell the user edits writes what was typed, a NULL one too; a cell left
// as it showed keeps its value as read.
TEST_F(DbProductSave, EditedCellsWriteWhatWasTyped) {
  schema.db().exec("DELETE FROM test");
  schema.db().exec("INSERT INTO test VALUES (1, 'Pen \xF0\x9F\x98\x80', 5, 1), "
                   "(2, NULL, NULL, NULL), (3, 'Caf\xC3\xA9', 3, 2)");
  open(productgrid_lite_program);
  GtkTreeModel *items;
  {
    CoutCapture quiet;
    items = create_items_model();
  }
  GtkCellRenderer *cell = GTK_CELL_RENDERER(g_object_ref_sink(gtk_cell_renderer_text_new()));
  auto edit = [&](gint column, const char *path, const char *text) {
    g_object_set_data(G_OBJECT(cell), "column", GINT_TO_POINTER(column));
    cell_edited(GTK_CELL_RENDERER_TEXT(cell), path, text, items);
  };
  GtkCellRenderer *toggle = GTK_CELL_RENDERER(g_object_ref_sink(gtk_cell_renderer_toggle_new()));
  edit(COLUMN_ITEM_PRODUCT, "1", "Pad");
  edit(COLUMN_ITEM_PRICE, "1", "NULL"); // as the cell shows it: no edit
  edit(COLUMN_ITEM_NUMBER, "1", "2");
  fixed_toggled(GTK_CELL_RENDERER_TOGGLE(toggle), "1", items);
  edit(COLUMN_ITEM_PRODUCT, "0", "Pen");
  edit(COLUMN_ITEM_PRICE, "2", "4");
  EXPECT_EQ(save_store(items), kSaved);
  EXPECT_EQ(hex_rows(schema.db(), true), (std::vector<Row>{{"1", "50656E", "5", "1"},
                                                           {"2", "506164", std::nullopt, "1"},
                                                           {"3", "436166C3A9", "4", "2"}}));
  edit(COLUMN_ITEM_PRICE, "1", "42");
  fixed_toggled(GTK_CELL_RENDERER_TOGGLE(toggle), "2", items);
  EXPECT_EQ(save_store(items), kSaved);
  EXPECT_EQ(hex_rows(schema.db(), true), (std::vector<Row>{{"1", "50656E", "5", "1"},
                                                           {"2", "506164", "2A", "1"},
                                                           {"3", "436166C3A9", "4", "0"}}));
  g_object_unref(cell);
  g_object_unref(toggle);
  g_object_unref(items);
}

// The rebuild's own tables cannot take the place of a user's: tables of
// other names, the old fixed names among them, stay; tables that a broken
// save left are removed by the next save; those of a save that is still
// running (its session holds the save's lock) stay until it has ended.
TEST_F(DbProductSave, TemporaryTablesAreTheSavesOwn) {
  Db &db = schema.db();
  const std::vector<std::string> users = {"test_gridora_save_new", "test_gridora_save_old",
                                          "test_gridora_save_x_new", "test_gridora_save_1_new2"};
  for (const auto &t : users) {
    db.exec("CREATE TABLE " + t + "(a INT)");
    db.exec("INSERT INTO " + t + " VALUES (7)");
  }
  // A broken save's tables, and a running save of another session.
  db.exec("CREATE TABLE test_gridora_save_4000000000_new(id INT)");
  db.exec("CREATE TABLE test_gridora_save_4000000000_old(id INT)");
  Db running(schema.name());
  std::string id = std::to_string(running.connection_id());
  EXPECT_EQ(running.scalar("SELECT GET_LOCK('gridora_save_" + id + "', 0)"), "1");
  running.exec("CREATE TABLE test_gridora_save_" + id + "_new(id INT)");

  open(productgrid_lite_program);
  EXPECT_EQ(save({{0, 1, "Ink", 3}}), kSaved);
  std::vector<std::string> expected = {"products", "test"};
  expected.insert(expected.end(), users.begin(), users.end());
  expected.push_back("test_gridora_save_" + id + "_new");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tables(), expected);
  for (const auto &t : users)
    EXPECT_EQ(db.scalar("SELECT a FROM " + t), "7") << t;

  // The other save has ended: the next save removes what it left.
  running.exec("DO RELEASE_LOCK('gridora_save_" + id + "')");
  EXPECT_EQ(save({{1, 2, "Pen", 5}}), kSaved);
  expected.erase(std::find(expected.begin(), expected.end(), "test_gridora_save_" + id + "_new"));
  EXPECT_EQ(tables(), expected);
  EXPECT_EQ(table_rows(db), (std::vector<Line>{{1, 2, "Pen", 5}}));
}

// The privileges a rebuild needs: SELECT, INSERT, CREATE, DROP and, for the
// swap by RENAME TABLE, ALTER. Without ALTER the server refuses the swap:
// the save says so and leaves table test and no table of its own behind. A
// table as the program creates it is rewritten in place, with SELECT,
// INSERT and DELETE.
TEST_F(DbProductSave, ThePrivilegesASaveNeeds) {
  const std::string user = "gt_save_" + std::to_string(schema.db().connection_id());
  const std::string account = "'" + user + "'@'%'", on = " ON `" + schema.name() + "`.* TO ";
  Db admin("");
  admin.exec("CREATE USER " + account + " IDENTIFIED BY 'pw-" + user + "'");
  admin.exec("GRANT SELECT, INSERT, CREATE, DROP" + on + account);
  ConnParams p = schema.params();
  p.user = user;
  p.pass = "pw-" + user;
  // A table the program would not create so (a comment) is rebuilt.
  schema.db().exec("ALTER TABLE test COMMENT 'kept'");
  auto rows = table_rows(schema.db());
  for (bool alter : {false, true}) {
    SCOPED_TRACE(alter ? "with ALTER" : "without ALTER");
    if (alter)
      admin.exec("GRANT ALTER" + on + account);
    open_session(session, p);
    program = &productgrid_lite_program;
    GtkTreeModel *items;
    {
      CoutCapture quiet;
      items = create_items_model();
    }
    std::string text = save_store(items);
    g_object_unref(items);
    if (alter) {
      EXPECT_EQ(text, kSaved);
      EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{0, 1, "Ink", 3}, {1, 2, "Pen", 5}}));
    } else {
      EXPECT_TRUE(
          matches(text, sql_report_re("ALTER command denied to user '" + user +
                                          "'@'127.0.0.1' for table `" + schema.name() + "`.`test`",
                                      1142, "42000") +
                            re(kNothingSaved)))
          << text;
      EXPECT_EQ(table_rows(schema.db()), rows);
    }
    EXPECT_EQ(tables(), (std::vector<std::string>{"products", "test"}));
    close_program();
  }
  admin.exec("REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + account);
  admin.exec("GRANT SELECT, INSERT, DELETE" + on + account);
  schema.db().exec("ALTER TABLE test COMMENT ''");
  open_session(session, p);
  program = &productgrid_lite_program;
  EXPECT_EQ(save({{1, 3, "Pad", 4}}), kSaved);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{1, 3, "Pad", 4}}));
  admin.exec("DROP USER " + account);
}

// On a server whose sql_mode is empty: the session is strict all the same,
// so an over-long product text is refused, not cut, and table test stays.
TEST_F(DbProductSave, ANonStrictServerRefusesAnOverLongText) {
  PrivateServer server({"--sql-mode="});
  ASSERT_TRUE(server.started());
  auto own = server.create_schema("pg");
  EXPECT_EQ(own->scalar("SELECT @@GLOBAL.sql_mode"), "");
  own->exec("CREATE TABLE test(id INT, product CHAR(50), price INT)");
  own->exec("INSERT INTO test VALUES (1, 'Ink', 3)");
  for (const ProductProgram *p : {&pricegrid_program, &productgrid_lite_program}) {
    open_session(session, server.params("pg"));
    program = p;
    std::string text = save({{0, 1, "Ink", 3}, {0, 2, std::string(51, 'y'), 4}});
    EXPECT_TRUE(
        matches(text, sql_report_re("Data too long for column 'product' at row 1", 1406, "22001") +
                          re("\n#\t The save failed at grid row 2\n") + re(kNothingSaved)))
        << text;
    EXPECT_EQ(own->rows("SELECT id, product, price FROM test"),
              (std::vector<Row>{{"1", "Ink", "3"}}));
    EXPECT_EQ(own->rows("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'pg'"),
              (std::vector<Row>{{"1"}}));
    close_program();
  }
}

TEST_F(DbProductSave, ManyRowsWithQuotesBackslashesAndLettersBeyondAsciiReadBack) {
  static const char *const words[] = {"O'Neil", "C:\\dir\\",    "Crème brûlée",
                                      "日本 €", "it''s \\' ok", "Ærø ñ ß"};
  std::vector<Line> grid;
  for (int i = 0; i < 2500; i++)
    grid.emplace_back(i % 2, i, std::string(words[i % 6]) + " " + std::to_string(i), i * 7);
  open(productgrid_lite_program);
  EXPECT_EQ(save(grid), kSaved);
  EXPECT_EQ(table_rows(schema.db()), grid);
  EXPECT_EQ(tables(), (std::vector<std::string>{"products", "test"}));
}

TEST_F(DbProductSave, AnInsertRefusedInTheSecondBatchNamesItsRowAndLeavesTheTable) {
  auto rows = table_rows(schema.db());
  auto def = table_definition(schema.db(), "test");
  open(productgrid_lite_program);
  std::vector<Line> grid = many_rows(2000);
  std::get<2>(grid[1499]) = std::string(51, 'y');
  std::string text = save(grid);
  EXPECT_TRUE(
      matches(text, sql_report_re("Data too long for column 'product' at row 1", 1406, "22001") +
                        re("\n#\t The save failed at grid row 1500\n") + re(kNothingSaved)))
      << text;
  EXPECT_EQ(table_rows(schema.db()), rows);
  EXPECT_EQ(table_definition(schema.db(), "test"), def);
  EXPECT_EQ(tables(), (std::vector<std::string>{"products", "test"}));
}

// On servers whose max_allowed_packet is 16 KiB, 64 KiB and 1 MiB, a grid
// several times the limit saves in batches that stay within it, by rebuild
// and in place, and twice in a row gives the same table.
TEST_F(DbProductSave, BatchesStayWithinTheServersPacketLimit) {
  for (const char *limit : {"16K", "64K", "1M"}) {
    PrivateServer server({std::string("--max-allowed-packet=") + limit});
    ASSERT_TRUE(server.started());
    auto own = server.create_schema("pg");
    own->exec("CREATE TABLE products(product CHAR(50))");
    own->exec("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)");
    // Rows of 50 letters of two bytes: about 130 bytes an INSERT.
    std::vector<Line> grid;
    for (int i = 0; i < 3000; i++) {
      std::string product = std::to_string(i) + " ";
      while (g_utf8_strlen(product.c_str(), -1) < 50)
        product += "\xC3\xA9";
      grid.emplace_back(i % 2, i, product, i * 7);
    }
    for (const ProductProgram *p : {&productgrid_lite_program, &pricegrid_program}) {
      SCOPED_TRACE(std::string(limit) + (p->has_flag ? " with the flag" : " without"));
      open_session(session, server.params("pg"));
      program = p;
      const bool with_flag = p->has_flag;
      for (int round = 0; round < 2; round++) {
        std::string text = save(grid);
        EXPECT_EQ(text.substr(text.size() < 18 ? 0 : text.size() - 18), kSaved) << text;
        std::vector<Line> want = grid;
        if (!with_flag)
          for (Line &l : want)
            std::get<0>(l) = 0;
        EXPECT_EQ(table_rows(*own, with_flag), want);
      }
      close_program();
    }
  }
}

// A server at a small packet limit (4 KiB, its network buffer smaller, so
// that the limit is the one it keeps), a table whose product column takes
// long names: a grid row whose INSERT is
// longer than the server takes is refused before anything is written,
// naming the row, the limit and the setting; the rows around it fit.
TEST_F(DbProductSave, ARowLongerThanTheServersPacketLimitIsRefused) {
  PrivateServer server({"--max-allowed-packet=4K", "--net-buffer-length=1K"});
  ASSERT_TRUE(server.started());
  auto own = server.create_schema("pg");
  EXPECT_EQ(own->scalar("SELECT @@GLOBAL.max_allowed_packet"), "4096");
  own->exec("CREATE TABLE products(product VARCHAR(6000))");
  own->exec("CREATE TABLE test(id INT, product VARCHAR(6000), price INT, flag BOOL)");
  own->exec("INSERT INTO test VALUES (1, 'Ink', 3, 0)");
  for (const ProductProgram *p : {&productgrid_lite_program, &pricegrid_program}) {
    SCOPED_TRACE(p->has_flag ? "with the flag" : "without");
    open_session(session, server.params("pg"));
    program = p;
    const std::vector<Line> was = table_rows(*own);
    std::vector<Line> grid = {
        {0, 1, std::string(4000, 'a'), 3}, {0, 2, std::string(4100, 'b'), 4}, {0, 3, "Pen", 5}};
    std::string text = save(grid);
    EXPECT_TRUE(matches(text, re("\n#\t Not saved: grid row 2 makes an INSERT of ") +
                                  "4,1[0-9]{2}" +
                                  re(" bytes, longer than the server takes (4,096 bytes): "
                                     "max_allowed_packet = 4,096 holds an INSERT of at most "
                                     "4,094 bytes; raise max_allowed_packet on the server to "
                                     "save it\n") +
                                  "$"))
        << text;
    EXPECT_EQ(table_rows(*own), was);
    EXPECT_EQ(own->rows("SHOW TABLES").size(), 2u);
    // The table is rebuilt with a product column of 50 characters: rows
    // that fit it save at this limit.
    grid = {{0, 1, "Ink", 3}, {0, 3, std::string(50, 'c'), 5}};
    text = save(grid);
    EXPECT_EQ(text.substr(text.size() < 18 ? 0 : text.size() - 18), kSaved) << text;
    EXPECT_EQ(table_rows(*own, p->has_flag).size(), 2u);
    close_program();
  }
}
