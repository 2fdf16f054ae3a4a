// The reports made here print this file's name: renaming it changes them.
// Saving by table rebuild. The new table is built and filled under a name
// of its own and only then put in the place of table test, in one step, so
// a failure at any point leaves table test as it was. Only when the answer
// to that step is lost is the outcome unknown until the server is asked.
// The rows go in, and the swap is made, on the connection of saves, the
// INSERTs in batches of many (batch.h); the rest runs on the program's.
#include "productgrid.h"
#include "statements.h"

#include "db/batch.h"
#include "db/cluster.h"
#include "db/error_report.h"
#include "ui/kept_values.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <exception>
#include <iostream>
#include <memory>
#include <vector>

namespace {

// The failure that stopped the row walk, raised again once the walk is
// over (an exception must not cross the toolkit's frames).
std::exception_ptr walk_failure;

// Whether the current save has sent the step that swaps the tables.
bool swap_sent = false;

// The connection id of the session the current save began on, and the
// names of its new and old tables.
unsigned long long save_id = 0;
std::string new_table, old_table;

std::string last_line; // what say() printed last

void say(const std::string &line) {
  ::say(NL, line);
  last_line = line;
}

std::string table_engine(const std::string &table) {
  std::unique_ptr<sql::ResultSet> result(stmt->executeQuery(table_engine_query(table)));
  return result->next() ? std::string(result->getString(1)) : "";
}

bool table_exists(const std::string &table) {
  std::unique_ptr<sql::ResultSet> result(stmt->executeQuery(table_exists_query(table)));
  return result->next() && result->getInt(1) > 0;
}

// The character set of the product column of table test when it is not the
// schema's default: the new table keeps it, so that the bytes written read
// back the same.
std::string product_charset() {
  std::unique_ptr<sql::ResultSet> r(stmt->executeQuery(product_charset_query(SAVE_TABLE)));
  if (!r->next())
    return "";
  std::string charset = r->getString(1);
  return charset == r->getString(2) ? "" : charset;
}

// Takes the save's lock and names, and removes the tables that broken saves
// left behind: this session's own names (a session before it may have had
// its id) and those of saves that no longer run. Tables of another program's
// running save, those of saves through other nodes of a cluster, and every
// other table, stay.
void begin_save(const ClusterNode &node) {
  unsigned long long tag = 0;
  if (node.on) {
    std::unique_ptr<sql::ResultSet> t(stmt->executeQuery(node_tag_query()));
    tag = t->next() ? t->getUInt64(1) : 0;
  }
  std::unique_ptr<sql::ResultSet> r(stmt->executeQuery(save_lock_query(tag)));
  save_id = r->next() ? r->getUInt64(1) : 0;
  new_table = save_new_table(save_id);
  old_table = save_old_table(save_id);
  std::vector<std::string> leftovers = {new_table, old_table};
  r.reset(stmt->executeQuery(leftover_tables_query(tag)));
  while (r->next())
    leftovers.push_back(r->getString(1));
  stmt->execute(drop_table_statement(leftovers));
}

// Removes what a failed rebuild left; a second failure (a lost connection)
// is not reported again: the connection is opened again for the check
// that follows, which removes the rest.
void discard_new_table() {
  try {
    save_stmt->execute("ROLLBACK");
  } catch (sql::SQLException &e) {
    note_session_error(save_session, e);
  }
  try {
    // A swap whose answer was lost may have run: the check that follows
    // needs the new table where it is, and takes the lock again.
    if (swap_sent && save_session.lost) {
      stmt->execute(release_save_lock_statement(save_id));
      return;
    }
    stmt->execute(drop_table_statement({new_table}));
    stmt->execute(release_save_lock_statement(save_id));
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
  }
}

// Whether the connection of `s` is there and answers a round trip.
bool connection_answers(Session &s) {
  if (s.lost || !*s.con)
    return false;
  try {
    return (*s.con)->isValid();
  } catch (sql::SQLException &) {
    return false;
  }
}

// After a lost connection, on the program's connection: removes the tables
// the save used. Returns whether the new table had been swapped in; throws when the
// server cannot tell.
bool swapped_and_cleaned() {
  // The lost session's lock keeps another save from taking its tables for
  // leftovers meanwhile.
  stmt->execute(take_save_lock_statement(save_id, 5));
  bool swapped = !table_exists(new_table);
  stmt->execute(drop_table_statement({new_table, old_table}));
  stmt->execute(release_save_lock_statement(save_id));
  return swapped;
}

} // namespace

