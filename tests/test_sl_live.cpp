// shoplist-live: the live loader and the write-through handlers against a
// real table, and the real program.
#include "db/connection.h"
#include "db/session.h"
#include "clipboard.h"
#include "desktop.h"
#include "fixture.h"
#include "shoplist.h"
#include "proxy.h"
#include "statements.h"
#include "test_sl_support.h"

#include <cppconn/connection.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace gridora_test;
using namespace sl_test;

namespace {

const std::string kLiveReport =
    report_line_re("SQLException", "live.cpp") + sql_error_re(".*") + re(kNotOk);

std::string inserted(int id) {
  return insert_statement(id, "Description here", 50) + "#\t New row created!\n";
}

// The write-through handlers over table test of a schema of the test's own,
// through the program-wide connection.
class Live : public testing::Test {
protected:
  void SetUp() override {
    open_session(session, schema.params());
    schema.db().exec(SL_CREATE_TABLE);
    for (int column : {COLUMN_ITEM_NUMBER, COLUMN_ITEM_PRODUCT}) {
      renderers[column] = gtk_cell_renderer_text_new();
      g_object_ref_sink(renderers[column]);
      g_object_set_data(G_OBJECT(renderers[column]), "column", GINT_TO_POINTER(column));
    }
  }
  void TearDown() override {
    unload();
    for (GtkCellRenderer *r : renderers)
      if (r)
        g_object_unref(r);
    reset_shoplist_state();
  }
  void unload() {
    if (view)
      g_object_unref(view);
    if (model)
      g_object_unref(model);
    view = NULL;
    model = NULL;
    clear_items();
  }
  std::string load() {
    unload();
    CoutCapture out;
    model = create_items_model();
    view = gtk_tree_view_new_with_model(model);
    g_object_ref_sink(view);
    return out.take();
  }
  std::string add() {
    CoutCapture out;
    add_item(NULL, model);
    return out.take();
  }
  // Removes the row at `row`, or with no selection when `row` is negative.
  std::string remove(int row) {
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    gtk_tree_selection_unselect_all(sel);
    if (row >= 0) {
      GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
      gtk_tree_selection_select_path(sel, path);
      gtk_tree_path_free(path);
    }
    CoutCapture out;
    remove_item(NULL, view);
    return out.take();
  }
  std::string edit(int column, int row, const char *text) {
    CoutCapture out;
    cell_edited(GTK_CELL_RENDERER_TEXT(renderers[column]), std::to_string(row).c_str(), text,
                model);
    return out.take();
  }
  // Grid, row array and table hold the same rows.
  void expect_in_step(const std::vector<Entry> &grid) {
    EXPECT_EQ(store_rows(model), grid);
    EXPECT_EQ(article_rows(), grid);
    EXPECT_EQ(sorted(table_rows(schema.db())), sorted(grid));
  }
  ScratchSchema schema;
  GtkCellRenderer *renderers[NUM_ITEM_COLUMNS] = {NULL, NULL, NULL};
  GtkTreeModel *model = NULL;
  GtkWidget *view = NULL;
};

using DbLive = Live;

const Entry kNew(int id) {
  return Entry(id, "Description here", 50);
}

} // namespace

TEST_F(DbLive, EmptyTableAddAndRemove) {
  EXPECT_EQ(load(), std::string(kHeader) + kRunning);
  EXPECT_EQ(counter, 0);
  expect_in_step({});

  EXPECT_EQ(add(), "INSERT INTO test(id, produs, yummy) VALUES (0, 'Description here' ,50)"
                   "#\t New row created!\n");
  expect_in_step({kNew(0)});
  EXPECT_EQ(add(), inserted(1));
  expect_in_step({kNew(0), kNew(1)});
  EXPECT_EQ(counter, 2);

  EXPECT_EQ(remove(-1), "");
  EXPECT_EQ(counter, 2);
  expect_in_step({kNew(0), kNew(1)});

  EXPECT_EQ(remove(1), "DELETE FROM test WHERE id=1#\t Row was deleted!\n");
  EXPECT_EQ(counter, 1);
  expect_in_step({kNew(0)});
  EXPECT_EQ(add(), inserted(1));
  expect_in_step({kNew(0), kNew(1)});

  // Removing a row other than the last: the counter's id is in use, so the
  // new row takes the next free one.
  EXPECT_EQ(remove(0), "DELETE FROM test WHERE id=0#\t Row was deleted!\n");
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(add(), inserted(2));
  expect_in_step({kNew(1), kNew(2)});
  EXPECT_EQ(remove(1), "DELETE FROM test WHERE id=2#\t Row was deleted!\n");
  EXPECT_EQ(remove(0), "DELETE FROM test WHERE id=1#\t Row was deleted!\n");
  expect_in_step({});
  EXPECT_EQ(counter, 0);
}

TEST_F(DbLive, StoredIdsSevenThreeFive) {
  schema.db().exec(
      "INSERT INTO test VALUES (7, 'seven', 70), (3, 'three', 30), (5, 'f\xC3\xBCnf', 50)");
  EXPECT_EQ(load(), std::string(kHeader) + kRunning +
                        "#\t\t Fetching row 0\t#\t\t Fetching row 1\t#\t\t Fetching row 2\t");
  EXPECT_EQ(counter, 3);
  std::vector<Entry> grid = {{3, "three", 30}, {5, "f\xC3\xBCnf", 50}, {7, "seven", 70}};
  expect_in_step(grid);
  // 3 is taken: the next free id above it.
  EXPECT_EQ(add(), inserted(4));
  grid.push_back(kNew(4));
  EXPECT_EQ(add(), inserted(6));
  grid.push_back(kNew(6));
  EXPECT_EQ(add(), inserted(8));
  grid.push_back(kNew(8));
  EXPECT_EQ(counter, 6);
  expect_in_step(grid);
}

TEST_F(DbLive, NumberAndProductEdits) {
  load();
  add();
  add();
  add();
  std::vector<Entry> grid = {kNew(0), kNew(1), kNew(2)};
  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 2, "7"),
            "UPDATE test SET id=7 WHERE id=2#\t Row was updated!\n");
  std::get<0>(grid[2]) = 7;
  expect_in_step(grid);
  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 2, "Milk"),
            "UPDATE test SET produs='Milk' WHERE id=7#\t Row was updated!\n");
  std::get<1>(grid[2]) = "Milk";
  expect_in_step(grid);
  // The same number and the same text still send their statements.
  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 2, "7"),
            "UPDATE test SET id=7 WHERE id=7#\t Row was updated!\n");
  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 2, "Milk"),
            "UPDATE test SET produs='Milk' WHERE id=7#\t Row was updated!\n");
  expect_in_step(grid);
  // A number another row holds is refused.
  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 2, "0"),
            "#\t Number 0 is already in use by another row: nothing was changed\n");
  expect_in_step(grid);
  // The counter has passed 2, the id the edit freed; new rows take 3 and 4.
  EXPECT_EQ(add(), inserted(3));
  grid.push_back(kNew(3));
  EXPECT_EQ(add(), inserted(4));
  grid.push_back(kNew(4));
  expect_in_step(grid);
  EXPECT_EQ(remove(2), "DELETE FROM test WHERE id=7#\t Row was deleted!\n");
  grid.erase(grid.begin() + 2);
  expect_in_step(grid);
}

