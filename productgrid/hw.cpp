// The reports made here print this file's name: renaming it changes them.
// The loaders of the product list editors and the save handler: every
// failure they meet is reported here.
#include "productgrid.h"
#include "statements.h"

#include "db/batch.h"
#include "db/cluster.h"
#include "db/error_report.h"
#include "text/grid_text.h"
#include "ui/kept_values.h"
#include "ui/outcome.h"
#include "db/sql_text.h"
#include "ui/unsaved.h"

#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <iostream>

namespace {

// Tells in the window what the console said last about a failed save.
void show_save_failure() {
  const std::string &line = last_save_line();
  tell_outcome(NL, outcome_after_report(line, line == "Nothing saved: table test is as it was"
                                                  ? "nothing was done"
                                                  : ""));
}

void print_fetch_line(unsigned int row) {
  std::cout << "\n" CONSOLE_DETAIL_PREFIX "Fetching row " << row << "\t";
}

// The number (or, for `flag`, 0 or 1) of result column `col` for store
// column `column`, with its value as read noted in `item`: a NULL, or a
// whole number the cell cannot show as sent (a flag of 2, a number beyond
// the range of INT). Other texts give the number the connector reads.
gint read_number(sql::ResultSet *r, unsigned int col, gint column, bool flag, Item &item) {
  gint value = flag ? (r->getBoolean(col) ? 1 : 0) : r->getInt(col);
  std::string raw = r->getString(col);
  if (r->wasNull()) {
    item.nulls |= 1u << column;
    return 0;
  }
  if (plain_number(raw) && raw != std::to_string(value))
    keep_original(item.kept, NUM_ITEM_COLUMNS, column, raw, G_TYPE_INT);
  return value;
}

// The product text of result column `col` as the grid holds it: null for
// SQL NULL; its bytes as read are kept when the grid cannot show them.
gchar *read_product(sql::ResultSet *r, unsigned int col, Item &item) {
  std::string raw = r->getString(col);
  if (r->wasNull()) {
    item.nulls |= 1u << COLUMN_ITEM_PRODUCT;
    return NULL;
  }
  gchar *text = grid_gtext(raw);
  if (!shown_exactly(text, raw))
    keep_original(item.kept, NUM_ITEM_COLUMNS, COLUMN_ITEM_PRODUCT, raw, G_TYPE_STRING);
  return text;
}

} // namespace

void add_items() {
  grid_load_problem = failed_load_problem();
  bool fetching = false;
  unsigned int row = 0;
  try {
    std::cout << "1..1" << std::endl;
    std::cout << "\n# Connector/C++ connect basic usage example.." << std::endl;
    std::cout << "\n#" << std::endl;
    std::string statement = program->data_statement();
    sql::ResultSet *result = stmt->executeQuery(statement);
    delete res;
    res = result;
    std::cout << running_line(statement, program->quoted_running) << std::endl;
    counter = (int)res->rowsCount();
    g_return_if_fail(articles != NULL);
    fetching = true;
    while (res->next()) {
      print_fetch_line(row);
      Item item = {FALSE, 0, NULL, 0, 0, NULL};
      try {
        if (program->has_flag)
          item.fixed = read_number(res, 4, COLUMN_ITEM_FIXED, true, item);
        item.number = read_number(res, 1, COLUMN_ITEM_NUMBER, false, item);
        item.product = read_product(res, 2, item);
        item.price = read_number(res, 3, COLUMN_ITEM_PRICE, false, item);
      } catch (...) {
        release_item(item);
        throw;
      }
      g_array_append_val(articles, item);
      row++;
    }
    grid_load_problem.clear();
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    REPORT_SQL_EXCEPTION(NL, e);
  } catch (std::runtime_error &e) {
    REPORT_RUNTIME_ERROR(NL, e);
  }
  if (fetching && !grid_load_problem.empty())
    grid_load_problem = partial_load_problem(row, counter);
  std::cout.flush();
}

void add_products() {
  try {
    std::string statement = program->lookup_statement();
    sql::ResultSet *result = stmt->executeQuery(statement);
    delete res;
    res = result;
    std::cout << running_line(statement, program->quoted_running) << std::endl;
    unsigned int row = 0;
    g_return_if_fail(products != NULL);
    while (res->next()) {
      print_fetch_line(row);
      Prod prod = new_prod(res->getString(1));
      g_array_append_val(products, prod);
      row++;
    }
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    REPORT_SQL_EXCEPTION(NL, e);
  } catch (std::runtime_error &e) {
    REPORT_RUNTIME_ERROR(NL, e);
  }
  std::cout.flush();
}

void save_items(GtkWidget *, gpointer data) {
  GtkTreeModel *model = data ? GTK_TREE_MODEL(data) : items_model;
  if (!stmt)
    return;
  // A grid that does not hold every row of the table would replace it by
  // less than it had.
  if (!model || !grid_load_problem.empty()) {
    const std::string problem = model ? grid_load_problem : no_load_problem();
    tell_outcome(NL, outcome_refused("Not saved: " + problem));
    return;
  }
  if (!session_ready(session) || !save_session_ready(save_session, session)) {
    tell_outcome(NL, outcome_connection_lost());
    return;
  }
  long failed_row = 0;
  try {
    std::string problem = rebuild_test_table(model, failed_row);
    if (!problem.empty()) {
      tell_outcome(NL, outcome_refused("Not saved: " + problem));
      return;
    }
  } catch (sql::SQLException &e) {
    bool lost = connection_gone(e);
    // A failure on the connection of saves is marked there already.
    if (!save_session.lost)
      note_session_error(session, e);
    REPORT_SQL_EXCEPTION(NL, e);
    if (failed_row > 0)
      say(NL, "The save failed at grid row " + std::to_string(failed_row));
    if (!lost && e.getErrorCode() == 4165) {
      const std::string line = "Nothing saved: table test is as it was: " +
                               refused_table_reason(SAVE_TABLE, save_node_mode);
      tell_outcome(NL, outcome_after_report_saying(line, ""));
    } else {
      after_failed_save(lost);
      show_save_failure();
    }
    return;
  } catch (std::runtime_error &e) {
    REPORT_RUNTIME_ERROR(NL, e);
    after_failed_save(false);
    show_save_failure();
    return;
  }
  forget_unsaved();
  tell_outcome(NL, outcome_done("Records saved",
                                row_count_text(gtk_tree_model_iter_n_children(model, NULL)) +
                                    " saved to " SAVE_TABLE));
}
