// The reports made here print this file's name: renaming it changes them.
#include "db/session.h"

#include "db/cancel.h"

#include "db/error_report.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <chrono>
#include <exception>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

void close_session(Session &s) {
  // A cancelled action may still be undoing its work on it.
  wait_undone(s);
  if (s.res) {
    delete *s.res;
    *s.res = NULL;
  }
  delete *s.stmt;
  *s.stmt = NULL;
  delete *s.con;
  *s.con = NULL;
  s.lost = false;
  s.identity = ConnIdentity();
}

bool note_session_error(Session &s, const sql::SQLException &e) {
  if (!connection_gone(e))
    return false;
  s.lost = true;
  return true;
}

namespace {

// What the window was last told about the transport, so that it is told
// again only when it changes.
std::string told_transport;
bool loss_timed_out = false;

// Tells the window, once, whether the session is encrypted: when a TLS
// setting is configured, or ssl-mode=preferred found a server without TLS.
void note_transport(const ConnIdentity &id) {
  const ConnSettings &cs = connection_settings();
  if (!cs.tls_configured() && !id.plain_fallback)
    return;
  std::string text;
  if (!id.cipher.empty())
    text = "session encrypted (TLS)";
  else if (id.socket)
    text = "session not encrypted: a Unix socket, secure as it is";
  else if (cs.tls_mode == TlsMode::disabled)
    text = "session not encrypted (ssl-mode=disabled)";
  else
    text = "session not encrypted: the server offers no TLS";
  if (text == told_transport)
    return;
  told_transport = text;
  set_transport_note(text);
}

} // namespace

void open_session(Session &s, const ConnParams &p, const std::string &cluster) {
  open_connection(p, *s.driver, *s.con, *s.stmt, s.options, &s.identity, cluster);
  s.params = p;
  s.lost = false;
  note_transport(s.identity);
}

namespace {

// Ends the connection `old` had, when `now` is on the same running server
// (a restarted server numbers its connections anew, from 1): whatever it
// was doing (a statement, a lock wait, a transaction) is over then.
void end_old_connection(sql::Statement *stmt, const ConnIdentity &old, const ConnIdentity &now) {
  if (!same_running_server(old, now))
    return;
  try {
    stmt->execute("KILL CONNECTION " + std::to_string(old.id));
  } catch (sql::SQLException &) {
    // Already gone (1094), which is what was wanted.
    return;
  }
  // KILL returns before the connection's thread has ended: a COMMIT or a
  // swap under way goes on until it is done. What the server holds is
  // known once the thread is gone.
  const std::string gone = old_connection_query(old.id);
  for (int i = 0; i < 200; i++) {
    try {
      std::unique_ptr<sql::ResultSet> r(stmt->executeQuery(gone));
      if (!r->next() || r->getInt(1) == 0)
        return;
    } catch (sql::SQLException &) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// After a move to another node: a console line, and the window's next
// outcome.
void tell_move(const Session &s, const ConnIdentity &old, const ConnIdentity &now) {
  if (old.url.empty() || now.url == old.url)
    return;
  std::string text = "connection moved to " + now.url + ", another node of the cluster";
  std::cout << s.nl << "#\t The " << text << std::endl;
  add_connection_note("the " + text);
}

// A new connection and statement in place of the old ones.
void replace_connection(Session &s) {
  sql::Driver *driver = NULL;
  sql::Connection *con = NULL;
  sql::Statement *stmt = NULL;
  ConnIdentity id;
  // A reconnection through a URL list stays in the cluster it started on.
  const std::string cluster =
      server_urls(s.params.url).size() > 1 ? s.identity.cluster : std::string();
  open_connection(s.params, driver, con, stmt, s.options, &id, cluster);
  end_old_connection(stmt, s.identity, id);
  if (s.res) {
    delete *s.res;
    *s.res = NULL;
  }
  delete *s.stmt;
  delete *s.con;
  *s.driver = driver;
  *s.con = con;
  *s.stmt = stmt;
  tell_move(s, s.identity, id);
  s.identity = id;
  note_transport(id);
}

} // namespace

void reopen_or_throw(Session &s) {
  // Always a new connection, opened as the first was: the connector's
  // reconnection would cost a ping and a SET NAMES of its own, and wait
  // for a server that does not answer once more than the connect timeout.
  // With several servers, each opening takes the first ready one again.
  replace_connection(s);
  print_connection_notes(s.nl);
  s.lost = false;
}

bool reopen_session(Session &s, ErrorReport *report) {
  ErrorReport told;
  try {
    reopen_or_throw(s);
    return true;
  } catch (sql::SQLException &e) {
    told = REPORT_SQL_EXCEPTION(s.nl, e);
  } catch (std::runtime_error &e) {
    told = REPORT_RUNTIME_ERROR(s.nl, e);
  }
  if (report)
    *report = told;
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

bool session_open(Session &s) {
  if (!s.lost && *s.con)
    return true;
  if (reopen_session(s))
    return true;
  std::cout << s.nl << SESSION_NOTHING_DONE << std::endl;
  return false;
}

namespace {

// Runs `action` once. Null when it went through; the error when it threw
// because the connection is gone, with `timed_out` saying whether the read
// timeout ended the wait. Any other error is thrown, `s` marked lost when
// it says so.
std::exception_ptr run_first(Session &s, const std::function<void()> &action, bool &timed_out) {
  auto started = std::chrono::steady_clock::now();
  try {
    action();
    return nullptr;
  } catch (sql::SQLException &e) {
    if (!note_session_error(s, e))
      throw;
    double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    timed_out = waited >= connection_settings().read_timeout - 0.5;
    return std::current_exception();
  }
}

// Runs `action` once more, on the connection opened again.
void run_again(Session &s, const std::function<void()> &action) {
  try {
    action();
  } catch (sql::SQLException &e) {
    note_session_error(s, e);
    throw;
  }
}

} // namespace

void redo_if_lost(Session &s, const std::function<void()> &action) {
  loss_timed_out = false;
  bool timed_out = false;
  std::exception_ptr gone = run_first(s, action, timed_out);
  if (!gone)
    return;
  // The read timeout ended the wait: a server that does not answer is
  // not asked again now; the next action opens the connection anew.
  if (timed_out) {
    loss_timed_out = true;
    std::rethrow_exception(gone);
  }
  // A server that cannot be reached now: its error is the action's.
  try {
    reopen_or_throw(s);
  } catch (sql::SQLException &) {
    s.lost = true;
    throw;
  }
  run_again(s, action);
}

bool first_statements(Session &s, const std::function<void()> &first) {
  bool timed_out = false;
  std::exception_ptr gone = run_first(s, first, timed_out);
  if (!gone)
    return true;
  // A server that gave no answer within the read timeout is tried once by
  // the opening again (a new connection), and not asked the statements
  // twice.
  if (!session_open(s))
    return false;
  if (timed_out)
    std::rethrow_exception(gone);
  run_again(s, first);
  return true;
}

bool last_loss_was_timeout() {
  return loss_timed_out;
}
