// The reports made here print this file's name: renaming it changes them.
// The write-through editing of shoplist-live: every change of the grid is
// one statement on the table, echoed on the console. Each change takes two
// round trips: first a transaction begins with a locking read of the rows
// the statement will reach (and of the number a row is to get), compared
// with what the grid shows; only when that is exactly the one row shown
// (and the number is free) does the statement go, with the COMMIT, in the
// second text, which reads the written row back before the COMMIT so that
// the grid shows what the table stores. The comparison tells NULL from 0
// and ''. Otherwise nothing is written, the list is read again and one
// line says why. A statement that fails is reported and its change to
// the grid undone. A connection found lost by the check has written
// nothing: it is opened again and the check sent once more. A change whose
// answer the lost connection took away may or may not have been made: the
// connection is opened again at once and the list read again. Either way
// grid and table stay equal. Every statement selects its row by id, so ids
// are kept unique, and a row whose id is NULL waits for a Number before
// anything else is done to it.
#include "shoplist.h"

#include "db/cancel.h"
#include "db/cluster.h"
#include "db/error_report.h"
#include "db/journal.h"
#include "ui/outcome.h"
#include "ui/busy.h"
#include "ui/grid_keys.h"
#include "statements.h"

#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <climits>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace {

std::string row_text(gint number) {
  return "Row " + std::to_string(number);
}

// What write_checked returns instead of a row count.
const int FAILED = -1; // reported: the caller undoes its grid change
const int REREAD = -2; // the answer was lost; the grid now shows the table

// Opens the connection again when an earlier action found it lost (no
// question to the server otherwise). On failure the report is printed,
// then one line that nothing was done.
bool connection_ready() {
  if (session_open(session))
    return true;
  tell_outcome("", outcome_connection_lost());
  return false;
}

// How reading the list again went: the grid shows the table; it could not
// be read (reported); the user cancelled it. Unless it was read, the grid
// may differ from the table, and the next change reads the list first.
enum class ReadAgain { read, failed, cancelled };

// The end of the line that says why the list was read again.
std::string read_again_ending(ReadAgain r) {
  switch (r) {
  case ReadAgain::read:
    return ": the list was read again";
  case ReadAgain::failed:
    return ": the list could not be read again";
  default:
    return ": reading the list again was cancelled; the next change reads it first";
  }
}

// Reads the list again, on a connection opened again first when it was
// found lost (`reopen`: opened again whatever). A failure is reported.
// `list_unsure` follows.
ReadAgain reread(GtkListStore *store, bool reopen = false) {
  ReadAgain r = ReadAgain::failed;
  try {
    if ((!reopen && !session.lost) || reopen_session(session))
      r = reread_items(store) ? ReadAgain::read : ReadAgain::failed;
  } catch (ActionCancelled &) {
    r = ReadAgain::cancelled;
  }
  list_unsure = r != ReadAgain::read;
  return r;
}

// After a lost answer: opens the connection again and reads the list, so
// that the grid shows whatever the table holds now.
int reread_after_lost_answer(
    GtkListStore *store,
    const std::string &line = "The connection was lost before the server answered") {
  ReadAgain r = reread(store, true);
  tell_outcome("", outcome_failed(line + read_again_ending(r)));
  return r == ReadAgain::read ? REREAD : FAILED;
}

// Ends the transaction of a check without writing. A connection lost on
// the way has ended it as well; it is marked so and opened again later.
void roll_back() {
  g_return_if_fail(stmt != NULL);
  try {
    stmt->execute(SL_ROLLBACK);
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
  }
}

// The rows a write read back before its COMMIT, as the table stores them.
struct ReadBack {
  std::vector<Item> rows;
  ReadBack() = default;
  ReadBack(const ReadBack &) = delete;
  ReadBack &operator=(const ReadBack &) = delete;
  ~ReadBack() {
    for (Item &row : rows)
      g_free(row.product);
  }
};

// What a failure that wrote nothing tells after its report: a node
// outside its cluster's primary component answers with a lock wait, a
// deadlock or "not ready", and that, not the error, is said.
ActionOutcome nothing_changed(const ErrorReport &report) {
  if (node_left_cluster(session, report.code))
    return outcome_after_report_saying(
        report, left_cluster_text(session.identity.url) + "; Nothing was changed",
        "nothing was done");
  return outcome_after_report(report, "Nothing was changed", "nothing was done");
}

