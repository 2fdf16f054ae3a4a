/*
 * Tells whether a server is a working Galera node, judges from its wsrep_mode whether a table's
 * rows reach the other nodes, and words the cluster's refusals. read_cluster_node() yields the
 * mode string, and the engine and refusal checks rest on mode_has(), which splits such a string.
 * After an error two functions ask a server more: node_left_cluster() on the session's own
 * statement, ask_another_node() on a connection it opens and closes itself. Both turn an SQL
 * exception into an answer rather than pass it on.
 */
#include "db/cluster.h"

#include "db/session.h"
#include "db/sql_text.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>

#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <glib.h>

#include <memory>

std::string cluster_settings_query() {
  return "SHOW VARIABLES WHERE Variable_name IN ('wsrep_on', 'wsrep_provider', 'wsrep_mode')";
}

ClusterNode read_cluster_node(sql::Statement *stmt) {
  std::unique_ptr<sql::ResultSet> r(stmt->executeQuery(cluster_settings_query()));
  return read_cluster_node(r.get());
}

ClusterNode read_cluster_node(sql::ResultSet *r) {
  bool on = false, provider = false;
  ClusterNode node;
  // Rows are matched by name, so their order does not matter. A server without these variables
  // sends no rows, which leaves `on` false and the mode empty.
  while (r->next()) {
    std::string name = r->getString(1), value = r->getString(2);
    if (name == "wsrep_on")
      on = g_ascii_strcasecmp(value.c_str(), "ON") == 0;
    else if (name == "wsrep_provider")
      provider = !value.empty() && g_ascii_strcasecmp(value.c_str(), "none") != 0;
    else if (name == "wsrep_mode")
      node.mode = value;
  }
  // Both are needed: wsrep_on = ON with wsrep_provider = none gives false, since no provider is
  // loaded to replicate the writes.
  node.on = on && provider;
  return node;
}

bool mode_has(const std::string &mode, const std::string &flag) {
  size_t start = 0;
  // Whole items are compared, so a flag that is only part of a longer item does not match. For
  // "A,B" the items start at 0 and 2, then start becomes 4, past the size 3, and the loop ends.
  // Blanks around an item are not stripped.
  while (start <= mode.size()) {
    size_t end = mode.find(',', start);
    if (end == std::string::npos)
      end = mode.size();
    std::string item = mode.substr(start, end - start);
    if (g_ascii_strcasecmp(item.c_str(), flag.c_str()) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

bool engine_replicated(const std::string &engine, const std::string &mode) {
  const char *e = engine.c_str();
  if (g_ascii_strcasecmp(e, "InnoDB") == 0)
    return true;
  if (g_ascii_strcasecmp(e, "MyISAM") == 0)
    return mode_has(mode, "REPLICATE_MYISAM");
  if (g_ascii_strcasecmp(e, "Aria") == 0)
    return mode_has(mode, "REPLICATE_ARIA");
  return false;
}

std::string unreplicated_problem(const std::string &table, const std::string &engine,
                                 const std::string &mode) {
  if (engine_replicated(engine, mode))
    return "";
  return "the cluster does not replicate table " + table + " (engine " + engine +
         "): the other nodes would keep their old rows";
}

std::string no_key_warning(const std::string &table) {
  return "Warning: table " + table +
         " has no primary key: the other nodes of the cluster apply this save slowly: give the "
         "table a primary key";
}

std::string refused_table_reason(const std::string &table, const std::string &mode) {
  if (mode_has(mode, "REQUIRED_PRIMARY_KEY"))
    return "the cluster takes only tables with a primary key (wsrep_mode REQUIRED_PRIMARY_KEY), "
           "and table " +
           table + " is created without one";
  if (mode_has(mode, "STRICT_REPLICATION"))
    return "the cluster takes only tables it replicates (wsrep_mode STRICT_REPLICATION), and "
           "table " +
           table + " is not one";
  return "the cluster does not take table " + table + " as it is created (wsrep_mode " +
         (mode.empty() ? std::string("empty") : mode) + ")";
}

std::vector<std::string> other_nodes(const std::string &url, const std::string &failed_url) {
  std::vector<std::string> urls = server_urls(url), others;
  // A list of one server has no other node, even when its URL differs from failed_url.
  if (urls.size() < 2)
    return others;
  // URLs are compared as exact text: with A, B and C listed and B failed, the result is A, C.
  for (const std::string &u : urls)
    if (u != failed_url)
      others.push_back(u);
  return others;
}

std::optional<bool> ask_another_node(const Session &s,
                                     const std::function<bool(sql::Statement *)> &arrived) {
  std::vector<std::string> others = other_nodes(s.params.url, s.identity.url);
  // Without the cluster's identity there would be nothing to tell a node of the same cluster from
  // a stranger, so no connection is tried.
  if (others.empty() || s.identity.cluster.empty())
    return std::nullopt;
  // A copy, so that the session keeps its own URL list; the other nodes are joined again with
  // commas.
  ConnParams p = s.params;
  p.url.clear();
  for (const std::string &u : others)
    p.url += (p.url.empty() ? "" : ",") + u;
  // Declared outside the try and set to NULL, so that the deletes below also work when opening
  // fails early.
  sql::Driver *driver = NULL;
  sql::Connection *con = NULL;
  sql::Statement *stmt = NULL;
  std::optional<bool> answer;
  try {
    open_connection(p, driver, con, stmt, ConnOptions(), nullptr, s.identity.cluster);
    answer = arrived(stmt);
  } catch (sql::SQLException &) {
  } catch (std::runtime_error &) {
  }
  // Nothing of this is the user's to read.
  clear_connection_notes();
  // The statement goes before the connection it was made from.
  delete stmt;
  delete con;
  return answer;
}

bool row_refused(int code, bool gone) {
  // An error code that is not listed counts as the row's own fault, so a new server or lock error
  // must be added here.
  static const int not_the_row[] = {1205, 1213, 1047, 4165, 1180, 1317, 1927, 1053, 1290, 1836};
  if (gone)
    return false;
  for (int c : not_the_row)
    if (c == code)
      return false;
  return true;
}

bool node_left_cluster(const Session &s, int code) {
  if (code != 1205 && code != 1213 && code != 1047 && code != 4165)
    return false;
  // s.stmt points to a pointer: both levels are checked before the query uses them.
  if (!s.identity.galera || !s.stmt || !*s.stmt)
    return false;
  try {
    std::unique_ptr<sql::ResultSet> r(
        (*s.stmt)->executeQuery("SHOW STATUS LIKE 'wsrep_cluster_status'"));
    return r->next() && g_ascii_strcasecmp(std::string(r->getString(2)).c_str(), "Primary") != 0;
  } catch (sql::SQLException &) {
    // A query that fails proves nothing about the cluster, so the caller's first error stands.
    return false;
  }
}

std::string left_cluster_text(const std::string &url) {
  return "node " + url + " left its cluster";
}