TEST_F(DbLive, QuotesBackslashesAndLettersBeyondAscii) {
  schema.db().exec("INSERT INTO test VALUES (0, 'a', 1), (1, 'b', 2)");
  load();
  const char *text = "Bob's \\ 'x' \\' \xC3\xBC\xC3\xB1\xC3\xAF \xE2\x82\xAC \" OR 1=1 --";
  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 1, text),
            "UPDATE test SET produs='Bob\\'s \\\\ \\'x\\' \\\\\\' \xC3\xBC\xC3\xB1\xC3\xAF "
            "\xE2\x82\xAC \" OR 1=1 --' WHERE id=1#\t Row was updated!\n");
  std::vector<Entry> grid = {{0, "a", 1}, {1, text, 2}};
  expect_in_step(grid);
  EXPECT_EQ(schema.db().scalar("SELECT produs FROM test WHERE id=1"), text);
  // Read back by the loader, byte for byte.
  load();
  expect_in_step(grid);
}

TEST_F(DbLive, RefusedStatementIsUndone) {
  schema.db().exec("INSERT INTO test VALUES (0, 'a', 1)");
  load();
  std::string too_long(51, 'x');
  std::string out = edit(COLUMN_ITEM_PRODUCT, 0, too_long.c_str());
  EXPECT_TRUE(matches(
      out,
      re(update_product_statement(too_long.c_str(), 0)) +
          report_line_re("SQLException", "live.cpp") +
          R"(# ERR: Data too long for column 'produs' at row 1 \(MySQL error code: 1406, SQLState: 22001 \)\n)" +
          re(kNotOk)))
      << out;
  expect_in_step({{0, "a", 1}});
}

// The connection killed between two changes: each handler finds it dead,
// opens it again and writes its change.
TEST_F(DbLive, EveryChangeAfterAKilledConnectionGoesThrough) {
  schema.db().exec("INSERT INTO test VALUES (0, 'a', 1), (1, 'b', 2)");
  load();
  std::vector<Entry> grid = {{0, "a", 1}, {1, "b", 2}};
  const int keep = schema.db().connection_id();

  ASSERT_EQ(kill_connections_on(schema.name(), keep), 1);
  EXPECT_EQ(add(), inserted(2));
  grid.push_back(kNew(2));
  expect_in_step(grid);

  ASSERT_EQ(kill_connections_on(schema.name(), keep), 1);
  EXPECT_EQ(remove(0), delete_statement(0) + "#\t Row was deleted!\n");
  grid.erase(grid.begin());
  expect_in_step(grid);

  ASSERT_EQ(kill_connections_on(schema.name(), keep), 1);
  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 0, "4"),
            update_number_statement(4, 1) + "#\t Row was updated!\n");
  grid[0] = {4, "b", 2};
  expect_in_step(grid);

  ASSERT_EQ(kill_connections_on(schema.name(), keep), 1);
  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 0, "Cheese"),
            update_product_statement("Cheese", 4) + "#\t Row was updated!\n");
  grid[0] = {4, "Cheese", 2};
  expect_in_step(grid);
}

namespace {

// The id of the program's connection.
int program_connection_id() {
  std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery("SELECT CONNECTION_ID()"));
  return rs->next() ? rs->getInt(1) : -1;
}

// Waits until `cond` holds, at most `seconds`, off the main thread (it
// dispatches no toolkit events, which belong to the main thread).
bool poll_until(const std::function<bool()> &cond, double seconds = 20.0) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Whether a connection on `schema` other than `not_id` (with `id` set,
// that one) has been running a statement that begins with `text` for half a
// second: a statement that waits for a lock. (What INNODB_TRX shows is
// refreshed too seldom to follow.)
bool waits(Db &db, const std::string &schema, const std::string &text, int id, int not_id = -1) {
  std::string q = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + schema +
                  "' AND COMMAND = 'Query' AND TIME_MS > 500 AND INFO LIKE '" + text + "%'";
  if (id >= 0)
    q += " AND ID = " + std::to_string(id);
  if (not_id >= 0)
    q += " AND ID <> " + std::to_string(not_id);
  return db.scalar(q) != "0";
}

const char kCheckText[] = "SELECT id, produs, yummy FROM test";

} // namespace

// The program's connection is killed in the middle of an action. While the
// check waits for a row that another client holds, nothing has been
// written: the check goes again on a new connection and the change is made
// once, with no report. While the write runs (held in a trigger), the kill
// rolls its transaction back, which the program cannot know: it reads the
// list again, and grid and table agree.
TEST_F(DbLive, AConnectionKilledDuringAnAction) {
  schema.db().exec("INSERT INTO test VALUES (1, 'a', 10), (2, 'b', 20)");
  load();
  Db other(schema.params());
  const int first_id = program_connection_id();
  other.exec("START TRANSACTION");
  other.rows("SELECT id FROM test WHERE id=2 FOR UPDATE");
  std::thread killer([&] {
    Db admin(schema.params());
    if (poll_until([&] { return waits(admin, schema.name(), kCheckText, first_id); })) {
      admin.exec("KILL CONNECTION " + std::to_string(first_id));
      // The check again, on the new connection, waits for the same row.
      EXPECT_TRUE(
          poll_until([&] { return waits(admin, schema.name(), kCheckText, -1, first_id); }));
    } else {
      ADD_FAILURE() << "the program's check never waited for the row";
    }
    other.exec("COMMIT");
  });
  std::string out = edit(COLUMN_ITEM_PRODUCT, 1, "x");
  killer.join();
  EXPECT_EQ(out, update_product_statement("x", 2) + "#\t Row was updated!\n");
  EXPECT_NE(program_connection_id(), first_id);
  expect_in_step({{1, "a", 10}, {2, "x", 20}});

  schema.db().exec("CREATE TRIGGER hold BEFORE UPDATE ON test FOR EACH ROW DO SLEEP(60)");
  const int second_id = program_connection_id();
  killer = std::thread([&] {
    Db admin(schema.params());
    if (poll_until([&] {
          return admin.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                              std::to_string(second_id) + " AND STATE = 'User sleep'") != "0";
        }))
      admin.exec("KILL CONNECTION " + std::to_string(second_id));
  });
  out = edit(COLUMN_ITEM_PRODUCT, 1, "y");
  killer.join();
  EXPECT_TRUE(matches(out, re(update_product_statement("y", 2)) + kLiveReport +
                               re("#\t The connection was lost before the server answered: the "
                                  "list was read again\n")))
      << out;
  expect_in_step({{1, "a", 10}, {2, "x", 20}});
  EXPECT_FALSE(list_unsure);
}

// The server stops answering while the check waits for its answer: the
// read timeout ends the wait, the connection counts as lost, and the check
// is not sent again (a server that gave no answer is not asked twice).
// Nothing was written and the grid is kept; once the server answers again,
// the next change opens a new connection and goes through.
TEST_F(DbLive, AServerThatStopsAnsweringDuringTheCheck) {
  const ConnSettings before = connection_settings();
  ConnSettings quick = before;
  quick.read_timeout = 2;
  quick.write_timeout = 2;
  set_connection_settings(quick);
  schema.db().exec("INSERT INTO test VALUES (1, 'a', 10)");
  Proxy proxy;
  reopen_through(session, proxy);
  load();
  proxy.set_stalled(true);
  auto started = std::chrono::steady_clock::now();
  std::string out = edit(COLUMN_ITEM_PRODUCT, 0, "x");
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_TRUE(matches(out, kLiveReport + re(SESSION_NOTHING_DONE "\n"))) << out;
  EXPECT_LT(waited, 2 * quick.read_timeout) << "asked twice";
  EXPECT_TRUE(session.lost);
  expect_in_step({{1, "a", 10}});
  proxy.set_stalled(false);
  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 0, "x"),
            update_product_statement("x", 1) + "#\t Row was updated!\n");
  expect_in_step({{1, "x", 10}});
  set_connection_settings(before);
}