// On a cluster node the text of a write ends after its COMMIT with the
// query of the commit's identity: only its row proves that the node ran
// the COMMIT and went on. (A soak saw a write through a node that was
// rejoining its cluster answered without an error and without that row,
// and the row was not in the table afterwards.) Reads it, for the journal
// too; false when it did not come.
bool commit_confirmed() {
  try {
    if (!stmt->getMoreResults())
      return false;
    std::unique_ptr<sql::ResultSet> rs(stmt->getResultSet());
    if (!rs || !rs->next())
      return false;
    if (journal_on())
      journal_commit_read(rs->getString(1));
    return true;
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    return false;
  }
}

// The server's error code of the last write that failed, 0 when it was
// the program's own failure.
int write_error = 0;

// The number a write gives a row (a new row's, a renumbered row's), for
// the cluster to certify it: 0 for none. On a cluster node the locking
// read of the check holds on that node only, so a write through another
// node could take the same number meanwhile; the write then also inserts
// and deletes a row made of the number alone (its other values NULL), so
// that the write-sets of two writes giving one number share that row's
// key and the cluster refuses the second (1213), whatever their other
// values. Set before the write, taken by it.
std::optional<gint> claimed_number;

// Echoes the statement in `sql_str` and runs it with the COMMIT of the
// transaction that the check began, in one text; with a `read_back`
// condition the rows it selects are read in between, into `back`. Returns
// the number of rows the statement reached, FAILED after the report of a
// failure (nothing was written), or REREAD.
int write_checked(GtkListStore *store, const std::string &read_back = "", ReadBack *back = NULL) {
  g_return_val_if_fail(stmt != NULL, FAILED);
  std::string text = sql_str.str();
  std::cout << text << std::flush;
  // The COMMIT goes with the statement: a cancel comes too late for it.
  CancelTarget on(session);
  CancelStageScope too_late(CANCEL_TOO_LATE);
  ErrorReport report;
  write_error = 0;
  const std::optional<gint> claimed = claimed_number;
  claimed_number.reset();
  const bool claim = claimed && session.identity.galera;
  const bool galera = session.identity.galera;
  bool confirmed = true;
  try {
    int count = 0;
    run_cancellable([&] {
      // The claim's two statements follow the write.
      std::string sent = claim ? text + ";" + claim_number_text(*claimed) : text;
      stmt->execute(commit_text(sent, read_back) + (galera ? ";" JOURNAL_COMMIT_QUERY : ""));
      count = static_cast<int>(stmt->getUpdateCount());
      for (int k = 0; claim && k < 2; k++)
        stmt->getMoreResults();
      if (!read_back.empty()) {
        stmt->getMoreResults();
        std::unique_ptr<sql::ResultSet> rs(stmt->getResultSet());
        while (rs && rs->next())
          if (back)
            back->rows.push_back(read_item(rs.get()));
      }
      // The COMMIT's answer; an error there comes as its exception.
      stmt->getMoreResults();
      confirmed = !galera || commit_confirmed();
    });
    // Not confirmed: what the table holds is read again, and the write is
    // not said to be done.
    if (!confirmed) {
      session.lost = true;
      return reread_after_lost_answer(store, "The cluster node did not confirm the COMMIT");
    }
    return count;
  } catch (sql::SQLException &e) {
    bool lost = note_session_error(session, e);
    write_error = e.getErrorCode();
    report = REPORT_SQL_EXCEPTION("", e);
    if (lost)
      return reread_after_lost_answer(store);
    roll_back();
  } catch (std::runtime_error &e) {
    report = REPORT_RUNTIME_ERROR("", e);
    roll_back();
  }
  tell_outcome("", nothing_changed(report));
  return FAILED;
}

// The change's line in the journal (journal.h).
void journal_change(const char *operation, const std::string &row, JournalOutcome outcome) {
  if (journal_on())
    journal_write(JournalEntry{operation, row, outcome, session.identity.url, ""});
}

// Row i of the grid becomes `row` as the table holds it (its product text
// is copied).
void show_stored_row(GtkListStore *store, GtkTreeIter *iter, guint i, const Item &row) {
  set_item_number(store, iter, i, row.number, row.number_null);
  set_item_product(store, iter, i, row.product);
  Item &item = g_array_index(articles, Item, i);
  item.product_null = row.product_null;
  item.yummy = row.yummy;
  item.yummy_null = row.yummy_null;
  gtk_list_store_set(store, iter, COLUMN_ITEM_YUMMY, row.yummy, -1);
}

