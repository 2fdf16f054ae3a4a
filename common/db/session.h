// The life of one connection to the server: it is marked lost when the
// connector says it is gone, and the next action that needs the server
// opens it again with the same parameters and the same session set-up.
// The connector's automatic reconnect option is never used: it would roll
// back and reset the session without a word.
//
// A program keeps its connector objects in its own globals; its Session
// points at them, so that every statement the program runs goes through
// whatever connection is current. A program may keep several sessions
// (each with its own globals), all handled by these functions.
#ifndef GRIDORA_SESSION_H
#define GRIDORA_SESSION_H

#include "db/connection.h"
#include "db/error_report.h" // connection_gone
#include "text/console.h"

namespace sql {
class ResultSet;
class SQLException;
} // namespace sql

struct Session {
  ConnParams params;   // what it was opened with; reopening uses the same
  ConnOptions options; // how it was opened
  const char *nl;      // the newline prefix of the program's reports
  sql::Driver **driver;
  sql::Connection **con;
  sql::Statement **stmt;
  sql::ResultSet **res; // the result set the program keeps, or null
  bool lost;            // set by note_session_error, cleared by a reopening
};

// Marks `s` lost when `e` says the connection is gone; returns whether.
bool note_session_error(Session &s, const sql::SQLException &e);

// Opens `s` with `p` (see open_connection); throws sql::SQLException.
void open_session(Session &s, const ConnParams &p);

// Opens `s` again now: Connection::reconnect() first (not for a URL of
// several servers, which are tried in order again), and when that cannot,
// a new connection and statement from the driver in place of the old ones
// (the old result set, statement and connection are deleted). Either way
// the schema is selected and the session prepared again. On failure the
// SQL exception report is printed once, the old objects stay, `s` stays
// lost and the result is false.
bool reopen_session(Session &s);

// Called by every action before it sends anything: true when the
// connection works, opening it again first when it was lost or does not
// answer. Otherwise reports (see reopen_session), prints one line saying
// that nothing was done, and returns false; the next action tries again.
bool session_ready(Session &s);

// Closes `s` for good: deletes its result set (when it keeps one),
// statement and connection, each set to null, and clears `lost`. For the
// end of the process and the tests' reset only: an action that finds the
// connection lost opens it again (session_ready).
void close_session(Session &s);

// The line session_ready prints when the server cannot be reached.
#define SESSION_NOTHING_DONE CONSOLE_PREFIX "The connection to the server is lost; nothing was done"

#endif
