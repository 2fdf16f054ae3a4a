// The reports made here print this file's name: renaming it changes them.
// The loaders of the shopping list editors: the seeding form re-creates
// table test with its sample rows, the live form reads it as it is. Both
// report what goes wrong and return normally. The write-through editor
// also reads the list again when the table no longer holds what its grid
// shows.
#include "shoplist.h"

#include "db/cancel.h"
#include "db/connection.h"
#include "db/error_report.h"
#include "db/examples.h"
#include "statements.h"
#include "text/console.h"
#include "text/grid_text.h"

#include <cppconn/connection.h>
#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

void print_header() {
  std::cout << "1..1" << std::endl;
  std::cout << "# Connector/C++ connect basic usage example.." << std::endl;
  std::cout << "#" << std::endl;
}

// Appends one record per result row to `articles`, each announced by a
// fetch text that ends in a tab and no line end.
void fetch_items(sql::ResultSet *rs) {
  unsigned int row = 0;
  if (articles == NULL) {
    g_return_if_fail_warning(NULL, "void add_items()", "articles != NULL");
    return;
  }
  while (rs->next()) {
    std::cout << CONSOLE_DETAIL_PREFIX "Fetching row " << row << "\t";
    Item item = read_item(rs);
    g_array_append_val(articles, item);
    count_number(item);
    row++;
    if (row % 1024 == 0)
      cancel_point();
  }
  // The fetch texts stay on one unfinished line; show it now all the same.
  std::cout << std::flush;
}

void free_products(std::vector<Item> &rows) {
  for (Item &item : rows)
    g_free(item.product);
  rows.clear();
}

} // namespace

Item read_item(sql::ResultSet *rs) {
  Item item;
  item.number = rs->getInt(1);
  item.number_null = rs->isNull(1);
  if (item.number_null)
    item.number = 0;
  item.product = grid_gtext(rs->getString(2));
  item.product_null = rs->isNull(2);
  item.yummy = rs->getInt(3);
  item.yummy_null = rs->isNull(3);
  return item;
}

ErrorReport add_items_seeding() {
  ErrorReport report;
  std::stringstream sql;
  std::stringstream msg;
  std::unique_ptr<sql::Connection> own_con;
  std::unique_ptr<sql::Statement> own_stmt;
  std::unique_ptr<sql::ResultSet> own_res;

  print_header();
  // Escape or Cancel ends the statement running on the server; the table
  // is left as far as the seeding got, as after a failure.
  sql::Driver *own_driver = NULL;
  sql::Connection *c = NULL;
  sql::Statement *s = NULL;
  const ConnParams params{url, user, pass, database};
  Session own = {params, ConnOptions(), "", &own_driver, &c, &s, NULL, false};
  try {
    open_connection(params, own_driver, c, s, own.options, &own.identity);
    own_con.reset(c);
    own_stmt.reset(s);
    CancelTarget on(own);
    const auto run = [&](const std::string &statement) {
      run_cancellable([&] { own_stmt->execute(statement); });
    };

    run(SL_DROP_TABLE);
    run(SL_CREATE_TABLE);
    say("", "Test table created");

    for (int i = 0; i < EXAMPLE_NUM_TEST_ROWS; i++) {
      sql.str("");
      sql << insert_statement(test_data[i].id, test_data[i].product, test_data[i].yummy);
      std::cout << sql.str() << std::flush;
      run(sql.str());
    }
    say("", "Test table populated");
    if (after_seeding)
      after_seeding();

    run_cancellable([&] { own_res.reset(own_stmt->executeQuery(SL_SELECT_ITEMS)); });
    say("", "Running '" SL_SELECT_ITEMS "'");
    size_t count = own_res->rowsCount();
    std::cout << CONSOLE_DETAIL_PREFIX "Number of rows\t"
              << "res->rowsCount() = " << count << std::endl;
    if (count != EXAMPLE_NUM_TEST_ROWS) {
      msg.str("");
      msg << "Expecting " << EXAMPLE_NUM_TEST_ROWS << "rows, found " << count;
      throw std::runtime_error(msg.str());
    }
    fetch_items(own_res.get());
  } catch (ActionCancelled &) {
    own_res.reset();
    own_stmt.reset();
    own_con.reset();
    throw;
  } catch (sql::SQLException &e) {
    report = REPORT_SQL_EXCEPTION("", e);
  } catch (std::runtime_error &e) {
    report = REPORT_RUNTIME_ERROR("", e);
  }
  own_res.reset();
  own_stmt.reset();
  own_con.reset();
  return report;
}

ErrorReport add_items_live() {
  ErrorReport report;
  print_header();
  counter = 0;
  // Escape or Cancel ends the query on the server.
  CancelTarget on(session);
  try {
    run_cancellable([] { res = stmt->executeQuery(SL_SELECT_ITEMS); });
    say("", "Running '" SL_SELECT_ITEMS "'");
    counter = static_cast<int>(res->rowsCount());
    fetch_items(res);
  } catch (ActionCancelled &) {
    delete res;
    res = NULL;
    counter = 0;
    throw;
  } catch (sql::SQLException &e) {
    report = REPORT_SQL_EXCEPTION("", e);
  } catch (std::runtime_error &e) {
    report = REPORT_RUNTIME_ERROR("", e);
  }
  // Nothing reads the rows again.
  delete res;
  res = NULL;
  return report;
}

bool reread_items(GtkListStore *store) {
  g_return_val_if_fail(articles != NULL && stmt != NULL, false);
  std::vector<Item> rows;
  // Escape or Cancel ends the query on the server, also when it follows a
  // write whose COMMIT was sent: it only reads.
  CancelTarget on(session);
  CancelStageScope open(CANCEL_OPEN);
  try {
    run_cancellable([&] {
      std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery(SL_SELECT_ITEMS));
      while (rs->next())
        rows.push_back(read_item(rs.get()));
    });
  } catch (ActionCancelled &) {
    free_products(rows);
    throw;
  } catch (sql::SQLException &e) {
    free_products(rows);
    note_session_error(session, e);
    REPORT_SQL_EXCEPTION("", e);
    return false;
  } catch (std::runtime_error &e) {
    free_products(rows);
    REPORT_RUNTIME_ERROR("", e);
    return false;
  }
  gtk_list_store_clear(store);
  clear_items();
  for (const Item &item : rows) {
    GtkTreeIter iter;
    append_item(store, item, &iter);
  }
  counter = static_cast<int>(rows.size());
  return true;
}