// Makes sure of the connection before a change. When the list became
// unsure, reads it again instead, and the change is not made.
bool ready_for_change(GtkListStore *store) {
  if (!connection_ready())
    return false;
  if (!list_unsure)
    return true;
  switch (reread(store)) {
  case ReadAgain::read:
    tell_outcome("", outcome_refused("The list was read again: nothing else was done"));
    break;
  case ReadAgain::failed:
    tell_outcome("", outcome_failed("The list could not be read again: nothing was done"));
    break;
  case ReadAgain::cancelled:
    tell_outcome("", outcome_refused("Reading the list again was cancelled: nothing was done; "
                                     "the next change reads it first"));
    break;
  }
  return false;
}

// Tells the line that begins with `why` and ends with how reading the
// list again went (`r`): refused, or failed when it could not be read.
void tell_read_again(const std::string &why, ReadAgain r) {
  const std::string line = why + read_again_ending(r);
  tell_outcome("", r == ReadAgain::failed ? outcome_failed(line) : outcome_refused(line));
}

// Reads the list again and ends the line that begins with `why`, saying
// whether that worked (a failure is reported first). The grid no longer
// shows the table then, so the next change reads the list first.
bool reread_saying(GtkListStore *store, const std::string &why) {
  ReadAgain r = reread(store);
  tell_read_again(why, r);
  return r == ReadAgain::read;
}

// What a change expects of the table, checked under lock before it
// writes: the row as the grid shows it, exactly once (unless `shown` is
// null, for a new row), and no row numbered `free` (when `free_wanted`).
struct Expected {
  const Item *shown;
  bool free_wanted;
  gint free;
};

// What the check found.
struct Found {
  enum Kind { as_shown, gone, several, changed, taken, failed } kind;
  int rows; // how many rows the shown row's id selects
};

bool same_id(const Item &a, const Item &b) {
  return a.number_null ? b.number_null : !b.number_null && a.number == b.number;
}

// Product and yummy equal, NULL neither '' nor 0.
bool same_values(const Item &a, const Item &b) {
  if (a.product_null != b.product_null || a.yummy_null != b.yummy_null)
    return false;
  return (a.yummy_null || a.yummy == b.yummy) &&
         (a.product_null || g_strcmp0(a.product, b.product) == 0);
}

// Reads the rows of the check from the text just sent, whose last
// statement gives them.
Found compare_locked_rows(int statements, const Expected &want) {
  for (int k = 1; k < statements; k++)
    stmt->getMoreResults();
  std::unique_ptr<sql::ResultSet> rs(stmt->getResultSet());
  int rows = 0;
  bool changed = false, taken = false;
  while (rs && rs->next()) {
    Item row = read_item(rs.get());
    if (want.shown && same_id(row, *want.shown)) {
      rows++;
      changed = changed || !same_values(row, *want.shown);
    } else if (want.free_wanted && !row.number_null && row.number == want.free) {
      taken = true;
    }
    g_free(row.product);
  }
  if (want.shown && rows == 0)
    return {Found::gone, rows};
  if (want.shown && rows > 1)
    return {Found::several, rows};
  if (changed)
    return {Found::changed, rows};
  if (taken)
    return {Found::taken, rows};
  return {Found::as_shown, rows};
}