// Another client holds the row the program is to change: the check waits
// as long as the session's lock-wait bound allows, then the report, nothing
// written, the grid as it was and the transaction rolled back; once the
// row is free the change goes through.
TEST_F(DbLive, ARowLockedByAnotherClientEndsInNothingChanged) {
  schema.db().exec("INSERT INTO test VALUES (1, 'a', 10), (2, 'b', 20)");
  load();
  stmt->execute("SET SESSION innodb_lock_wait_timeout=1");
  Db other(schema.params());
  other.exec("START TRANSACTION");
  other.rows("SELECT id FROM test WHERE id=2 FOR UPDATE");
  std::string out = edit(COLUMN_ITEM_PRODUCT, 1, "x");
  other.exec("COMMIT");
  EXPECT_TRUE(matches(out, report_line_re("SQLException", "live.cpp") +
                               sql_error_re("Lock wait timeout exceeded.*") + re(kNotOk)))
      << out;
  expect_in_step({{1, "a", 10}, {2, "b", 20}});
  std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery("SELECT @@in_transaction"));
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->getInt(1), 0);
  rs.reset();
  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 1, "x"),
            update_product_statement("x", 2) + "#\t Row was updated!\n");
  expect_in_step({{1, "a", 10}, {2, "x", 20}});
}

// Another client adds a row numbered 2 after the program's check, while
// its write is on the way (held back by the test proxy). On InnoDB the
// check has locked the rows and the gaps between them: the other client
// waits for the program's COMMIT, and the UPDATE reaches the one row shown.
// MyISAM locks no rows: the UPDATE reaches both, the line says so and the
// list is read again.
TEST_F(DbLive, AnotherClientBetweenCheckAndWrite) {
  const struct {
    const char *engine;
    std::string line;
    std::vector<Entry> after;
  } cases[] = {
      {"InnoDB",
       "UPDATE test SET produs='x' WHERE id=2#\t Row was updated!\n",
       {{1, "a", 10}, {2, "late", 0}, {2, "x", 20}}},
      {"MyISAM",
       "UPDATE test SET produs='x' WHERE id=2#\t 2 rows of the table had number 2 and all were "
       "updated: the list was read again\n",
       {{1, "a", 10}, {2, "x", 0}, {2, "x", 20}}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.engine);
    schema.db().exec("DROP TABLE IF EXISTS test");
    schema.db().exec(std::string(SL_CREATE_TABLE) + " ENGINE=" + c.engine);
    schema.db().exec("INSERT INTO test VALUES (1, 'a', 10), (2, 'b', 20)");
    Proxy proxy;
    reopen_through(session, proxy);
    load();
    proxy.hold_packet(";COMMIT");
    Db other(schema.params());
    const int other_id = other.connection_id();
    const bool locks = std::string(c.engine) == "InnoDB";
    std::thread client([&] {
      if (!proxy.wait_held(20))
        return;
      std::atomic<bool> inserted{false};
      std::thread insert([&] {
        other.exec("INSERT INTO test VALUES (2, 'late', 0)");
        inserted = true;
      });
      Db admin(schema.params());
      poll_until([&] {
        return locks ? waits(admin, schema.name(), "INSERT INTO test", other_id) : inserted.load();
      });
      EXPECT_FALSE(locks && inserted.load()) << "the other client was not held";
      proxy.release();
      insert.join();
    });
    std::string out = edit(COLUMN_ITEM_PRODUCT, 1, "x");
    client.join();
    EXPECT_EQ(out, c.line);
    EXPECT_EQ(sorted(table_rows(schema.db())), c.after);
    EXPECT_EQ(sorted(store_rows(model)), locks ? sorted({{1, "a", 10}, {2, "x", 20}}) : c.after);
    EXPECT_EQ(article_rows(), store_rows(model));
    delete stmt;
    delete con;
    stmt = NULL;
    con = NULL;
    open_session(session, schema.params());
  }
}

TEST_F(DbLive, RowsSharingAnIdAreLeftAlone) {
  schema.db().exec("INSERT INTO test VALUES (1, 'a', 1), (1, 'b', 2), (2, 'c', 3)");
  load();
  std::vector<Entry> grid = {{1, "a", 1}, {1, "b", 2}, {2, "c", 3}};
  expect_in_step(grid);
  const std::string refused = "#\t Number 1 is held by several rows: nothing was changed\n";
  EXPECT_EQ(remove(0), refused);
  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 1, "6"), refused);
  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 0, "z"), refused);
  EXPECT_EQ(counter, 3);
  expect_in_step(grid);
  // The row with an id of its own is edited as usual.
  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 2, "d"),
            "UPDATE test SET produs='d' WHERE id=2#\t Row was updated!\n");
  std::get<1>(grid[2]) = "d";
  EXPECT_EQ(add(), inserted(3));
  grid.push_back(kNew(3));
  expect_in_step(grid);
}

// Another client changes row 2 after the load: removes it, renumbers it,
// adds a second row numbered 2, or changes its cells. The check that comes
// before every write finds it: nothing is written (the statement is not
// even echoed), one line says why, the list is read again, and the table
// keeps the other client's change.
TEST_F(DbLive, RowChangedByAnotherClient) {
  const char *const kRows = "INSERT INTO test VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30)";
  const std::string gone = "#\t Row 2 is no longer in the table: the list was read again\n";
  const std::string changed = "#\t Row 2 was changed by another client, nothing was written: the "
                              "list was read again\n";
  struct Other {
    const char *sql; // what the other client does
    std::string line;
    std::vector<Entry> after;
  } others[] = {
      {"DELETE FROM test WHERE id=2", gone, {{1, "a", 10}, {3, "c", 30}}},
      {"UPDATE test SET id=5 WHERE id=2", gone, {{1, "a", 10}, {3, "c", 30}, {5, "b", 20}}},
      {"INSERT INTO test VALUES (2, 'late', 0)",
       "#\t 2 rows of the table have number 2, nothing was written: the list was read again\n",
       {{1, "a", 10}, {2, "b", 20}, {2, "late", 0}, {3, "c", 30}}},
      {"UPDATE test SET produs='x' WHERE id=2",
       changed,
       {{1, "a", 10}, {2, "x", 20}, {3, "c", 30}}},
      {"UPDATE test SET yummy=99 WHERE id=2", changed, {{1, "a", 10}, {2, "b", 99}, {3, "c", 30}}},
  };
  struct Action {
    const char *what;
    int column; // -1 removes the row
    const char *text;
  } actions[] = {
      {"Remove item", -1, ""},
      {"Number 7", COLUMN_ITEM_NUMBER, "7"},
      {"Product x", COLUMN_ITEM_PRODUCT, "x"},
  };
  for (const Other &o : others) {
    for (const Action &a : actions) {
      SCOPED_TRACE(std::string(o.sql) + " / " + a.what);
      schema.db().exec("DELETE FROM test");
      schema.db().exec(kRows);
      load();
      schema.db().exec(o.sql);
      EXPECT_EQ(a.column < 0 ? remove(1) : edit(a.column, 1, a.text), o.line);
      EXPECT_EQ(table_rows(schema.db()), o.after);
      EXPECT_EQ(sorted(store_rows(model)), o.after);
      EXPECT_EQ(article_rows(), store_rows(model));
      EXPECT_EQ(counter, static_cast<int>(o.after.size()));
      EXPECT_FALSE(list_unsure);
    }
  }
}

