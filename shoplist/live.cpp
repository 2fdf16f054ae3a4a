// The reports made here print this file's name: renaming it changes them.
// The write-through editing of shoplist-live: every change of the grid is
// one statement on the table, echoed on the console. A statement that fails
// is reported and its change to the grid undone; one that finds its row
// gone, or shared with rows the grid does not show, says so and reads the
// list again. A change whose answer the lost connection took away may or may
// not have been made: the connection is opened again at once and the list
// read again. Either way grid and table stay equal. Every statement
// selects its row by id, so ids are kept unique: a number that a row gets
// is first looked for in the table, where other clients may have used it,
// and a row whose id is NULL waits for a Number before anything else is
// done to it.
#include "shoplist.h"

#include "db/error_report.h"
#include "ui/outcome.h"
#include "statements.h"

#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <climits>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

std::string row_text(gint number) {
  return "Row " + std::to_string(number);
}

// What run_statement returns instead of a row count.
const int FAILED = -1; // reported: the caller undoes its grid change
const int REREAD = -2; // the answer was lost; the grid now shows the table

// After a lost answer: opens the connection again and reads the list, so
// that the grid shows whatever the table holds now.
int reread_after_lost_answer(GtkListStore *store) {
  const std::string line = "The connection was lost before the server answered";
  if (reopen_session(session) && reread_items(store)) {
    tell_outcome("", outcome_failed(line + ": the list was read again"));
    list_unsure = false;
    return REREAD;
  }
  tell_outcome("", outcome_failed(line + ": the list could not be read again"));
  list_unsure = true;
  return FAILED;
}

// Echoes and runs the statement in `sql_str`. Returns the number of rows it
// changed, FAILED after the report of a failure, or REREAD.
int run_statement(GtkListStore *store) {
  g_return_val_if_fail(stmt != NULL, FAILED);
  std::string text = sql_str.str();
  std::cout << text << std::flush;
  try {
    return stmt->executeUpdate(text);
  } catch (sql::SQLException &e) {
    bool lost = note_session_error(session, e);
    REPORT_SQL_EXCEPTION("", e);
    if (lost)
      return reread_after_lost_answer(store);
  } catch (std::runtime_error &e) {
    REPORT_RUNTIME_ERROR("", e);
  }
  tell_outcome("", outcome_after_report("Nothing was changed", "nothing was done"));
  return FAILED;
}

// Makes sure of the connection before a change. When the list became
// unsure, reads it again instead, and the change is not made.
bool ready_for_change(GtkListStore *store) {
  if (!session_ready(session)) {
    tell_outcome("", outcome_connection_lost());
    return false;
  }
  if (!list_unsure)
    return true;
  if (reread_items(store)) {
    list_unsure = false;
    tell_outcome("", outcome_refused("The list was read again: nothing else was done"));
  } else {
    tell_outcome("", outcome_failed("The list could not be read again: nothing was done"));
  }
  return false;
}

// Reads the list again and ends the line that begins with `why`, saying
// whether that worked (a failure is reported first). The grid no longer
// shows the table then, so the next change reads the list first.
bool reread_saying(GtkListStore *store, const std::string &why) {
  bool reread = reread_items(store);
  list_unsure = !reread;
  const std::string line =
      why + (reread ? ": the list was read again" : ": the list could not be read again");
  tell_outcome("", reread ? outcome_refused(line) : outcome_failed(line));
  return reread;
}

// What a statement meant for one table row did.
enum class Outcome {
  done,   // it reached exactly that row
  failed, // it failed, or the list could not be read again: undo the grid change
  reread, // it reached no row or several, and the grid now shows the table
};

// Runs the statement in `sql_str`, which is meant for the one table row
// numbered `number` (or with a NULL id, when `null` is set), and prints
// `done` when it reached exactly that row (and tells `told` in the window). When it reached none
// (another client has deleted or renumbered the row) or several (another client has added rows with
// the same number), reads the list again, so that the grid shows the table, and says so; `verb`
// tells what happened to the several rows. A failure of the reading is reported before that line.
Outcome run_on_row(GtkListStore *store, gint number, gboolean null, const char *verb,
                   const char *done, const std::string &told) {
  int count = run_statement(store);
  if (count == REREAD)
    return Outcome::reread;
  if (count < 0)
    return Outcome::failed;
  if (count == 1) {
    tell_outcome("", outcome_done(done, told));
    return Outcome::done;
  }
  std::ostringstream why;
  if (count == 0 && null)
    why << "The row with no Number is gone, or no longer the only one";
  else if (count == 0)
    why << "Row " << number << " is no longer in the table";
  else
    why << count << " rows of the table had number " << number << " and all were " << verb;
  return reread_saying(store, why.str()) ? Outcome::reread : Outcome::failed;
}