// Begins the transaction of a change with the locking read of the rows
// that `condition` selects, and compares them with `want`. Only when they
// are as expected does the transaction stay open for the write; otherwise
// it is rolled back before anything else is done. A connection found lost
// here has taken its transaction along, so nothing was written: it is
// opened again and the check sent once more (redo_if_lost; not after the
// read timeout, when the server did not answer).
Found check_rows(const std::string &condition, const Expected &want) {
  g_return_val_if_fail(stmt != NULL, (Found{Found::failed, 0}));
  const std::string text = lock_rows_text(condition);
  // Escape or Cancel ends a read that waits for another client's locks.
  CancelTarget on(session);
  ErrorReport report;
  try {
    Found found = {Found::failed, 0};
    redo_if_lost(session, [&] {
      run_cancellable([&] {
        stmt->execute(text);
        found = compare_locked_rows(3, want);
      });
    });
    if (found.kind != Found::as_shown)
      roll_back();
    return found;
  } catch (ActionCancelled &) {
    CancelStageScope over(CANCEL_OVER);
    roll_back();
    tell_outcome("", outcome_refused(CHANGE_CANCELLED_TEXT));
    return {Found::failed, 0};
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    report = REPORT_SQL_EXCEPTION("", e);
    // Lost, and not to be had again now: nothing was written. A node that
    // left its cluster answers "not ready" (1047), a lost connection too,
    // but it still answers: nothing_changed says why.
    if (session.lost && !node_left_cluster(session, report.code)) {
      std::cout << SESSION_NOTHING_DONE << std::endl;
      tell_outcome("", outcome_connection_lost());
      return {Found::failed, 0};
    }
    roll_back();
  } catch (std::runtime_error &e) {
    report = REPORT_RUNTIME_ERROR("", e);
    roll_back();
  }
  tell_outcome("", nothing_changed(report));
  return {Found::failed, 0};
}

// Says in one line why the check found the rows not as expected (nothing
// was written), and reads the list again.
void refuse_change(GtkListStore *store, const Found &found, const Item *shown, gint free) {
  std::ostringstream why;
  if (found.kind == Found::taken) {
    why << "Number " << free << " is already in the table";
  } else if (shown && shown->number_null && found.kind != Found::changed) {
    why << "The row with no Number is gone, or no longer the only one";
  } else if (found.kind == Found::gone) {
    why << "Row " << shown->number << " is no longer in the table";
  } else if (found.kind == Found::several) {
    why << found.rows << " rows of the table have number " << shown->number
        << ", nothing was written";
  } else {
    why << (shown->number_null ? std::string("The row with no Number") : row_text(shown->number))
        << " was changed by another client, nothing was written";
  }
  reread_saying(store, why.str());
}

// What a statement meant for one table row did.
enum class Outcome {
  done,   // it reached exactly that row
  failed, // it failed, or the list could not be read again: undo the grid change
  reread, // it reached no row or several, and the grid now shows the table
};

// Writes the statement in `sql_str`, which is meant for the one table row
// numbered `number` (or with a NULL id, when `null` is set), after its
// check, and prints `done` when it reached exactly that row (and tells
// `told` in the window), and, with a `read_back` condition, when that
// selects exactly one row after the write (its values are in `back`). A table that cannot lock its
// rows (MyISAM) lets another client in between check and write: when the statement then reached
// none or several rows, reads the list again, so that the grid shows the table, and says so; `verb`
// tells what happened to the several rows. A failure of the reading is reported before that line.
//
// The journal's line names the change `operation` of row `row`: a write
// whose answer was lost, or that reached several rows, is unknown; one
// that reached none wrote nothing.
Outcome write_on_row(GtkListStore *store, gint number, gboolean null, const char *verb,
                     const char *done, const std::string &told, const char *operation,
                     const std::string &row, const std::string &read_back = "",
                     ReadBack *back = NULL) {
  int count = write_checked(store, read_back, back);
  if (count == REREAD || count < 0 || count > 1)
    journal_change(operation, row,
                   count == FAILED ? JournalOutcome::failed : JournalOutcome::unknown);
  if (count == REREAD)
    return Outcome::reread;
  if (count < 0)
    return Outcome::failed;
  if (count == 1 && (read_back.empty() || back->rows.size() == 1)) {
    journal_change(operation, row, JournalOutcome::done);
    tell_outcome("", outcome_done(done, told));
    return Outcome::done;
  }
  if (count == 0)
    journal_change(operation, row, JournalOutcome::failed);
  else if (count == 1)
    journal_change(operation, row, JournalOutcome::unknown);
  std::ostringstream why;
  if (count == 1)
    why << back->rows.size() << " rows of the table have the row's number after the write";
  else if (count == 0 && null)
    why << "The row with no Number is gone, or no longer the only one";
  else if (count == 0)
    why << "Row " << number << " is no longer in the table";
  else
    why << count << " rows of the table had number " << number << " and all were " << verb;
  return reread_saying(store, why.str()) ? Outcome::reread : Outcome::failed;
}

void set_statement(const std::string &text) {
  sql_str.str("");
  sql_str.clear();
  sql_str << text;
}

