// The reports made here print this file's name: renaming it changes them.
#include "app/startup.h"

#include "db/error_report.h"

#include <cppconn/exception.h>

bool connect_or_report(const ConnParams &p, Session &s) {
  try {
    open_session(s, p);
    print_connection_notes(s.nl);
    return true;
  } catch (sql::SQLException &e) {
    REPORT_SQL_EXCEPTION(s.nl, e);
  } catch (std::runtime_error &e) {
    REPORT_RUNTIME_ERROR(s.nl, e);
  }
  return false;
}

bool connect_from_command_line(int argc, char **argv, Session &s) {
  return connect_or_report(read_conn_params(argc, argv), s);
}
