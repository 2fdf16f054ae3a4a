// The write-through editing of shoplist-live: every change of the grid is
// one statement on the table, echoed on the console. A statement that fails
// is reported and its change to the grid undone; one that finds its row
// gone, or shared with rows the grid does not show, says so and reads the
// list again. Either way grid and table stay equal. Every statement
// selects its row by id, so ids are kept unique.
#include "globals.h"

#include "error_report.h"
#include "statements.h"

#include <cppconn/exception.h>
#include <cppconn/statement.h>

#include <climits>
#include <cstdlib>
#include <iostream>

namespace {

// Echoes and runs the statement in `sql_str`. Returns the number of rows it
// changed, or -1 after the report of a failure.
int run_statement() {
  g_return_val_if_fail(stmt != NULL, -1);
  std::string text = sql_str.str();
  std::cout << text << std::flush;
  try {
    return stmt->executeUpdate(text);
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    REPORT_SQL_EXCEPTION("", e);
  } catch (std::runtime_error &e) {
    REPORT_RUNTIME_ERROR("", e);
  }
  return -1;
}

// What a statement meant for one table row did.
enum class Outcome {
  done,   // it reached exactly that row
  failed, // it failed, or the list could not be read again: undo the grid change
  reread, // it reached no row or several, and the grid now shows the table
};

// Runs the statement in `sql_str`, which is meant for the one table row
// numbered `number`, and prints `done` when it reached exactly that row.
// When it reached none (another client has deleted or renumbered the row)
// or several (another client has added rows with the same number), reads
// the list again, so that the grid shows the table, and says so; `verb`
// tells what happened to the several rows. A failure of the reading is
// reported before that line.
Outcome run_on_row(GtkListStore *store, gint number, const char *verb, const char *done) {
  int count = run_statement();
  if (count < 0)
    return Outcome::failed;
  if (count == 1) {
    std::cout << done << std::endl;
    return Outcome::done;
  }
  bool reread = reread_items(store);
  if (count == 0)
    std::cout << "#\t Row " << number << " is no longer in the table";
  else
    std::cout << "#\t " << count << " rows of the table had number " << number << " and all were "
              << verb;
  std::cout << (reread ? ": the list was read again" : ": the list could not be read again")
            << std::endl;
  return reread ? Outcome::reread : Outcome::failed;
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
  std::cout << "#\t Number " << number << " is held by several rows: nothing was changed"
            << std::endl;
  return true;
}

} // namespace

void add_items() {
  add_items_live();
}

void add_item(GtkWidget *, gpointer data) {
  g_return_if_fail(articles != NULL);
  GtkListStore *store = GTK_LIST_STORE(data);
  if (!session_ready(session))
    return;
  gint number;
  if (!free_number_from(counter, &number)) {
    std::cout << "#\t No free number left for a new row: nothing was added" << std::endl;
    return;
  }
  Item item = {number, g_strdup("Description here"), 50};
  GtkTreeIter iter;
  append_item(store, item, &iter);
  set_statement(insert_statement(number, item.product, item.yummy));
  counter++;
  if (run_statement() >= 0) {
    std::cout << "#\t New row created!" << std::endl;
    return;
  }
  remove_item_at(store, &iter, articles->len - 1);
  counter--;
}

void remove_item(GtkWidget *, gpointer data) {
  GtkListStore *store;
  GtkTreeIter iter;
  guint i;
  if (!selected_item(GTK_TREE_VIEW(data), &store, &iter, &i) || !session_ready(session))
    return;
  gint number = g_array_index(articles, Item, i).number;
  if (number_is_shared(number))
    return;
  set_statement(delete_statement(number));
  if (run_on_row(store, number, "deleted", "#\t Row was deleted!") != Outcome::done)
    return;
  remove_item_at(store, &iter, i);
  counter--;
}

void cell_edited(GtkCellRendererText *cell, const gchar *path_string, const gchar *new_text,
                 gpointer data) {
  GtkTreeIter iter;
  guint i;
  if (!item_at_path(GTK_TREE_MODEL(data), path_string, &iter, &i) || !session_ready(session))
    return;
  GtkListStore *store = GTK_LIST_STORE(data);
  gint old_number = g_array_index(articles, Item, i).number;
  int column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), "column"));

  if (column == COLUMN_ITEM_NUMBER) {
    gint number = std::atoi(new_text);
    if (number_is_shared(old_number))
      return;
    if (number != old_number && number_uses.count(number)) {
      std::cout << "#\t Number " << number
                << " is already in use by another row: nothing was changed" << std::endl;
      return;
    }
    set_item_number(store, &iter, i, number);
    set_statement(update_number_statement(number, old_number));
    if (run_on_row(store, old_number, "updated", "#\t Row was updated!") == Outcome::failed)
      set_item_number(store, &iter, i, old_number);
  } else if (column == COLUMN_ITEM_PRODUCT) {
    if (number_is_shared(old_number))
      return;
    gchar *old_product = g_strdup(g_array_index(articles, Item, i).product);
    set_item_product(store, &iter, i, new_text);
    set_statement(update_product_statement(new_text, old_number));
    if (run_on_row(store, old_number, "updated", "#\t Row was updated!") == Outcome::failed)
      set_item_product(store, &iter, i, old_product);
    g_free(old_product);
  }
}