// The first number from `start` up that no row holds.
bool free_number_from(int start, gint *number) {
  long long n = start;
  while (number_uses.count(static_cast<gint>(n)) && n <= INT_MAX)
    n++;
  if (n > INT_MAX)
    return false;
  *number = static_cast<gint>(n);
  return true;
}

// A statement on a number that several rows hold would reach all of them.
bool number_is_shared(gint number) {
  auto it = number_uses.find(number);
  if (it == number_uses.end() || it->second < 2)
    return false;
  tell_outcome("", outcome_refused("Number " + std::to_string(number) +
                                   " is held by several rows: nothing was changed"));
  return true;
}

// Whether the action on row i must wait, said on one line when it must. A
// statement can select a row whose id is NULL by that alone, so such a row
// may only be given a Number (`numbering`), and only while it is the only
// one; a row whose number others share is left alone.
bool row_refused(guint i, bool numbering) {
  const Item &item = g_array_index(articles, Item, i);
  if (!item.number_null)
    return number_is_shared(item.number);
  guint nulls = null_number_rows();
  if (nulls > 1) {
    tell_outcome(
        "", outcome_refused(
                std::to_string(nulls) +
                " rows have no Number (NULL) and nothing tells them apart: nothing was changed"));
    return true;
  }
  if (numbering)
    return false;
  tell_outcome(
      "", outcome_refused("This row has no Number (NULL): give it one first; nothing was changed"));
  return true;
}

// Row i as the grid shows it now; the product text is its own copy.
struct ShownRow {
  Item item;
  explicit ShownRow(guint i) : item(g_array_index(articles, Item, i)) {
    item.product = g_strdup(item.product);
  }
  ~ShownRow() { g_free(item.product); }
  ShownRow(const ShownRow &) = delete;
  ShownRow &operator=(const ShownRow &) = delete;
};

} // namespace

ErrorReport load_items() {
  return add_items_live();
}

void add_items() {
  load_items();
}

namespace {

// How many times an add tries the next number after another node's write
// took the one it wrote.
const int kAddTries = 5;

// The outcome of one add.
enum class Added { done, failed, taken };

Added add_one(GtkListStore *store) {
  // Another client may have used the number. The list read again then
  // holds it, and the next free number is tried; when the table could not
  // be asked or read, nothing is added. The number stays locked as free
  // until the INSERT commits.
  gint number;
  for (;;) {
    if (!free_number_from(counter, &number)) {
      tell_outcome("", outcome_refused("No free number left for a new row: nothing was added"));
      return Added::failed;
    }
    Found found = check_rows(id_condition(number, false), Expected{NULL, true, number});
    if (found.kind == Found::as_shown)
      break;
    if (found.kind == Found::failed)
      return Added::failed;
    refuse_change(store, found, NULL, number);
    if (number_uses.count(number) == 0)
      return Added::failed;
  }
  Item item = {number, g_strdup("Description here"), 50, FALSE, FALSE, FALSE};
  GtkTreeIter iter;
  append_item(store, item, &iter);
  set_statement(insert_statement(number, item.product, item.yummy));
  counter++;
  ReadBack back;
  claimed_number = number;
  int count = write_checked(store, id_condition(number, false), &back);
  const std::string row = std::to_string(number);
  if (count >= 0) {
    journal_change("add", row, JournalOutcome::done);
    if (back.rows.size() == 1)
      show_stored_row(store, &iter, articles->len - 1, back.rows[0]);
    tell_outcome("", outcome_done("New row created!", row_text(number) + " added to test"));
    show_new_row(GTK_TREE_MODEL(store), &iter);
  }
  if (count != FAILED) {
    if (count == REREAD)
      journal_change("add", row, JournalOutcome::unknown);
    return count == REREAD ? Added::failed : Added::done;
  }
  journal_change("add", row, JournalOutcome::failed);
  remove_item_at(store, &iter, articles->len - 1);
  counter--;
  // On a cluster, a write through another node that gave a row the same
  // number came first (the claim made the cluster certify one against the
  // other): the list is read again, so that it holds that row, and the
  // next free number is tried.
  if (!session.identity.galera || write_error != 1213)
    return Added::failed;
  const ReadAgain r = reread(store);
  // The list read again tells whether it was the number.
  tell_read_again(r == ReadAgain::read && number_uses.count(number)
                      ? "Another node of the cluster gave number " + row + " to a row first"
                      : std::string("Another write came first"),
                  r);
  return r == ReadAgain::read ? Added::taken : Added::failed;
}

} // namespace