// Appends the INSERT of one grid row to the list of statements in `data`.
gboolean foreach_func(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *iter, gpointer data) {
  SavedRow row;
  gchar *product = NULL;
  guint nulls = 0;
  gchar **kept = NULL;
  gtk_tree_model_get(model, iter, COLUMN_ITEM_FIXED, &row.fixed, COLUMN_ITEM_NUMBER, &row.number,
                     COLUMN_ITEM_PRODUCT, &product, COLUMN_ITEM_PRICE, &row.price,
                     COLUMN_ITEM_NULLS, &nulls, COLUMN_ITEM_KEPT, &kept, -1);
  row.product = product;
  // Cells nobody edited go back as they were read.
  const char *as_read[NUM_ITEM_COLUMNS];
  for (int i = 0; i < NUM_ITEM_COLUMNS; i++)
    as_read[i] = value_as_read(nulls, kept, i);
  sql_str.str("");
  sql_str.clear();
  write_insert(sql_str, *program, new_table, row, as_read);
  g_free(product);
  g_strfreev(kept);
  try {
    static_cast<std::vector<std::string> *>(data)->push_back(sql_str.str());
  } catch (...) {
    walk_failure = std::current_exception();
    return TRUE;
  }
  return FALSE;
}

std::string save_node_mode;

std::string rebuild_test_table(GtkTreeModel *model, long &failed_row) {
  failed_row = 0;
  ClusterNode node = read_cluster_node(stmt);
  save_node_mode = node.mode;
  swap_sent = false;
  begin_save(node);
  stmt->execute(creating_statement(*program, new_table, product_charset()));
  try {
    if (node.on) {
      // The new table gets the server's default engine.
      std::string problem = unreplicated_problem(SAVE_TABLE, table_engine(new_table), node.mode);
      if (!problem.empty()) {
        discard_new_table();
        return problem;
      }
    }
    std::vector<std::string> statements = {"START TRANSACTION"};
    walk_failure = nullptr;
    gtk_tree_model_foreach(model, foreach_func, &statements);
    if (walk_failure) {
      std::exception_ptr failure = walk_failure;
      walk_failure = nullptr;
      std::rethrow_exception(failure);
    }
    const size_t rows = statements.size() - 1;
    statements.push_back("COMMIT");
    size_t done = 0;
    try {
      run_batches(save_stmt, statements, nullptr, done);
    } catch (sql::SQLException &e) {
      note_session_error(save_session, e);
      if (done >= 1 && done <= rows)
        failed_row = (long)done;
      throw;
    }
    std::string swap = swap_statement(table_exists(SAVE_TABLE), new_table, old_table);
    // The swap goes alone, so that a lost answer leaves no doubt whether it
    // was sent.
    swap_sent = true;
    try {
      save_stmt->execute(swap);
    } catch (sql::SQLException &e) {
      note_session_error(save_session, e);
      throw;
    }
  } catch (...) {
    discard_new_table();
    throw;
  }
  // The rows are saved. Should the old table stay (a lost connection), it
  // is removed over a new connection, or else by the next save.
  try {
    stmt->execute(drop_table_statement({old_table}));
    stmt->execute(release_save_lock_statement(save_id));
  } catch (sql::SQLException &e) {
    if (note_session_error(session, e) && reopen_session(session)) {
      try {
        stmt->execute(drop_table_statement({old_table}));
      } catch (sql::SQLException &again) {
        note_session_error(session, again);
      }
    }
  }
  return "";
}

void after_failed_save(bool lost) {
  // The clean-up may have found a connection gone too.
  lost = lost || session.lost || save_session.lost;
  // Table test changes only by the swap, in one step: a failure before it,
  // or one the server reported, leaves the table as it was.
  if (!lost) {
    say("Nothing saved: table test is as it was");
    return;
  }
  // A connection broke. The server may have swapped the tables before the
  // answer was lost: ask it over the program's connection (opened again
  // when it broke too), and remove what the save left.
  if (!connection_answers(session) && !reopen_session(session)) {
    say(swap_sent ? "Save not confirmed: the server cannot be reached to see what table test holds"
                  : "Nothing saved: table test is as it was");
    return;
  }
  try {
    bool swapped = swapped_and_cleaned();
    if (!swap_sent)
      say("Nothing saved: table test is as it was");
    else if (swapped)
      say("Save not confirmed: the answer was lost, but table test holds the saved rows");
    else
      say("Save not confirmed: the answer was lost, and table test is as it was");
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    REPORT_SQL_EXCEPTION(NL, e);
    say(swap_sent ? "Save not confirmed: load the grid again to see what table test holds"
                  : "Nothing saved: table test is as it was");
  }
}

const std::string &last_save_line() {
  return last_line;
}
