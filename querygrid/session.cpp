// The program's connection after the server dropped it.
#include "querygrid.h"

#include "connection.h"
#include "error_report.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>

#include <iostream>

void note_connection_error(const sql::SQLException &e) {
  switch (e.getErrorCode()) {
  case 1927: // the connection was killed
  case 2006: // the server has gone away
  case 2013: // the connection was lost during a query
  case 2055: // the connection was lost at a system error
    connection_lost = true;
    break;
  default:
    break;
  }
}

bool ensure_connection() {
  if (!connection_lost)
    return true;
  try {
    if (!con->reconnect()) {
      std::cout << "\n#\t The connection to the server is lost; nothing was done" << std::endl;
      return false;
    }
    prepare_session(stmt);
    connection_lost = false;
    return true;
  } catch (sql::SQLException &e) {
    REPORT_SQL_EXCEPTION(NL, e);
  }
  return false;
}
