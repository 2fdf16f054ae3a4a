// The loaders of the product list editors and the save handler: every
// failure they meet is reported here.
#include "productgrid.h"
#include "statements.h"

#include "error_report.h"
#include "grid_text.h"

#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <iostream>

namespace {

void print_fetch_line(unsigned int row) {
  std::cout << "\n#\t\t Fetching row " << row << "\t";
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
      Item item;
      item.fixed = program->has_flag ? (res->getBoolean(4) ? 1 : 0) : FALSE;
      item.number = res->getInt(1);
      item.product = grid_gtext(res->getString(2));
      try {
        item.price = res->getInt(3);
      } catch (...) {
        g_free(item.product);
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
      Prod prod;
      prod.product = grid_gtext(res->getString(1));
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
    std::cout << refusal_line(model ? grid_load_problem : no_load_problem()) << std::endl;
    return;
  }
  if (!session_ready(session))
    return;
  try {
    rebuild_test_table(model);
  } catch (sql::SQLException &e) {
    bool lost = note_session_error(session, e);
    REPORT_SQL_EXCEPTION(NL, e);
    after_failed_save(lost);
    return;
  } catch (std::runtime_error &e) {
    REPORT_RUNTIME_ERROR(NL, e);
    after_failed_save(false);
    return;
  }
  std::cout << "\n#\t Records saved" << std::endl;
}