// What the table says about a number that no row of the grid holds.
enum class Taken { no, yes, unknown };

// Looks in the table for a row numbered `number` that another client has
// added since the list was read. A failure is reported.
Taken number_in_table(gint number) {
  g_return_val_if_fail(stmt != NULL, Taken::unknown);
  try {
    std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery(count_id_statement(number)));
    return rs->next() && rs->getInt(1) > 0 ? Taken::yes : Taken::no;
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    REPORT_SQL_EXCEPTION("", e);
  } catch (std::runtime_error &e) {
    REPORT_RUNTIME_ERROR("", e);
  }
  tell_outcome("", outcome_after_report("Nothing was changed", "nothing was done"));
  return Taken::unknown;
}

// Whether `number`, which no row of the grid holds, is free in the table
// too. When another client has used it, reads the list again and says so.
bool free_in_table(GtkListStore *store, gint number) {
  switch (number_in_table(number)) {
  case Taken::no:
    return true;
  case Taken::yes:
    reread_saying(store, "Number " + std::to_string(number) + " is already in the table");
    return false;
  default:
    return false;
  }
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

} // namespace

void add_items() {
  add_items_live();
}

void add_item(GtkWidget *, gpointer data) {
  g_return_if_fail(articles != NULL);
  GtkListStore *store = GTK_LIST_STORE(data);
  if (!ready_for_change(store))
    return;
  // Another client may have used the number. The list read again then
  // holds it, and the next free number is tried; when the table could not
  // be asked or read, nothing is added.
  gint number;
  for (;;) {
    if (!free_number_from(counter, &number)) {
      tell_outcome("", outcome_refused("No free number left for a new row: nothing was added"));
      return;
    }
    if (free_in_table(store, number))
      break;
    if (number_uses.count(number) == 0)
      return;
  }
  Item item = {number, g_strdup("Description here"), 50, FALSE};
  GtkTreeIter iter;
  append_item(store, item, &iter);
  set_statement(insert_statement(number, item.product, item.yummy));
  counter++;
  int count = run_statement(store);
  if (count >= 0) {
    tell_outcome("", outcome_done("New row created!", row_text(number) + " added to test"));
  }
  if (count != FAILED)
    return;
  remove_item_at(store, &iter, articles->len - 1);
  counter--;
}

void remove_item(GtkWidget *, gpointer data) {
  GtkListStore *store;
  GtkTreeIter iter;
  guint i;
  if (!selected_item(GTK_TREE_VIEW(data), &store, &iter, &i) || row_refused(i, false) ||
      !ready_for_change(store))
    return;
  gint number = g_array_index(articles, Item, i).number;
  set_statement(delete_statement(number));
  if (run_on_row(store, number, FALSE, "deleted", "Row was deleted!",
                 row_text(number) + " deleted from test") != Outcome::done)
    return;
  remove_item_at(store, &iter, i);
  counter--;
}

void cell_edited(GtkCellRendererText *cell, const gchar *path_string, const gchar *new_text,
                 gpointer data) {
  GtkTreeIter iter;
  guint i;
  GtkListStore *store = GTK_LIST_STORE(data);
  if (!item_at_path(GTK_TREE_MODEL(data), path_string, &iter, &i) || !ready_for_change(store))
    return;
  gint old_number = g_array_index(articles, Item, i).number;
  gboolean was_null = g_array_index(articles, Item, i).number_null;
  int column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), "column"));

  if (column == COLUMN_ITEM_NUMBER) {
    gint number = std::atoi(new_text);
    if (row_refused(i, true))
      return;
    if (was_null || number != old_number) {
      if (number_uses.count(number)) {
        tell_outcome("", outcome_refused("Number " + std::to_string(number) +
                                         " is already in use by another row: nothing was changed"));
        return;
      }
      if (!free_in_table(store, number))
        return;
    }
    set_item_number(store, &iter, i, number);
    set_statement(was_null ? number_null_row_statement(number)
                           : update_number_statement(number, old_number));
    std::string row = was_null ? std::string("The row with no Number") : row_text(old_number);
    if (run_on_row(store, old_number, was_null, "updated", "Row was updated!",
                   row + " is now " + row_text(number) + " in test") == Outcome::failed)
      set_item_number(store, &iter, i, old_number, was_null);
  } else if (column == COLUMN_ITEM_PRODUCT) {
    if (row_refused(i, false))
      return;
    gchar *old_product = g_strdup(g_array_index(articles, Item, i).product);
    set_item_product(store, &iter, i, new_text);
    set_statement(update_product_statement(new_text, old_number));
    if (run_on_row(store, old_number, FALSE, "updated", "Row was updated!",
                   row_text(old_number) + " changed in test") == Outcome::failed)
      set_item_product(store, &iter, i, old_product);
    g_free(old_product);
  }
}
