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
//
// State kept here (session.cpp): what the window was last told of the
// transport, so that it is told again only when it changes, and whether the
// last loss redo_if_lost met came after the read timeout. Each Session holds
// its own connection's state.
#ifndef GRIDORA_SESSION_H
#define GRIDORA_SESSION_H

#include "db/connection.h"
#include "db/error_report.h" // connection_gone
#include "text/console.h"

#include <functional>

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
  sql::ResultSet **res;                   // the result set the program keeps, or null
  bool lost;                              // set by note_session_error, cleared by a reopening
  ConnIdentity identity = ConnIdentity(); // what the connection reached
};

// Marks `s` lost when `e` says the connection is gone; returns whether.
bool note_session_error(Session &s, const sql::SQLException &e);

// Opens `s` with `p` (see open_connection); throws sql::SQLException.
// With `cluster` (the wsrep_cluster_state_uuid of another session of the
// program) a URL list takes only a node of that cluster.
void open_session(Session &s, const ConnParams &p, const std::string &cluster = "");

// Opens `s` again now: a new connection and statement from the driver, with
// the same parameters and settings, in place of the old ones (the old
// result set, statement and connection are deleted). A URL list is tried in
// order again and gives only a node of the cluster the session reached
// first; a move to another node is told in one console line and in the
// window's next outcome. When the new connection reached the same running
// server as the old one, it ends the old one there (KILL CONNECTION of its
// id), so that whatever the old one was doing is over before the caller
// checks or retries. On failure the SQL exception report is printed once
// (with the lines of connection_notes), the old objects stay, `s` stays
// lost and the result is false; `report`, when given, receives the report.
bool reopen_session(Session &s, ErrorReport *report = nullptr);
// The same without the report: throws the opening's error, `s` unchanged.
void reopen_or_throw(Session &s);

// Called by every action before it sends anything: true when the
// connection works, opening it again first when it was lost or does not
// answer. Otherwise reports (see reopen_session), prints one line saying
// that nothing was done, and returns false; the next action tries again.
// It costs a round trip (a ping): an action that finds a lost connection
// from its own first statement uses session_open and redo_if_lost instead.
bool session_ready(Session &s);

// Closes `s` for good: deletes its result set (when it keeps one),
// statement and connection, each set to null, and clears `lost`. For the
// end of the process and the tests' reset only: an action that finds the
// connection lost opens it again (session_ready).
void close_session(Session &s);

// As session_ready without the ping: true unless `s` is known to be lost
// and cannot be opened again now (then reported as session_ready does).
bool session_open(Session &s);

// Runs `action`, which sends its statements through *s.stmt and may run
// twice without harm: a read, or statements inside a transaction that a
// lost connection rolls back (the COMMIT not among them). When it throws
// because the connection is gone (connection_gone), and not because the
// server gave no answer within the read timeout (a server that does not
// answer is not asked twice), `s` is opened again (reopen_session) and
// `action` runs once more on the new connection. Whatever the last run
// throws goes to the caller with `s` marked lost when it says so; when the
// reopening fails, its error is thrown (the caller reports it, once).
void redo_if_lost(Session &s, const std::function<void()> &action);

// As redo_if_lost for an action that reports a server it cannot reach
// itself, as session_ready does: runs `first`, the action's first
// statements, which may run twice without harm; when they find the
// connection gone, `s` is opened again and they run once more, but not
// after the read timeout (a server that does not answer is not asked
// twice: the error is thrown once `s` is open again). False when `s`
// cannot be opened again: reported with the line that nothing was done.
// Any other error is thrown, `s` marked lost when it says so.
bool first_statements(Session &s, const std::function<void()> &first);

// Test hook: whether the last error of redo_if_lost on any session came
// after the read timeout (the server gave no answer in time).
bool last_loss_was_timeout();

// The line session_ready prints when the server cannot be reached.
#define SESSION_NOTHING_DONE CONSOLE_PREFIX "The connection to the server is lost; nothing was done"

#endif
