// Saving by table rebuild. The new table is built and filled under a name
// of its own and only then put in the place of table test, in one step, so
// a failure at any point leaves table test as it was.
#include "productgrid.h"
#include "statements.h"

#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <exception>
#include <memory>

namespace {

// The failure that stopped the row walk, raised again once the walk is
// over (an exception must not cross the toolkit's frames).
std::exception_ptr walk_failure;

bool table_exists(const std::string &table) {
  std::unique_ptr<sql::ResultSet> result(stmt->executeQuery(table_exists_query(table)));
  return result->next() && result->getInt(1) > 0;
}

// Removes what a failed rebuild left; a second failure (a lost connection)
// is not reported again: the next save removes the rest.
void discard_new_table() {
  try {
    stmt->execute("ROLLBACK");
    stmt->execute(drop_table_statement({SAVE_NEW_TABLE}));
  } catch (sql::SQLException &) {
  }
}

} // namespace

gboolean foreach_func(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *iter, gpointer) {
  SavedRow row;
  gchar *product = NULL;
  gtk_tree_model_get(model, iter, COLUMN_ITEM_FIXED, &row.fixed, COLUMN_ITEM_NUMBER, &row.number,
                     COLUMN_ITEM_PRODUCT, &product, COLUMN_ITEM_PRICE, &row.price, -1);
  row.product = product;
  sql_str.str("");
  sql_str.clear();
  write_insert(sql_str, *program, SAVE_NEW_TABLE, row);
  g_free(product);
  try {
    stmt->execute(sql_str.str());
  } catch (...) {
    walk_failure = std::current_exception();
    return TRUE;
  }
  return FALSE;
}

void rebuild_test_table(GtkTreeModel *model) {
  // Tables an interrupted save may have left behind.
  stmt->execute(drop_table_statement({SAVE_NEW_TABLE, SAVE_OLD_TABLE}));
  stmt->execute(creating_statement(*program, SAVE_NEW_TABLE));
  try {
    stmt->execute("START TRANSACTION");
    walk_failure = nullptr;
    gtk_tree_model_foreach(model, foreach_func, NULL);
    if (walk_failure) {
      std::exception_ptr failure = walk_failure;
      walk_failure = nullptr;
      std::rethrow_exception(failure);
    }
    stmt->execute("COMMIT");
    stmt->execute(swap_statement(table_exists(SAVE_TABLE)));
  } catch (...) {
    discard_new_table();
    throw;
  }
  // The rows are saved. Should the old table stay (a lost connection), the
  // next save removes it.
  try {
    stmt->execute(drop_table_statement({SAVE_OLD_TABLE}));
  } catch (sql::SQLException &) {
  }
}
