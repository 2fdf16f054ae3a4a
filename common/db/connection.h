// Connection parameters and opening the connection.
//
// State kept here (connection.cpp): the settings every connection is opened
// with (read at their first use), the notes of the last opening on each
// thread for the console, the notes for the window's next outcome and the
// transport's note. Connections may be opened on several threads at once
// once the settings have been read (the first opening reads them).
#ifndef GRIDORA_CONNECTION_H
#define GRIDORA_CONNECTION_H

#include "db/conn_settings.h"

#include <string>
#include <vector>

namespace sql {
class Driver;
class Connection;
class Statement;
class ResultSet;
} // namespace sql

// The program's connection to the server (every program has one): the
// driver, the connection, its statement and the result set being read.
// Null until opened.
extern sql::Driver *driver;
extern sql::Connection *con;
extern sql::Statement *stmt;
extern sql::ResultSet *res;

struct ConnParams {
  std::string url;
  std::string user;
  std::string pass;
  std::string database;
};

// Reads URL, user, password and schema by position from the command line:
// a parameter is taken when the process received at least that many
// arguments, even when empty; otherwise its default is used: for the
// password and the schema the configured ones (keys "password" and
// "database", db/config.h), else an empty password and EXAMPLE_DB. A
// password on the command line is overwritten in `argv` once it has been
// copied: one "*" and then NUL bytes.
ConnParams read_conn_params(int argc, char **argv);

// How a connection is opened beyond its four parameters and the
// settings of the configuration file.
struct ConnOptions {
  // Lets one text carry several statements (CLIENT_MULTI_STATEMENTS).
  bool multi_statements = false;
};

// The settings every connection of the process is opened with: read from
// group [connection] of the configuration file when first needed (what
// cannot be used is told once on standard error).
const ConnSettings &connection_settings();
// Test hooks: sets them (the test main sets plain connections); reads them
// from the file again at the next connection.
void set_connection_settings(const ConnSettings &s);
void forget_connection_settings();

// What a new connection reached.
struct ConnIdentity {
  std::string url;             // the server of the URL (one item of a list)
  long long id = 0;            // its connection id on that server
  bool galera = false;         // the server is a node of a Galera cluster (wsrep_on)
  bool ready = true;           // not a node, or a node ready for statements (wsrep_ready)
  std::string cluster;         // the cluster's wsrep_cluster_state_uuid, "" when not a node
  std::string cipher;          // the session's TLS cipher, "" when not encrypted
  long long started = 0;       // when that server started (Unix time, to a second)
  bool socket = false;         // through a Unix socket
  bool plain_fallback = false; // ssl-mode=preferred, and the server offers no TLS
};
// Whether two identities are connections to the same running server: the
// same URL and the same start (a restarted server numbers its connections
// anew).
bool same_running_server(const ConnIdentity &a, const ConnIdentity &b);

// The servers a connection URL names: several, such as the nodes of a
// cluster, are separated by commas (blanks around them are dropped, and
// empty items skipped); a URL without a comma is the one server as given.
std::vector<std::string> server_urls(const std::string &url);

// Opens a connection with the settings of connection_settings(): driver,
// connect (the schema given with it, so that it costs no round trip of its
// own), statement, then one query for what it reached
// (session_identity_query) and the one set-up statement
// (session_setup_statement); with `options.multi_statements` the two go
// as one text (session_opening_text), one round trip. TLS follows ssl-mode: "preferred" opens plain
// only when the server answers that it has no TLS; "required" and above
// refuse a plain session; a Unix socket counts as secure. Every server gets
// the connect timeout and the read and write timeouts.
//
// A URL with a comma names the nodes of one Galera cluster (server_urls):
// they are taken in order and the first that opens, is a node and is ready
// (wsrep_ready) is kept; a server that is not a node of a cluster, or not of
// `cluster` when that is given (a reconnection), is not used and a line
// says so (connection_notes); a single URL with `cluster` is taken the same
// way. When none is kept, the last one's error is thrown. Without
// `cluster` (the first opening of a list) every server of the list is
// opened at once, each on a thread of its own within the connect timeout,
// and a list whose servers reach more than one cluster is refused
// (list_spans_clusters, error code 0, SQL state 08004) with none kept; a
// server that cannot be reached then is checked when a reopening first
// comes to it.
//
// An UPDATE on it reports the rows it matched, not only those it changed.
// Every connection of every program, the first and each replacement of a
// lost one, is opened here. Throws sql::SQLException on failure; the
// objects created up to then are released, and `driver`, `con` and `stmt`
// are set only on success. `identity`, when given, receives what it
// reached.
void open_connection(const ConnParams &p, sql::Driver *&driver, sql::Connection *&con,
                     sql::Statement *&stmt, const ConnOptions &options = ConnOptions(),
                     ConnIdentity *identity = nullptr, const std::string &cluster = "");

// Why the servers of a URL list that were `reached` at its first opening
// are not one cluster, or "" when they are: the ready nodes counted by
// their wsrep_cluster_state_uuid, each server that is not a node as one of
// its own; a node that is not ready is not counted (it is checked when it
// is first used). Names each cluster with its URLs, in the list's order.
// "" too when none is a node: such servers are refused one by one, as not
// nodes of a cluster.
std::string list_spans_clusters(const std::vector<ConnIdentity> &reached);

// The console lines (each beginning with "#\t ") that the last
// open_connection of the calling thread left: why a server of a list was not used, and after a
// failure which setting refused the server, when one did. The SQL exception
// report prints them after itself; a caller whose opening succeeded prints
// them with print_connection_notes.
const std::vector<std::string> &connection_notes();
// Prints them, each after the newline prefix `nl`, and forgets them.
void print_connection_notes(const char *nl);
// Forgets them unprinted.
void clear_connection_notes();

// Runs the one set-up statement of a session (session_setup_statement)
// with the process's settings; `galera` adds the cluster's read wait.
void prepare_session(sql::Statement *stmt, bool galera = false);

// The text the window adds to its next outcome line about the connection
// (a move to another node, and with `with_transport` whether the session is
// encrypted), in lower case and joined by "; ", or "" when there is nothing
// new to tell; each text is given once. The window asks for the transport
// only with an outcome that succeeded, so that the state of the session
// never reads as the cause of a failure; until then it waits. The
// transport's text, when it is given, also goes to `transport` (the window
// keeps it on view), which is emptied otherwise.
std::string take_connection_note(bool with_transport = true, std::string *transport = nullptr);
// The transport's text that waits for the next successful outcome, left
// waiting ("" when there is none): for a success the window tells without
// a line of its own.
std::string pending_transport_note();
// Whether the session is encrypted, for the next successful outcome (in
// place of what was not told yet).
void set_transport_note(const std::string &text);
// Adds `text` to what the window tells next.
void add_connection_note(const std::string &text);

#endif