// Another client has used the number a row is about to get: the list is
// read again, and a new row takes the next free number while an edit
// changes nothing.
TEST_F(DbLive, NumberUsedByAnotherClient) {
  schema.db().exec("INSERT INTO test VALUES (0, 'a', 1), (1, 'b', 2), (2, 'c', 3)");
  load();
  schema.db().exec("INSERT INTO test VALUES (3, 'other', 4), (4, 'more', 5)");
  EXPECT_EQ(add(), "#\t Number 3 is already in the table: the list was read again\n" + inserted(5));
  std::vector<Entry> grid = {{0, "a", 1},     {1, "b", 2},    {2, "c", 3},
                             {3, "other", 4}, {4, "more", 5}, kNew(5)};
  expect_in_step(grid);
  EXPECT_EQ(counter, 6);

  schema.db().exec("INSERT INTO test VALUES (7, 'seven', 7)");
  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 0, "7"),
            "#\t Number 7 is already in the table: the list was read again\n");
  grid.emplace_back(7, "seven", 7);
  expect_in_step(grid);
  // The row's own number is no other row's.
  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 0, "0"),
            "UPDATE test SET id=0 WHERE id=0#\t Row was updated!\n");
  expect_in_step(grid);
}

// A statement that finds its row but changes nothing in it has still done
// what the grid shows.
TEST_F(DbLive, UnchangedRowIsStillFound) {
  schema.db().exec("INSERT INTO test VALUES (1, 'a', 10)");
  load();
  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 0, "a"),
            "UPDATE test SET produs='a' WHERE id=1#\t Row was updated!\n");
  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 0, "1"),
            "UPDATE test SET id=1 WHERE id=1#\t Row was updated!\n");
  expect_in_step({{1, "a", 10}});
}

// When the list cannot be read again after a refused check, grid and array
// stay as they were, the report comes before the line, and the next change
// reads the list first. Here the server cannot be reached any more right
// after the check's ROLLBACK.
TEST_F(DbLive, RereadFails) {
  schema.db().exec("INSERT INTO test VALUES (1, 'a', 10), (2, 'b', 20)");
  Proxy proxy;
  reopen_through(session, proxy);
  load();
  schema.db().exec("DELETE FROM test WHERE id=2");
  proxy.cut_reply_after(SL_ROLLBACK, true);
  std::string out = edit(COLUMN_ITEM_PRODUCT, 1, "x");
  EXPECT_TRUE(matches(out, report_line_re("SQLException", "session.cpp") + sql_error_re(".*") +
                               re(kNotOk) +
                               re("#\t Row 2 is no longer in the table: the list could not be read "
                                  "again\n")))
      << out;
  EXPECT_EQ(store_rows(model), (std::vector<Entry>{{1, "a", 10}, {2, "b", 20}}));
  EXPECT_EQ(article_rows(), store_rows(model));
  EXPECT_EQ(counter, 2);
  EXPECT_TRUE(list_unsure);
  proxy.set_down(false);
  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 0, "y"),
            "#\t The list was read again: nothing else was done\n");
  expect_in_step({{1, "a", 10}});
}

// The server refuses the check itself (the program's user may update the
// products but read only the ids): the report, and nothing written; the
// transaction the check began is rolled back.
TEST_F(DbLive, ACheckTheServerRefusesWritesNothing) {
  schema.db().exec("INSERT INTO test VALUES (1, 'a', 10), (2, 'b', 20)");
  load();
  const std::string account = "'" + schema.name() + "'@'%'";
  schema.db().exec("CREATE USER " + account + " IDENTIFIED BY 'pw'");
  schema.db().exec("GRANT SELECT(id), UPDATE(produs) ON " + schema.name() + ".test TO " + account);
  ConnParams p = schema.params();
  p.user = schema.name();
  p.pass = "pw";
  close_session(session);
  open_session(session, p);

  std::string out = edit(COLUMN_ITEM_PRODUCT, 1, "x");
  EXPECT_TRUE(matches(out, report_line_re("SQLException", "live.cpp") +
                               sql_error_re("SELECT command denied .*") + re(kNotOk)))
      << out;
  expect_in_step({{1, "a", 10}, {2, "b", 20}});
  EXPECT_FALSE(list_unsure);
  std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery("SELECT @@in_transaction"));
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->getInt(1), 0);
  rs.reset();
  schema.db().exec("DROP USER " + account);
}

const std::string kNoNumber =
    "#\t This row has no Number (NULL): give it one first; nothing was changed\n";

// A row whose id is NULL is not number 0: it waits for a Number, and the row
// that has 0 is edited as usual.
TEST_F(DbLive, RowWithNullId) {
  schema.db().exec("INSERT INTO test VALUES (0, 'zero', 0), (NULL, 'nil', 5), (1, 'one', 10)");
  load();
  std::vector<Entry> grid = {{kNullId, "nil", 5}, {0, "zero", 0}, {1, "one", 10}};
  expect_in_step(grid);
  EXPECT_EQ(g_array_index(articles, Item, 0).number, 0);
  // Drawn as a grey, slanted NULL; the number of the next row as usual.
  GtkTreeModel *numbers = create_numbers_model();
  add_columns(GTK_TREE_VIEW(view), model, numbers);
  g_object_unref(numbers);
  GtkTreeViewColumn *column = gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0);
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  for (int row : {0, 1}) {
    GtkTreeIter iter;
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, NULL, row));
    gtk_tree_view_column_cell_set_cell_data(column, model, &iter, FALSE, FALSE);
    gchar *text;
    PangoStyle style;
    gboolean coloured;
    g_object_get(cells->data, "text", &text, "style", &style, "foreground-set", &coloured, NULL);
    EXPECT_STREQ(text, row == 0 ? "NULL" : "0");
    EXPECT_EQ(style, row == 0 ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    EXPECT_EQ(coloured, row == 0);
    g_free(text);
  }
  g_list_free(cells);

  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 0, "x"), kNoNumber);
  EXPECT_EQ(remove(0), kNoNumber);
  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 0, "0"),
            "#\t Number 0 is already in use by another row: nothing was changed\n");
  expect_in_step(grid);

  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 1, "z"),
            "UPDATE test SET produs='z' WHERE id=0#\t Row was updated!\n");
  std::get<1>(grid[1]) = "z";
  EXPECT_EQ(remove(2), "DELETE FROM test WHERE id=1#\t Row was deleted!\n");
  grid.pop_back();
  expect_in_step(grid);

  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 0, "6"),
            number_null_row_statement(6) + "#\t Row was updated!\n");
  std::get<0>(grid[0]) = 6;
  expect_in_step(grid);
  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 0, "x"),
            "UPDATE test SET produs='x' WHERE id=6#\t Row was updated!\n");
  std::get<1>(grid[0]) = "x";
  EXPECT_EQ(remove(0), "DELETE FROM test WHERE id=6#\t Row was deleted!\n");
  grid.erase(grid.begin());
  expect_in_step(grid);
}

