// Connection parameters, the configured password and opening the connection.
#ifndef GRIDORA_CONNECTION_H
#define GRIDORA_CONNECTION_H

#include <string>

namespace sql {
class Driver;
class Connection;
class Statement;
} // namespace sql

struct ConnParams {
  std::string url;
  std::string user;
  std::string pass;
  std::string database;
};

// The configured default password: key "password" of group [connection] in
// $XDG_CONFIG_HOME/gridora/gridora.conf (default ~/.config/gridora/). No
// file gives an empty password; a file others can read is refused with a
// message on standard error, and the password is then empty.
std::string configured_password();
// Where configured_password() looks.
std::string config_file_path();

// Reads URL, user, password and schema by position from the command line:
// a parameter is taken when the process received at least that many
// arguments, even when empty; otherwise its default is used. A password on
// the command line is blanked in `argv` once it has been copied.
ConnParams read_conn_params(int argc, char **argv);

// Opens the connection: driver, connect, schema, statement, in this order,
// then makes the session safe for the programs' string literals (no
// NO_BACKSLASH_ESCAPES, utf8mb4). An UPDATE on this connection reports the
// rows it matched, not only those it changed. Throws sql::SQLException on failure; the
// objects created up to then are released.
void open_connection(const ConnParams &p, sql::Driver *&driver, sql::Connection *&con,
                     sql::Statement *&stmt);

// The statements that prepare a fresh session, run in order.
void prepare_session(sql::Statement *stmt);

#endif
