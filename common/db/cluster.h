// What a node of a MariaDB Galera cluster asks of a save: the engines it
// replicates, the tables it applies slowly on the other nodes, and its
// refusals told in words. The texts are pure; only read_cluster_node()
// needs the server.
#ifndef GRIDORA_CLUSTER_H
#define GRIDORA_CLUSTER_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct Session;
namespace sql {
class Statement;
class ResultSet;
} // namespace sql

// The replication settings of the program's session.
struct ClusterNode {
  bool on = false;  // the session's writes go to the other nodes of a cluster
  std::string mode; // the node's wsrep_mode, e.g. "REPLICATE_MYISAM,REQUIRED_PRIMARY_KEY"
};

// The query for them: rows of (Variable_name, Value), answered by every
// server, also one that knows nothing of clusters.
std::string cluster_settings_query();
ClusterNode read_cluster_node(sql::Statement *stmt);
// The same from the rows of that query, read by the caller.
ClusterNode read_cluster_node(sql::ResultSet *settings);

// TRUE when `mode` (a comma-separated wsrep_mode) holds `flag`, in any case.
bool mode_has(const std::string &mode, const std::string &flag);
// TRUE when the cluster replicates the rows of a table of `engine`: InnoDB
// always, MyISAM and Aria only when wsrep_mode says so.
bool engine_replicated(const std::string &engine, const std::string &mode);
// Why a save of `table` of `engine` is refused on a node of this mode, or
// "" when the engine is replicated.
std::string unreplicated_problem(const std::string &table, const std::string &engine,
                                 const std::string &mode);
// The warning before a save of `table`, which has no primary key.
std::string no_key_warning(const std::string &table);

// The cluster's refusal of a table definition (4165) in words: what the
// node's wsrep_mode requires that `table` as created lacks.
std::string refused_table_reason(const std::string &table, const std::string &mode);

// A node that answers a COMMIT with 1180 ("Got error ... during COMMIT")
// was cut off from the cluster while the save was on its way: the save's
// write-set may have reached the other nodes and committed there. The
// other nodes of `url` (a URL list, see server_urls) than `failed_url`, in
// the order of the list.
std::vector<std::string> other_nodes(const std::string &url, const std::string &failed_url);
// Asks another node of the cluster of `s` (the program's session, whose
// node refused the COMMIT): opens a connection of its own to the first
// other node of the list that is a ready node of that cluster, runs
// `arrived` there (true when the table holds what the save wrote) and
// closes it. Nothing is printed. nullopt when there is no other node, none
// can be reached, or `arrived` throws: the save is then not confirmed.
std::optional<bool> ask_another_node(const Session &s,
                                     const std::function<bool(sql::Statement *)> &arrived);

// Whether the server of `s`, a cluster node, has left its cluster's
// primary component after error `code` (1205, 1213, 1047 or 4165 only),
// asked on the same connection (SHOW STATUS, which a node outside the
// primary component answers): the error then says less than that. False
// when the node is in it, or cannot be asked.
bool node_left_cluster(const Session &s, int code);
// The words for it: "node tcp://10.0.0.2:3306 left its cluster".
std::string left_cluster_text(const std::string &url);

// Whether an error of a grid row's own statement was that row refused (its
// values, its key): not when the connection is gone (`gone`), nor for the
// errors that tell of the server, its locks or its cluster (a lock wait
// timed out, a deadlock or another node's change first, a node that is not
// ready or left its cluster, the cluster's refusal of the table, a COMMIT
// cut off, the statement or connection killed, a shutdown, read-only).
bool row_refused(int code, bool gone);

#endif