TEST_F(DbLive, SeveralRowsWithNullIds) {
  schema.db().exec("INSERT INTO test VALUES (NULL, 'a', 1), (NULL, 'b', 2), (3, 'c', 3)");
  load();
  std::vector<Entry> grid = sorted({{kNullId, "a", 1}, {kNullId, "b", 2}, {3, "c", 3}});
  EXPECT_EQ(sorted(store_rows(model)), grid);
  const std::string refused =
      "#\t 2 rows have no Number (NULL) and nothing tells them apart: nothing was changed\n";
  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 0, "7"), refused);
  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 1, "x"), refused);
  EXPECT_EQ(remove(0), refused);
  EXPECT_EQ(sorted(store_rows(model)), grid);
  EXPECT_EQ(table_rows(schema.db()), grid);
  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 2, "7"),
            "UPDATE test SET id=7 WHERE id=3#\t Row was updated!\n");
  std::get<0>(grid[2]) = 7;
  EXPECT_EQ(table_rows(schema.db()), grid);
}

// The row with a NULL id is numbered only while it is the only such row in
// the table, as the list showed it.
TEST_F(DbLive, NullRowChangedByAnotherClient) {
  const std::string line = "#\t The row with no Number is gone, or no longer the only one: the "
                           "list was read again\n";
  const struct {
    const char *other;
    std::string line;
    std::vector<Entry> after;
  } cases[] = {
      {"INSERT INTO test VALUES (NULL, 'late', 0)",
       line,
       {{kNullId, "late", 0}, {kNullId, "nil", 5}, {1, "one", 10}}},
      {"DELETE FROM test WHERE id IS NULL", line, {{1, "one", 10}}},
      {"UPDATE test SET id=8 WHERE id IS NULL", line, {{1, "one", 10}, {8, "nil", 5}}},
      {"UPDATE test SET yummy=7 WHERE id IS NULL",
       "#\t The row with no Number was changed by another client, nothing was written: the list "
       "was read again\n",
       {{kNullId, "nil", 7}, {1, "one", 10}}},
      {"INSERT INTO test VALUES (6, 'six', 6)",
       "#\t Number 6 is already in the table: the list was read again\n",
       {{kNullId, "nil", 5}, {1, "one", 10}, {6, "six", 6}}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.other);
    schema.db().exec("DELETE FROM test");
    schema.db().exec("INSERT INTO test VALUES (NULL, 'nil', 5), (1, 'one', 10)");
    load();
    schema.db().exec(c.other);
    EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 0, "6"), c.line);
    EXPECT_EQ(sorted(store_rows(model)), c.after);
    EXPECT_EQ(article_rows(), store_rows(model));
    EXPECT_EQ(table_rows(schema.db()), c.after);
  }
}

TEST_F(DbLive, FailingQueryAndMissingRowArray) {
  schema.db().exec("DROP TABLE test");
  std::string out = load();
  EXPECT_TRUE(matches(
      out,
      re(kHeader) + report_line_re("SQLException", "hw.cpp") +
          R"(# ERR: Table '.*\.test' doesn't exist \(MySQL error code: 1146, SQLState: 42S02 \)\n)" +
          re(kNotOk)))
      << out;
  EXPECT_EQ(counter, 0);
  EXPECT_TRUE(store_rows(model).empty());

  GArray *kept = articles;
  articles = NULL;
  CriticalLog log;
  EXPECT_EQ(add(), "");
  articles = kept;
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0],
            "void add_item(GtkWidget*, gpointer): assertion 'articles != NULL' failed");
}

namespace {

// The grid's Number, Product and Yummy columns (view columns).
const int kNumber = 0, kProduct = 1, kYummy = 2;

// Types `text` into the Product cell of the first row: a click puts the
// cursor there, Return opens the cell, Return again ends the edit. The
// cell is found where the window shows it after the last outcome (a
// caption of two lines moves the grid down).
void edit_first_product(const std::string &win, const std::string &text) {
  click_cell(win, kProduct, 0);
  xdo({"key", "Return"});
  xdo({"type", "--delay", "5", text});
  xdo({"key", "Return"});
}

// The real shoplist-live over table test of a schema of the test's own,
// with three rows.
class LiveProgram : public testing::Test {
protected:
  // Fills the table with `rows` (an INSERT's VALUES list), starts the
  // program and finds its window; false when it did not show in time.
  bool start(const std::string &rows, const std::map<std::string, std::string> &env = {}) {
    schema.db().exec(SL_CREATE_TABLE);
    schema.db().exec("INSERT INTO test VALUES " + rows);
    ConnParams p = schema.params();
    prog = std::make_unique<Program>(
        "shoplist-live", std::vector<std::string>{p.url, p.user, p.pass, p.database}, env);
    if (!prog->wait_output(loaded))
      return false;
    win = find_window("Shopping list", 30, prog->pid());
    return !win.empty() && window_size(win, &w, &h);
  }
  ScratchSchema schema;
  std::unique_ptr<Program> prog;
  const std::string loaded = std::string(kHeader) + kRunning +
                             "#\t\t Fetching row 0\t#\t\t Fetching row 1\t#\t\t Fetching row 2\t";
  // Selects grid row `row` by its Yummy cell and clicks "Remove item".
  void remove_row(int row) {
    click_cell(win, kYummy, row);
    press_row_button(win, kShoplistButtons, "Remove item");
  }
  // Waits until the console has added `line`, and nothing else, to what it
  // printed before.
  void step(const std::string &line) {
    expected += line;
    ASSERT_TRUE(prog->wait_output(expected)) << prog->output();
    EXPECT_EQ(prog->output(), expected);
  }
  // Closes the window: the program ends with status 0, having printed
  // nothing more.
  void close_window() {
    shell_output("wmctrl -i -c " + win);
    EXPECT_EQ(prog->wait_exit(), 0);
    EXPECT_EQ(prog->output(), expected);
  }
  std::string win;
  int w = 0, h = 0;
  std::string expected = loaded; // the console output so far
};

using GuiShoplistLive = LiveProgram;

} // namespace

TEST_F(GuiShoplistLive, RealProgramWritesThrough) {
  ASSERT_TRUE(start("(7, 'seven', 70), (3, 'three', 30), (5, 'five', 100)")) << prog->output();
  Program &prog = *this->prog;
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  screenshot("shoplist-live-start");

  ASSERT_TRUE(press_row_button(win, kShoplistButtons, "Add item"));
  ASSERT_TRUE(prog.wait_output("#\t New row created!\n")) << prog.output();
  EXPECT_EQ(prog.output(), loaded + inserted(4));
  EXPECT_EQ(
      table_rows(schema.db()),
      (std::vector<Entry>{
          {3, "three", 30}, {4, "Description here", 50}, {5, "five", 100}, {7, "seven", 70}}));

  // Select the first row (id 3) by its Yummy cell, then "Remove item".
  ASSERT_TRUE(click_cell(win, kYummy, 0));
  ASSERT_TRUE(press_row_button(win, kShoplistButtons, "Remove item"));
  ASSERT_TRUE(prog.wait_output("#\t Row was deleted!\n")) << prog.output();
  EXPECT_EQ(prog.output(),
            loaded + inserted(4) + "DELETE FROM test WHERE id=3#\t Row was deleted!\n");
  EXPECT_EQ(table_rows(schema.db()),
            (std::vector<Entry>{{4, "Description here", 50}, {5, "five", 100}, {7, "seven", 70}}));
  screenshot("shoplist-live-edited");

  shell_output("wmctrl -i -c " + win);
  EXPECT_EQ(prog.wait_exit(), 0);
  EXPECT_EQ(prog.output(),
            loaded + inserted(4) + "DELETE FROM test WHERE id=3#\t Row was deleted!\n");
}

