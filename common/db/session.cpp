// The reports made here print this file's name: renaming it changes them.
#include "db/session.h"

#include "db/error_report.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <cstring>
#include <iostream>

void close_session(Session &s) {
  if (s.res) {
    delete *s.res;
    *s.res = NULL;
  }
  delete *s.stmt;
  *s.stmt = NULL;
  delete *s.con;
  *s.con = NULL;
  s.lost = false;
}

bool note_session_error(Session &s, const sql::SQLException &e) {
  if (!connection_gone(e))
    return false;
  s.lost = true;
  return true;
}

void open_session(Session &s, const ConnParams &p) {
  open_connection(p, *s.driver, *s.con, *s.stmt, s.options);
  s.params = p;
  s.lost = false;
}

namespace {

// The same connection, opened again by the connector.
bool reconnect_in_place(Session &s) {
  try {
    if (!*s.con || !*s.stmt || !(*s.con)->reconnect())
      return false;
    (*s.con)->setSchema(s.params.database);
    prepare_session(*s.stmt);
    return true;
  } catch (sql::SQLException &) {
    // The replacement below tells what is wrong, if anything still is.
    return false;
  }
}

// A new connection and statement in place of the old ones.
void replace_connection(Session &s) {
  sql::Driver *driver = NULL;
  sql::Connection *con = NULL;
  sql::Statement *stmt = NULL;
  open_connection(s.params, driver, con, stmt, s.options);
  if (s.res) {
    delete *s.res;
    *s.res = NULL;
  }
  delete *s.stmt;
  delete *s.con;
  *s.driver = driver;
  *s.con = con;
  *s.stmt = stmt;
}

} // namespace

bool reopen_session(Session &s) {
  try {
    // With several servers, each opening takes the first ready one again.
    if (s.params.url.find(',') != std::string::npos || !reconnect_in_place(s))
      replace_connection(s);
    s.lost = false;
    return true;
  } catch (sql::SQLException &e) {
    REPORT_SQL_EXCEPTION(s.nl, e);
  } catch (std::runtime_error &e) {
    REPORT_RUNTIME_ERROR(s.nl, e);
  }
  s.lost = true;
  return false;
}

bool session_ready(Session &s) {
  if (!s.lost) {
    try {
      // A server that restarted since the last action leaves a connection
      // that only a round trip finds dead.
      if (*s.con && (*s.con)->isValid())
        return true;
    } catch (sql::SQLException &) {
    }
    s.lost = true;
  }
  if (reopen_session(s))
    return true;
  std::cout << s.nl << SESSION_NOTHING_DONE << std::endl;
  return false;
}
