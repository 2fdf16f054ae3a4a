// The reports made here print this file's name: renaming it changes them.
// The loaders of querygrid: the grid's rows and the lookup list. Every
// failure they meet is reported here and the program goes on.
#include "querygrid.h"
#include "save.h"

#include "db/batch.h"
#include "db/cancel.h"
#include "db/error_report.h"
#include "ui/busy.h"

#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/resultset_metadata.h>
#include <cppconn/statement.h>

#include <cstring>
#include <memory>

namespace {

// Runs the data statement for a result that the connector reads from the
// server as the rows are asked for: it keeps no copy of all rows, and the
// first rows enter the store while the server still sends the others.
// Nothing else may run on the connection until the result is released.
sql::ResultSet *stream_query(const char *statement) {
  sql::ResultSet::enum_type kept = stmt->getResultSetType();
  stmt->setResultSetType(sql::ResultSet::TYPE_FORWARD_ONLY);
  sql::ResultSet *result = NULL;
  try {
    result = stmt->executeQuery(statement);
  } catch (...) {
    stmt->setResultSetType(kept);
    throw;
  }
  stmt->setResultSetType(kept);
  return result;
}

} // namespace

ModelLoad load_items_model(void (*typed)(), void (*rows_read)()) {
  ModelLoad load;
  if (!fld_extract())
    return load;
  GtkListStore *store = NULL;
  bool typed_done = false;
  // Escape or Cancel ends the statement the server runs for the load.
  CancelTarget on(session);
  try {
    // The load's first statements find a lost connection themselves: they
    // only read, so they are sent once more on a new connection.
    redo_if_lost(session, [] { run_cancellable(types_extract); });
    typed_done = true;
    store = new_items_store(fld_cnt, TypeArr);
    delete res;
    res = NULL;
    busy_reading_rows();
    const std::string statement = gtk_entry_get_text(GTK_ENTRY(entry1));
    sql::ResultSet *result = NULL;
    try {
      run_cancellable([&] { result = stream_query(statement.c_str()); });
    } catch (ActionCancelled &) {
      // The statement may have given its result before the cancel came.
      res = result;
      throw;
    }
    res = result;
    bool takes_null[MAX_FIELDS] = {false};
    sql::ResultSetMetaData *meta = res->getMetaData();
    for (int i = 0; i <= fld_cnt && i < (int)meta->getColumnCount(); i++)
      takes_null[i] = meta->isNullable(i + 1) != sql::ResultSetMetaData::columnNoNulls;
    long rows = 0;
    LoadedRows loaded;
    while (res->next()) {
      note_loaded_row(loaded, read_items_row(store, res, fld_cnt, TypeArr));
      if (++rows % 1024 == 0) {
        busy_load_progress(rows, -1);
        cancel_point();
      }
    }
    delete res;
    res = NULL;
    // A result read as it arrives just ends, without a word from the
    // connector, when the server fails after sending some rows.
    throw_held_error(stmt);
    if (rows_read)
      rows_read();
    // The last moment the old grid can stay.
    cancel_point();
    if (typed)
      typed();
    grid_fld_cnt = fld_cnt;
    std::memcpy(grid_types, TypeArr, sizeof grid_types);
    std::memcpy(grid_takes_null, takes_null, sizeof grid_takes_null);
    grid_table_rows = rows;
    grid_loaded_rows = std::move(loaded);
    grid_rewrite_agreed = false;
    // The save prepares its statements anew for the new grid.
    forget_save_statements();
    load.model = GTK_TREE_MODEL(store);
    return load;
  } catch (ActionCancelled &) {
    CancelStageScope over(CANCEL_OVER);
    load.cancelled = true;
    // The rows still to come are not read to their end: the server stops
    // sending them first.
    if (res)
      run_cancellable([] { kill_running_query(session); });
    typed_done = false;
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    load.report = REPORT_SQL_EXCEPTION(NL, e);
  } catch (std::runtime_error &e) {
    load.report = REPORT_RUNTIME_ERROR(NL, e);
  }
  // A load that failed once the types were read leaves no grid.
  if (typed_done && typed)
    typed();
  // The rest of a result cut short is read and dropped here.
  delete res;
  res = NULL;
  if (store)
    g_object_unref(store);
  return load;
}

ErrorReport read_products() {
  if (products == NULL) {
    g_return_if_fail_warning(NULL, "void add_products()", "products != NULL");
    return ErrorReport();
  }
  const std::string statement = gtk_entry_get_text(GTK_ENTRY(entry2));
  try {
    // Escape or Cancel ends the statement on the server.
    run_cancellable([&] {
      sql::ResultSet *result = stmt->executeQuery(statement);
      delete res;
      res = result;
      while (res->next()) {
        Prod prod = new_prod(res->getString(1));
        g_array_append_val(products, prod);
      }
      delete res;
      res = NULL;
    });
    return ErrorReport();
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    return REPORT_SQL_EXCEPTION(NL, e);
  } catch (std::runtime_error &e) {
    return REPORT_RUNTIME_ERROR(NL, e);
  }
}