// With no locale set at all, the grid shows letters beyond ASCII exactly as
// it does under a UTF-8 locale.
TEST_F(GuiShoplistLive, TextsShowAlikeInTheCLocale) {
  const std::string rows = "(1, 'Caf\xC3\xA9', 10), (2, '\xE2\x82\xAC 5', 20), "
                           "(3, '\xE6\x97\xA5\xE6\x9C\xAC', 30)";
  std::string shown[2];
  for (int c_locale = 0; c_locale < 2; c_locale++) {
    SCOPED_TRACE(c_locale ? "C locale" : "UTF-8 locale");
    schema.db().exec("DROP TABLE IF EXISTS test");
    ASSERT_TRUE(start(rows, c_locale ? kNoLocaleEnv : std::map<std::string, std::string>{}))
        << prog->output();
    // The pointer away from the window: nothing in it is drawn lit.
    xdo({"mousemove", "0", "0"});
    ASSERT_TRUE(wait_window_redrawn(win, "", "the loaded list"));
    shown[c_locale] = window_pixels(win);
    screenshot(c_locale ? "shoplist-live-c-locale" : "shoplist-live-utf8-locale");
    expected = loaded;
    close_window();
  }
  EXPECT_FALSE(shown[0].empty());
  EXPECT_TRUE(shown[0] == shown[1]);
}

TEST_F(GuiShoplistLive, RowsChangedByAnotherClient) {
  ASSERT_TRUE(start("(3, 'three', 30), (5, 'five', 100), (7, 'seven', 70)")) << prog->output();

  // Row 3 goes and row 9 comes: removing row 3 finds nothing, and the grid
  // shows 5, 7, 9. Nothing is written, so no statement is echoed.
  schema.db().exec("DELETE FROM test WHERE id=3");
  schema.db().exec("INSERT INTO test VALUES (9, 'nine', 90)");
  remove_row(0);
  step("#\t Row 3 is no longer in the table: the list was read again\n");
  // Row 5 goes: its edit finds nothing.
  schema.db().exec("DELETE FROM test WHERE id=5");
  edit_first_product(win, "Milk");
  step("#\t Row 5 is no longer in the table: the list was read again\n");
  // Row 7 becomes 8: its edit finds nothing, and the grid shows 8, 9.
  schema.db().exec("UPDATE test SET id=8 WHERE id=7");
  edit_first_product(win, "Milk");
  step("#\t Row 7 is no longer in the table: the list was read again\n");
  screenshot("shoplist-live-reread");
  // The other client edits the same cell first: its text stays.
  schema.db().exec("UPDATE test SET produs='Tea' WHERE id=8");
  edit_first_product(win, "Milk");
  step("#\t Row 8 was changed by another client, nothing was written: the list was read "
       "again\n");
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Entry>{{8, "Tea", 70}, {9, "nine", 90}}));
  edit_first_product(win, "Milk");
  step("UPDATE test SET produs='Milk' WHERE id=8#\t Row was updated!\n");
  remove_row(1);
  step("DELETE FROM test WHERE id=9#\t Row was deleted!\n");
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Entry>{{8, "Milk", 70}}));
  // The other client adds a second row 8: the edit would reach both.
  schema.db().exec("INSERT INTO test VALUES (8, 'late', 5)");
  edit_first_product(win, "Cheese");
  step("#\t 2 rows of the table have number 8, nothing was written: the list was read again\n");
  EXPECT_EQ(sorted(table_rows(schema.db())), sorted({{8, "Milk", 70}, {8, "late", 5}}));
  screenshot("shoplist-live-two-rows-eight");

  close_window();
}

TEST_F(GuiShoplistLive, RowWithNullId) {
  ASSERT_TRUE(start("(3, 'three', 30), (NULL, 'nil', 40), (7, 'seven', 70)")) << prog->output();
  const std::string refused =
      "#\t This row has no Number (NULL): give it one first; nothing was changed\n";
  // The NULL row comes first.
  screenshot("shoplist-live-null");
  edit_first_product(win, "Milk");
  step(refused);
  remove_row(0);
  step(refused);
  remove_row(1);
  step("DELETE FROM test WHERE id=3#\t Row was deleted!\n");
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Entry>{{kNullId, "nil", 40}, {7, "seven", 70}}));
  close_window();
}

// A long refusal in the real shoplist-live at its start size: the caption
// takes the lines it needs (screenshot), and the grid, moved down, is still
// where a click edits a cell, written through.
TEST_F(GuiShoplistLive, LongRefusalThenAnEditBelowIt) {
  ASSERT_TRUE(start("(0, 'Jam', 20), (1, 'Milk', 40), (1, 'Tea', 60)")) << prog->output();
  GridPlaces before;
  ASSERT_TRUE(grid_places(win, &before));
  remove_row(1);
  step("#\t Number 1 is held by several rows: nothing was changed\n");
  GridPlaces after;
  // The refusal's lines push the grid down.
  ASSERT_TRUE(
      wait_until([&] { return grid_places(win, &after) && after.rows_top > before.rows_top; }));
  screenshot("shoplist-live-program-long-refusal");
  EXPECT_EQ(after.row_height, before.row_height);
  // Jam's Product (row 0), edited where the window shows it now.
  ASSERT_TRUE(click_cell(win, kProduct, 0));
  xdo({"key", "Return"});
  xdo({"type", "--delay", "5", "Honey"});
  xdo({"key", "Return"});
  step("UPDATE test SET produs='Honey' WHERE id=0#\t Row was updated!\n");
  EXPECT_EQ(table_rows(schema.db()),
            (std::vector<Entry>{{0, "Honey", 20}, {1, "Milk", 40}, {1, "Tea", 60}}));
  close_window();
}

// Ctrl+V in the real shoplist-live: the clipboard's row of tabs goes in
// from the cursor cell, one write-through per field; a paste into the
// Yummy bars writes nothing.
TEST_F(GuiShoplistLive, CtrlVPastesAsAWriteThrough) {
  ASSERT_TRUE(start("(1, 'Milk', 40), (2, 'Tea', 60), (3, 'Jam', 20)")) << prog->output();
  // The second row's Yummy first: a click on the Number of the row that
  // has the cursor would open its list.
  ASSERT_TRUE(click_cell(win, kYummy, 1));
  ASSERT_TRUE(click_cell(win, kNumber, 0));
  offer_clipboard_text("7\tCoffee");
  ASSERT_TRUE(paste_by_keys(win));
  step("UPDATE test SET id=7 WHERE id=1#\t Row was updated!\n"
       "UPDATE test SET produs='Coffee' WHERE id=7#\t Row was updated!\n");
  EXPECT_EQ(table_rows(schema.db()),
            (std::vector<Entry>{{2, "Tea", 60}, {3, "Jam", 20}, {7, "Coffee", 40}}));
  // Last: the caption's refusal may take more lines and move the grid.
  ASSERT_TRUE(click_cell(win, kYummy, 1));
  offer_clipboard_text("5");
  ASSERT_TRUE(paste_by_keys(win));
  screenshot("shoplist-live-paste-refused");
  close_window();
  EXPECT_EQ(table_rows(schema.db()),
            (std::vector<Entry>{{2, "Tea", 60}, {3, "Jam", 20}, {7, "Coffee", 40}}));
}

