#include "db/connection.h"

#include "db/config.h"
#include "db/examples.h"

#include <cppconn/connection.h>
#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <glib.h>

#include <cstring>
#include <memory>
#include <optional>

sql::Driver *driver = NULL;
sql::Connection *con = NULL;
sql::Statement *stmt = NULL;
sql::ResultSet *res = NULL;

ConnParams read_conn_params(int argc, char **argv) {
  ConnParams p;
  p.url = argc > 1 ? argv[1] : EXAMPLE_HOST;
  p.user = argc > 2 ? argv[2] : EXAMPLE_USER;
  if (argc > 3) {
    p.pass = argv[3];
    // Keep the password out of the process list.
    std::memset(argv[3], 'x', std::strlen(argv[3]));
  } else {
    p.pass = configured_password();
  }
  p.database = argc > 4 ? argv[4] : configured_database(EXAMPLE_DB);
  return p;
}

void prepare_session(sql::Statement *stmt) {
  stmt->execute("SET NAMES utf8mb4");
  // An empty item left by the removal is accepted by the server.
  stmt->execute("SET SESSION sql_mode = CONCAT(REPLACE(@@SESSION.sql_mode, "
                "'NO_BACKSLASH_ESCAPES', ''), ',STRICT_ALL_TABLES')");
}

std::vector<std::string> server_urls(const std::string &url) {
  if (url.find(',') == std::string::npos)
    return {url};
  std::vector<std::string> urls;
  gchar **items = g_strsplit(url.c_str(), ",", -1);
  for (gchar **item = items; *item; item++) {
    g_strstrip(*item);
    if (**item)
      urls.push_back(*item);
  }
  g_strfreev(items);
  if (urls.empty())
    urls.push_back(url);
  return urls;
}

bool node_ready(sql::Statement *stmt) {
  std::unique_ptr<sql::ResultSet> r(stmt->executeQuery("SHOW VARIABLES LIKE 'wsrep_on'"));
  if (!r->next() || g_ascii_strcasecmp(std::string(r->getString(2)).c_str(), "ON") != 0)
    return true;
  r.reset(stmt->executeQuery("SHOW GLOBAL STATUS LIKE 'wsrep_ready'"));
  return r->next() && g_ascii_strcasecmp(std::string(r->getString(2)).c_str(), "ON") == 0;
}

namespace {

// One server: connect, schema, statement, in this order, then the set-up.
void open_one(const std::string &url, const ConnParams &p, sql::Driver *&driver,
              std::unique_ptr<sql::Connection> &con, std::unique_ptr<sql::Statement> &stmt,
              const ConnOptions &options) {
  driver = get_driver_instance();
  sql::ConnectOptionsMap map;
  map["hostName"] = sql::SQLString(url);
  map["userName"] = sql::SQLString(p.user);
  map["password"] = sql::SQLString(p.pass);
  // An UPDATE then counts the rows it found, also those it left as they
  // were, so that a count of 0 means that no row matched.
  map["CLIENT_FOUND_ROWS"] = true;
  if (options.multi_statements)
    map["CLIENT_MULTI_STATEMENTS"] = true;
  con.reset(driver->connect(map));
  con->setSchema(p.database);
  stmt.reset(con->createStatement());
  prepare_session(stmt.get());
}

} // namespace

void open_connection(const ConnParams &p, sql::Driver *&driver, sql::Connection *&con,
                     sql::Statement *&stmt, const ConnOptions &options) {
  const std::vector<std::string> urls = server_urls(p.url);
  sql::Driver *d = NULL;
  std::unique_ptr<sql::Connection> c;
  std::unique_ptr<sql::Statement> s;
  if (p.url.find(',') == std::string::npos) {
    open_one(p.url, p, d, c, s, options);
  } else {
    // The first server that answers and is ready; else the last one's error.
    std::optional<sql::SQLException> failure;
    for (const std::string &url : urls) {
      try {
        open_one(url, p, d, c, s, options);
        if (node_ready(s.get()))
          break;
        failure.emplace(url + " is a cluster node that is not ready (wsrep_ready OFF)", "08S01",
                        1047);
      } catch (sql::SQLException &e) {
        failure.emplace(e);
      }
      s.reset();
      c.reset();
    }
    if (!c)
      throw *failure;
  }
  driver = d;
  con = c.release();
  stmt = s.release();
}
