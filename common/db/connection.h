// Connection parameters and opening the connection.
#ifndef GRIDORA_CONNECTION_H
#define GRIDORA_CONNECTION_H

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
// password on the command line is blanked in `argv` once it has been
// copied.
ConnParams read_conn_params(int argc, char **argv);

// How a connection is opened beyond its four parameters.
struct ConnOptions {
  // Lets one text carry several statements (CLIENT_MULTI_STATEMENTS).
  bool multi_statements = false;
};

// The servers a connection URL names: several, such as the nodes of a
// cluster, are separated by commas (blanks around them are dropped, and
// empty items skipped); a URL without a comma is the one server as given.
std::vector<std::string> server_urls(const std::string &url);

// FALSE when the session's server is a node of a Galera cluster (wsrep_on)
// that is not ready for statements (wsrep_ready OFF).
bool node_ready(sql::Statement *stmt);

// Opens a connection: driver, connect, schema, statement, in this order,
// then prepare_session. A URL with a comma names servers (server_urls):
// they are taken in order and the first that opens and is ready
// (node_ready) is kept; when none is, the last one's error is thrown. An UPDATE on it reports the
// rows it matched, not only those it changed. Every connection of every program, the first and each
// replacement of a lost one, is opened here. Throws sql::SQLException on failure; the objects
// created up to then are released, and `driver`, `con` and `stmt` are set only on success.
void open_connection(const ConnParams &p, sql::Driver *&driver, sql::Connection *&con,
                     sql::Statement *&stmt, const ConnOptions &options = ConnOptions());

// The statements that prepare a fresh session, run in order: utf8mb4, and
// a sql_mode without NO_BACKSLASH_ESCAPES (the programs' string literals
// escape backslashes) and with STRICT_ALL_TABLES (a value the table cannot
// hold is refused, never cut). Every new session passes through here.
void prepare_session(sql::Statement *stmt);

#endif