// Two programs on one list: the second adds a row after the first has
// taken the number it would have used.
TEST_F(GuiShoplistLive, TwoProgramsAddRows) {
  ASSERT_TRUE(start("(0, 'a', 10), (1, 'b', 20), (2, 'c', 30)")) << prog->output();
  ConnParams p = schema.params();
  Program other("shoplist-live", {p.url, p.user, p.pass, p.database});
  ASSERT_TRUE(other.wait_output(loaded)) << other.output();
  std::string other_win = find_window("Shopping list", 30, other.pid());
  ASSERT_FALSE(other_win.empty());
  // Side by side, so that each click reaches its own window.
  ASSERT_TRUE(xdo({"windowmove", "--sync", win, "0", "0"}));
  ASSERT_TRUE(xdo({"windowmove", "--sync", other_win, "500", "300"}));

  press_row_button(win, kShoplistButtons, "Add item");
  step(inserted(3));
  press_row_button(other_win, kShoplistButtons, "Add item");
  const std::string other_added =
      loaded + "#\t Number 3 is already in the table: the list was read again\n" + inserted(4);
  ASSERT_TRUE(other.wait_output(other_added)) << other.output();
  EXPECT_EQ(other.output(), other_added);
  screenshot("shoplist-live-two");
  EXPECT_EQ(table_rows(schema.db()),
            (std::vector<Entry>{{0, "a", 10}, {1, "b", 20}, {2, "c", 30}, kNew(3), kNew(4)}));
  shell_output("wmctrl -i -c " + other_win);
  EXPECT_EQ(other.wait_exit(), 0);
  close_window();
}

TEST(GuiShoplistLiveStart, ConnectionFailureEndsTheProgram) {
  ConnParams p = server_params("test");
  const std::vector<std::vector<std::string>> cases = {
      {p.url, p.user, p.pass + "-wrong", "test"},
      {p.url, p.user, p.pass, "no_such_schema_here"},
      {"tcp://127.0.0.1:1"},
  };
  for (auto &args : cases) {
    Program prog("shoplist-live", args);
    EXPECT_EQ(prog.wait_exit(), 1) << args[0];
    std::string out = prog.output();
    EXPECT_TRUE(matches(out, report_line_re("SQLException", "startup.cpp") + sql_error_re(".*") +
                                 re(kNotOk)))
        << out;
    EXPECT_EQ(out.find(p.pass), std::string::npos) << "password printed";
  }
}

// The program's connection runs through a proxy of the test's own that lets
// a change reach the server and then cuts the connection before the
// answer: the change was made, the program cannot know it. It opens the
// connection again, reads the list, and grid and table are equal, for an
// Add item, a Remove item and both cell edits.
TEST_F(DbLive, ALostAnswerIsFollowedByReadingTheList) {
  schema.db().exec("INSERT INTO test VALUES (0, 'a', 1), (1, 'b', 2)");
  Proxy proxy;
  reopen_through(session, proxy);
  load();
  const std::string lost_line =
      re("#\t The connection was lost before the server answered: the list was read again\n");
  const std::string lost_report = report_line_re("SQLException", "live.cpp") +
                                  sql_error_re("Lost connection to server during query") +
                                  re(kNotOk);
  struct Step {
    const char *cut; // the statement whose answer is lost
    std::function<std::string()> act;
    std::string statement;
    std::vector<Entry> grid;
  } steps[] = {
      {"INSERT",
       [&] { return add(); },
       insert_statement(2, "Description here", 50),
       {{0, "a", 1}, {1, "b", 2}, kNew(2)}},
      {"DELETE", [&] { return remove(0); }, delete_statement(0), {{1, "b", 2}, kNew(2)}},
      {"SET id",
       [&] { return edit(COLUMN_ITEM_NUMBER, 0, "7"); },
       update_number_statement(7, 1),
       {kNew(2), {7, "b", 2}}},
      {"SET produs",
       [&] { return edit(COLUMN_ITEM_PRODUCT, 1, "Cheese"); },
       update_product_statement("Cheese", 7),
       {kNew(2), {7, "Cheese", 2}}},
  };
  for (Step &step : steps) {
    SCOPED_TRACE(step.cut);
    int cuts = proxy.replies_cut();
    proxy.cut_reply_after(step.cut);
    std::string out = step.act();
    EXPECT_EQ(proxy.replies_cut(), cuts + 1);
    EXPECT_TRUE(matches(out, re(step.statement) + lost_report + lost_line)) << out;
    EXPECT_FALSE(session.lost);
    expect_in_step(step.grid);
  }
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(add(), inserted(3));
}

// When the connection cannot be opened again right after the lost answer,
// the grid change is undone and the list counts as unsure: the first
// action after the server is back reads the list again and does nothing
// else.
TEST_F(DbLive, AnUnsureListIsReadAgainByTheNextAction) {
  schema.db().exec("INSERT INTO test VALUES (0, 'a', 1)");
  Proxy proxy;
  reopen_through(session, proxy);
  load();
  proxy.cut_reply_after("INSERT", true);
  std::string out = add();
  EXPECT_TRUE(matches(out, re(insert_statement(1, "Description here", 50)) +
                               report_line_re("SQLException", "live.cpp") + sql_error_re(".*") +
                               re(kNotOk) + report_line_re("SQLException", "session.cpp") +
                               sql_error_re(".*") + re(kNotOk) +
                               re("#\t The connection was lost before the server answered: the "
                                  "list could not be read again\n")))
      << out;
  EXPECT_TRUE(list_unsure);
  // The grid still shows the table as it was before.
  EXPECT_EQ(store_rows(model), (std::vector<Entry>{{0, "a", 1}}));
  EXPECT_EQ(article_rows(), store_rows(model));

  // Still down: the next action only says so.
  out = remove(0);
  EXPECT_TRUE(matches(out, report_line_re("SQLException", "session.cpp") + sql_error_re(".*") +
                               re(kNotOk) + re(SESSION_NOTHING_DONE "\n")))
      << out;
  EXPECT_EQ(store_rows(model), (std::vector<Entry>{{0, "a", 1}}));

  proxy.set_down(false);
  EXPECT_EQ(remove(0), "#\t The list was read again: nothing else was done\n");
  EXPECT_FALSE(list_unsure);
  expect_in_step({{0, "a", 1}, kNew(1)});
  EXPECT_EQ(remove(0), delete_statement(0) + "#\t Row was deleted!\n");
  expect_in_step({kNew(1)});
}