void add_item(GtkWidget *, gpointer data) {
  g_return_if_fail(articles != NULL);
  GtkListStore *store = GTK_LIST_STORE(data);
  BusyScope busy;
  if (!ready_for_change(store))
    return;
  for (int tries = 0; tries < kAddTries; tries++)
    if (add_one(store) != Added::taken)
      return;
}

void remove_item(GtkWidget *, gpointer data) {
  GtkListStore *store;
  GtkTreeIter iter;
  guint i;
  BusyScope busy;
  if (!selected_item(GTK_TREE_VIEW(data), &store, &iter, &i) || row_refused(i, false) ||
      !ready_for_change(store))
    return;
  ShownRow shown(i);
  gint number = shown.item.number;
  Found found = check_rows(id_condition(number, false), Expected{&shown.item, false, 0});
  if (found.kind != Found::as_shown) {
    if (found.kind != Found::failed)
      refuse_change(store, found, &shown.item, 0);
    return;
  }
  set_statement(delete_statement(number));
  if (write_on_row(store, number, FALSE, "deleted", "Row was deleted!",
                   row_text(number) + " deleted from test", "remove",
                   std::to_string(number)) != Outcome::done)
    return;
  remove_item_at(store, &iter, i);
  counter--;
}

void cell_edited(GtkCellRendererText *cell, const gchar *path_string, const gchar *new_text,
                 gpointer data) {
  GtkTreeIter iter;
  guint i;
  GtkListStore *store = GTK_LIST_STORE(data);
  BusyScope busy;
  if (!item_at_path(GTK_TREE_MODEL(data), path_string, &iter, &i) || !ready_for_change(store))
    return;
  gint old_number = g_array_index(articles, Item, i).number;
  gboolean was_null = g_array_index(articles, Item, i).number_null;
  int column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), "column"));
  if (column != COLUMN_ITEM_NUMBER && column != COLUMN_ITEM_PRODUCT)
    return;
  gint number = column == COLUMN_ITEM_NUMBER ? std::atoi(new_text) : old_number;
  bool renumbering = column == COLUMN_ITEM_NUMBER && (was_null || number != old_number);
  if (row_refused(i, column == COLUMN_ITEM_NUMBER))
    return;
  if (renumbering && number_uses.count(number)) {
    tell_outcome("", outcome_refused("Number " + std::to_string(number) +
                                     " is already in use by another row: nothing was changed"));
    return;
  }

  // The row as shown, and the number it is to get when that changes.
  ShownRow shown(i);
  std::string condition = id_condition(old_number, was_null);
  if (renumbering)
    condition += " OR " + id_condition(number, false);
  Found found = check_rows(condition, Expected{&shown.item, renumbering, number});
  if (found.kind != Found::as_shown) {
    if (found.kind != Found::failed)
      refuse_change(store, found, &shown.item, number);
    return;
  }

  if (column == COLUMN_ITEM_NUMBER) {
    set_item_number(store, &iter, i, number);
    set_statement(was_null ? number_null_row_statement(number)
                           : update_number_statement(number, old_number));
    std::string row = was_null ? std::string("The row with no Number") : row_text(old_number);
    ReadBack back;
    claimed_number = number;
    Outcome outcome = write_on_row(store, old_number, was_null, "updated", "Row was updated!",
                                   row + " is now " + row_text(number) + " in test", "renumber",
                                   (was_null ? std::string("NULL") : std::to_string(old_number)) +
                                       " to " + std::to_string(number),
                                   id_condition(number, false), &back);
    if (outcome == Outcome::failed)
      set_item_number(store, &iter, i, old_number, was_null);
    else if (outcome == Outcome::done)
      show_stored_row(store, &iter, i, back.rows[0]);
  } else {
    set_item_product(store, &iter, i, new_text);
    set_statement(update_product_statement(new_text, old_number));
    ReadBack back;
    Outcome outcome =
        write_on_row(store, old_number, FALSE, "updated", "Row was updated!",
                     row_text(old_number) + " changed in test", "edit", std::to_string(old_number),
                     id_condition(old_number, false), &back);
    if (outcome == Outcome::failed)
      set_item_product(store, &iter, i, shown.item.product);
    else if (outcome == Outcome::done)
      show_stored_row(store, &iter, i, back.rows[0]);
  }
}
