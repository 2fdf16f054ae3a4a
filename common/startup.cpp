/*
 * Turns an SQL or runtime error while connecting into a printed report and a false result;
 * exceptions of other types pass through to the caller.
 */
#include "startup.h"

#include "error_report.h"

#include <cppconn/exception.h>

bool connect_or_report(const ConnParams &p, const char *nl, sql::Driver *&driver,
                       sql::Connection *&con, sql::Statement *&stmt) {
  try {
    open_connection(p, driver, con, stmt);
    return true;
  } catch (sql::SQLException &e) {
    // SQLException derives from std::runtime_error, so its handler has to come first or the
    // general one would take it.
    REPORT_SQL_EXCEPTION(nl, e);
  } catch (std::runtime_error &e) {
    REPORT_RUNTIME_ERROR(nl, e);
  }
  return false;
}

bool connect_from_command_line(int argc, char **argv, const char *nl, sql::Driver *&driver,
                               sql::Connection *&con, sql::Statement *&stmt) {
  return connect_or_report(read_conn_params(argc, argv), nl, driver, con, stmt);
}