// On a server whose sql_mode is empty: the session is strict all the same,
// so an over-long product text is refused and the grid keeps the old text,
// as the table does.
TEST_F(DbLive, ANonStrictServerRefusesAnOverLongText) {
  PrivateServer server({"--sql-mode="});
  ASSERT_TRUE(server.started());
  auto own = server.create_schema("sl");
  EXPECT_EQ(own->scalar("SELECT @@GLOBAL.sql_mode"), "");
  own->exec(SL_CREATE_TABLE);
  own->exec("INSERT INTO test VALUES (0, 'a', 1)");
  close_session(session);
  open_session(session, server.params("sl"));
  load();
  const std::string too_long(51, 'z');
  std::string out = edit(COLUMN_ITEM_PRODUCT, 0, too_long.c_str());
  EXPECT_TRUE(matches(out, re(update_product_statement(too_long.c_str(), 0)) +
                               report_line_re("SQLException", "live.cpp") +
                               sql_error_re("Data too long for column 'produs' at row 1") +
                               re(kNotOk)))
      << out;
  EXPECT_EQ(store_rows(model), (std::vector<Entry>{{0, "a", 1}}));
  EXPECT_EQ(article_rows(), store_rows(model));
  EXPECT_EQ(table_rows(*own), store_rows(model));
}

// On a server whose max_allowed_packet is 16 KiB: a product text whose
// UPDATE is longer than that is refused by the server (1153) with the
// report and nothing else; grid, row array and table keep the old text, and
// the next edit writes through.
TEST_F(DbLive, AWriteLongerThanTheServersPacketLimit) {
  PrivateServer server({"--max-allowed-packet=16K"});
  ASSERT_TRUE(server.started());
  auto own = server.create_schema("sl");
  EXPECT_EQ(own->scalar("SELECT @@GLOBAL.max_allowed_packet"), "16384");
  own->exec(SL_CREATE_TABLE);
  own->exec("INSERT INTO test VALUES (0, 'a', 1), (2, 'c', 3)");
  close_session(session);
  open_session(session, server.params("sl"));
  load();
  const std::vector<Entry> before = {{0, "a", 1}, {2, "c", 3}};
  const std::string too_long(20000, 'z');
  std::string out = edit(COLUMN_ITEM_PRODUCT, 0, too_long.c_str());
  // The server answers 1153 and closes the connection; a client still
  // sending the statement may meet the close first (2006), which is a lost
  // connection: either way nothing is written.
  const std::string sent = re(update_product_statement(too_long.c_str(), 0)) +
                           report_line_re("SQLException", "live.cpp");
  EXPECT_TRUE(matches(out, sent +
                               re("# ERR: Got a packet bigger than 'max_allowed_packet' bytes "
                                  "(MySQL error code: 1153, SQLState: 08S01 )\n") +
                               re(kNotOk)) ||
              matches(out, sent +
                               re("# ERR: Server has gone away (MySQL error code: 2006, SQLState: "
                                  "HY000 )\n") +
                               re(kNotOk) +
                               re("#\t The connection was lost before the server answered: the "
                                  "list was read again\n")))
      << out.substr(out.find('#'));
  EXPECT_EQ(store_rows(model), before);
  EXPECT_EQ(article_rows(), before);
  EXPECT_EQ(table_rows(*own), before);
  out = edit(COLUMN_ITEM_PRODUCT, 1, "d");
  EXPECT_NE(out.find(update_product_statement("d", 2)), std::string::npos) << out;
  EXPECT_NE(out.find("#\t Row was updated!\n"), std::string::npos) << out;
  const std::vector<Entry> after = {{0, "a", 1}, {2, "d", 3}};
  EXPECT_EQ(store_rows(model), after);
  EXPECT_EQ(table_rows(*own), after);
}

// The check tells SQL NULL from 0 and '': another client that set a Yummy
// or a Product to NULL, or a NULL to 0 or '', changed the row.
TEST_F(DbLive, NullIsNeitherZeroNorEmpty) {
  const std::string changed = "#\t Row 2 was changed by another client, nothing was written: the "
                              "list was read again\n";
  struct Case {
    const char *loaded; // row 2 as the grid loads it
    const char *other;  // what the other client does
    std::vector<Entry> after;
  } cases[] = {
      {"(2, '', 0)", "UPDATE test SET yummy=NULL WHERE id=2", {{1, "a", 10}, {2, "", -999}}},
      {"(2, '', 0)", "UPDATE test SET produs=NULL WHERE id=2", {{1, "a", 10}, {2, "<NULL>", 0}}},
      {"(2, '', NULL)", "UPDATE test SET yummy=0 WHERE id=2", {{1, "a", 10}, {2, "", 0}}},
      {"(2, NULL, 0)", "UPDATE test SET produs='' WHERE id=2", {{1, "a", 10}, {2, "", 0}}},
  };
  for (const Case &c : cases) {
    for (int column :
         {-1, static_cast<int>(COLUMN_ITEM_NUMBER), static_cast<int>(COLUMN_ITEM_PRODUCT)}) {
      SCOPED_TRACE(std::string(c.loaded) + " / " + c.other + " / " + std::to_string(column));
      schema.db().exec("DELETE FROM test");
      schema.db().exec(std::string("INSERT INTO test VALUES (1, 'a', 10), ") + c.loaded);
      load();
      schema.db().exec(c.other);
      EXPECT_EQ(column < 0 ? remove(1) : edit(column, 1, column == COLUMN_ITEM_NUMBER ? "7" : "x"),
                changed);
      EXPECT_EQ(table_rows(schema.db()), c.after);
    }
  }
  // Unchanged NULLs are found as they were: the row is written.
  schema.db().exec("DELETE FROM test");
  schema.db().exec("INSERT INTO test VALUES (1, NULL, NULL)");
  load();
  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 0, "4"),
            "UPDATE test SET id=4 WHERE id=1#\t Row was updated!\n");
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Entry>{{4, "<NULL>", -999}}));
  EXPECT_EQ(remove(0), "DELETE FROM test WHERE id=4#\t Row was deleted!\n");
  EXPECT_EQ(table_rows(schema.db()), std::vector<Entry>{});
}

// After each write the grid holds what the table stores, read back before
// the COMMIT in the same text, so that the next edit of the row is not
// refused as another client's change: CHAR drops trailing blanks, and a
// character above U+FFFF is shown as the load shows it.
TEST_F(DbLive, TheGridHoldsWhatTheTableStores) {
  schema.db().exec("INSERT INTO test VALUES (1, 'a', 10)");
  load();
  int number = 1;
  for (const char *typed : {"milk   ", "pear \xF0\x9F\x8D\x90", "  both  "}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 0, typed),
              update_product_statement(typed, number) + "#\t Row was updated!\n");
    // The next edit of the same row goes through.
    EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 0, std::to_string(number + 1).c_str()),
              update_number_statement(number + 1, number) + "#\t Row was updated!\n");
    number++;
    // The grid shows the row as a load reads it.
    std::vector<Entry> grid = store_rows(model);
    EXPECT_EQ(article_rows(), grid);
    load();
    EXPECT_EQ(store_rows(model), grid);
  }
  // A new row and a renumbered one are read back too.
  EXPECT_EQ(add(), inserted(1));
  EXPECT_EQ(edit(COLUMN_ITEM_PRODUCT, 1, "x "),
            update_product_statement("x ", 1) + "#\t Row was updated!\n");
  EXPECT_EQ(std::get<1>(store_rows(model)[1]), "x");
  EXPECT_EQ(edit(COLUMN_ITEM_NUMBER, 1, "9"),
            update_number_statement(9, 1) + "#\t Row was updated!\n");
  expect_in_step(store_rows(model));
}
