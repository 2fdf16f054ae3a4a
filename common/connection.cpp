/*
 * Finds the connection parameters and opens a MySQL session with them. Parameters come from the
 * command line by position, with the configuration file supplying a password that was not given.
 * Opening then applies the session settings before handing over the connection and its statement.
 */
#include "connection.h"

#include "examples.h"

#include <cppconn/connection.h>
#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <cppconn/statement.h>

#include <glib.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

// These start null. The parameters of open_connection have the same names and hide them there, so
// it sets whichever pointers its caller passes.
sql::Driver *driver = NULL;
sql::Connection *con = NULL;
sql::Statement *stmt = NULL;
sql::ResultSet *res = NULL;

// A relative XDG_CONFIG_HOME is ignored like an unset one, giving .config under the home
// directory; "/tmp/c" gives /tmp/c/gridora/gridora.conf.
std::string config_file_path() {
  // Read the variable each time rather than GLib's cached value.
  const char *xdg = g_getenv("XDG_CONFIG_HOME");
  gchar *base = xdg && g_path_is_absolute(xdg)
                    ? g_strdup(xdg)
                    : g_build_filename(g_get_home_dir(), ".config", NULL);
  gchar *path = g_build_filename(base, "gridora", "gridora.conf", NULL);
  g_free(base);
  std::string result(path);
  g_free(path);
  return result;
}

// Returns an empty string when the file is absent, refused or unreadable, or lacks the key; a
// missing file is silent.
std::string configured_password() {
  std::string path = config_file_path();
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return "";
  // Any group or other permission bit is enough to refuse: mode 0640 fails, 0600 passes.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    g_printerr("gridora: ignoring %s: other users can read it; make it private with "
               "'chmod 600 %s'\n",
               path.c_str(), path.c_str());
    return "";
  }
  GKeyFile *kf = g_key_file_new();
  GError *err = NULL;
  std::string result;
  if (g_key_file_load_from_file(kf, path.c_str(), G_KEY_FILE_NONE, &err)) {
    gchar *pw = g_key_file_get_value(kf, "connection", "password", NULL);
    if (pw) {
      result = pw;
      g_free(pw);
    }
  } else {
    g_printerr("gridora: cannot read %s: %s\n", path.c_str(), err->message);
    g_error_free(err);
  }
  g_key_file_free(kf);
  return result;
}

ConnParams read_conn_params(int argc, char **argv) {
  ConnParams p;
  p.url = argc > 1 ? argv[1] : EXAMPLE_HOST;
  p.user = argc > 2 ? argv[2] : EXAMPLE_USER;
  // An empty third argument still counts as given, so the file is not consulted.
  if (argc > 3) {
    p.pass = argv[3];
    // Keep the password out of the process list.
    std::memset(argv[3], 'x', std::strlen(argv[3]));
  } else {
    p.pass = configured_password();
  }
  p.database = argc > 4 ? argv[4] : EXAMPLE_DB;
  return p;
}

// Takes the backslash escape mode out and adds strict mode, keeping the rest:
// "ANSI_QUOTES,NO_BACKSLASH_ESCAPES" becomes "ANSI_QUOTES,,STRICT_ALL_TABLES".
void prepare_session(sql::Statement *stmt) {
  stmt->execute("SET NAMES utf8mb4");
  // An empty item left by the removal is accepted by the server.
  stmt->execute("SET SESSION sql_mode = CONCAT(REPLACE(@@SESSION.sql_mode, "
                "'NO_BACKSLASH_ESCAPES', ''), ',STRICT_ALL_TABLES')");
}

// Throws on failure and leaves the caller's pointers as they were, since they are assigned after
// the last step that can throw. On success the caller owns con and stmt.
void open_connection(const ConnParams &p, sql::Driver *&driver, sql::Connection *&con,
                     sql::Statement *&stmt, const ConnOptions &options) {
  sql::Driver *d = get_driver_instance();
  sql::ConnectOptionsMap map;
  map["hostName"] = sql::SQLString(p.url);
  map["userName"] = sql::SQLString(p.user);
  map["password"] = sql::SQLString(p.pass);
  // An UPDATE then counts the rows it found, also those it left as they
  // were, so that a count of 0 means that no row matched.
  map["CLIENT_FOUND_ROWS"] = true;
  if (options.multi_statements)
    map["CLIENT_MULTI_STATEMENTS"] = true;
  // Until release, the smart pointers free the statement and then the connection if a later step
  // throws.
  std::unique_ptr<sql::Connection> c(d->connect(map));
  c->setSchema(p.database);
  std::unique_ptr<sql::Statement> s(c->createStatement());
  prepare_session(s.get());
  driver = d;
  con = c.release();
  stmt = s.release();
}
