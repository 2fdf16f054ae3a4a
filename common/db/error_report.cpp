#include "db/error_report.h"

#include "db/connection.h" // print_connection_notes
#include "db/examples.h"

#include <cppconn/exception.h>

#include <cstdio>
#include <cstring>
#include <iostream>

bool connection_gone(const sql::SQLException &e) {
  switch (e.getErrorCode()) {
  case 1047: // a cluster node that is not ready for statements
  case 1053: // the server is shutting down
  case 1927: // the connection was killed
  case 2006: // the server has gone away
  case 2013: // the connection was lost during a query
  case 2055: // the connection was lost at a system error
    return true;
  case 0:
    // The connector's own errors for objects of a closed connection.
    return std::strcmp(e.what(), "Connection has been closed") == 0 ||
           std::strcmp(e.what(), "Statement has been closed") == 0;
  default:
    return false;
  }
}

const char *report_file_name(const char *file, char *buf, unsigned long size) {
  const char *slash = std::strrchr(file, '/');
  std::snprintf(buf, size, "../%s", slash ? slash + 1 : file);
  return buf;
}

const char *sql_exception_message(const sql::SQLException &e) {
  if (e.what()[0])
    return e.what();
  // The connector raises an error without words when a statement run for
  // its rows returned none (a DELETE, SELECT ... INTO OUTFILE).
  if (e.getSQLState() == "00000")
    return "The statement ran but returned no result set to read";
  return "The connector reported an error without a message";
}

ErrorReport report_sql_exception(const char *nl, const char *file, int line,
                                 const sql::SQLException &e) {
  char name[256];
  std::cout << nl << "# ERR: SQLException in " << report_file_name(file, name, sizeof name) << "("
            << GRIDORA_FUNCTION_NA << ") on line " << line << std::endl;
  std::cout << nl << "# ERR: " << sql_exception_message(e)
            << " (MySQL error code: " << e.getErrorCode() << ", SQLState: " << e.getSQLState()
            << " )" << std::endl;
  std::cout << "not ok 1 - examples/connect.php" << std::endl;
  // The lines that name the setting that refused a connection, if this
  // was such a failure.
  print_connection_notes(nl);
  return {true, e.what(), e.getErrorCode(), connection_gone(e)};
}

ErrorReport report_runtime_error(const char *nl, const char *file, int line,
                                 const std::runtime_error &e) {
  char name[256];
  std::cout << nl << "# ERR: runtime_error in " << report_file_name(file, name, sizeof name) << "("
            << GRIDORA_FUNCTION_NA << ") on line " << line << std::endl;
  std::cout << nl << "# ERR: " << e.what() << std::endl;
  std::cout << "not ok 1 - examples/connect.php" << std::endl;
  return {true, e.what(), 0, false};
}
