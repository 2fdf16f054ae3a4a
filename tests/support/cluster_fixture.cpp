/*
 * Controls a three-node cluster by running scripts/cluster.sh, and gives a test its own schema
 * there. ClusterSchema brings the cluster up, creates the database through node 1 and waits until
 * nodes 2 and 3 list it; node() then opens each connection on first use. If a step fails, the
 * constructor does not throw but records state and reason, so state() comes before any other use.
 * NodeGlobal holds a reference to a Db, so it must be destroyed before that connection is closed.
 */
#include "cluster_fixture.h"

#include "console.h"
#include "db/sql_text.h"

#include <cppconn/exception.h>

#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace gridora_test {

namespace {

// Runs scripts/cluster.sh COMMAND DIR BASE [NODE]; its output goes to the
// test's own. Returns the exit status, or -1.
int run_cluster_script(const std::string &command, const std::string &node = "") {
  std::string script = source_path("scripts/cluster.sh");
  std::string dir = env_or("GRIDORA_CLUSTER_DIR", "");
  std::string base = env_or("GRIDORA_CLUSTER_BASE", "");
  // Without both settings the script is not run; -1 differs from 0 and 77, so cluster_up counts it
  // as a failure.
  if (dir.empty() || base.empty())
    return -1;
  std::vector<std::string> args = {"bash", script, command, dir, base};
  if (!node.empty())
    args.push_back(node);
  return run_command(args);
}

} // namespace

ClusterState cluster_up(std::string &why) {
  // Tested ahead of the script so that the reason names the variable instead of a bare exit
  // status.
  if (env_or("GRIDORA_CLUSTER_DIR", "").empty()) {
    why = "GRIDORA_CLUSTER_DIR is not set: run the tests through scripts/test.sh";
    return ClusterState::failed;
  }
  int rc = run_cluster_script("ensure");
  if (rc == 0)
    return ClusterState::up;
  // Status 77 becomes `unavailable`, which GRIDORA_NEED_CLUSTER turns into a skip; other non-zero
  // results make the test fail.
  if (rc == 77) {
    why = "galera-4, rsync or the state transfer scripts are not installed (scripts/deps.sh)";
    return ClusterState::unavailable;
  }
  why = "the test cluster did not start (scripts/cluster.sh ensure exited " + std::to_string(rc) +
        ")";
  return ClusterState::failed;
}

bool cluster_stop_node(int node) {
  return run_cluster_script("stop-node", std::to_string(node)) == 0;
}

bool cluster_start_node(int node) {
  return run_cluster_script("start-node", std::to_string(node)) == 0;
}

std::string cluster_faults_problem() {
  std::string dir = env_or("GRIDORA_CLUSTER_DIR", ""), base = env_or("GRIDORA_CLUSTER_BASE", "");
  if (dir.empty() || base.empty())
    return "GRIDORA_CLUSTER_DIR is not set: run the tests through scripts/test.sh";
  auto quoted = [](const std::string &s) {
    gchar *q = g_shell_quote(s.c_str());
    std::string out = q;
    g_free(q);
    return out;
  };
  // shell_output hands back text, not an exit status, so success is marked by `ready`, echoed
  // after `&&`. Standard error is merged in so that a failure's message becomes the returned
  // reason.
  std::string out = shell_output("bash " + quoted(source_path("scripts/cluster.sh")) + " faults " +
                                 quoted(dir) + " " + quoted(base) + " 2>&1 && echo ready");
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  if (out == "ready")
    return "";
  return out.empty() ? "scripts/cluster.sh faults failed" : out;
}

bool cluster_fault(const std::string &kind, int node) {
  return run_cluster_script(kind + "-node", std::to_string(node)) == 0;
}

bool cluster_heal() {
  return run_cluster_script("heal") == 0;
}

int cluster_port(int node) {
  // Ports follow the base: with 13300, node 2 listens on 13302.
  return std::atoi(env_or("GRIDORA_CLUSTER_BASE", "0").c_str()) + node;
}

std::string cluster_url(int node) {
  return "tcp://127.0.0.1:" + std::to_string(cluster_port(node));
}

ConnParams cluster_params(int node, const std::string &schema) {
  ConnParams p = server_params(schema);
  p.url = cluster_url(node);
  return p;
}

ClusterSchema::ClusterSchema() {
  state_ = cluster_up(why_);
  if (state_ != ClusterState::up)
    return;
  static std::atomic<int> seq{0};
  // The process id separates test programs running at the same time and the counter separates
  // schemas within one, as in gc_4711_0 and gc_4711_1.
  name_ = "gc_" + std::to_string(getpid()) + "_" + std::to_string(seq++);
  try {
    Db admin(cluster_params(1, ""));
    // Process ids are reused, so a run that ended without its destructor may have left a schema of
    // this name.
    admin.exec("DROP DATABASE IF EXISTS " + name_);
    admin.exec("CREATE DATABASE " + name_ + " DEFAULT CHARACTER SET utf8mb4");
  } catch (sql::SQLException &e) {
    state_ = ClusterState::failed;
    why_ = std::string("creating the schema on node 1: ") + e.what();
    return;
  }
  // The other nodes apply the new schema a moment later: a program that
  // opened it through them before that would find no such database.
  for (int n : {2, 3}) {
    try {
      Db other(cluster_params(n, ""));
      other.exec("SET SESSION wsrep_sync_wait = 1");
      const std::string q =
          "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " +
          sql_literal(name_.c_str());
      if (!wait_until([&] { return other.scalar(q) == "1"; }, 30)) {
        state_ = ClusterState::failed;
        why_ = "node " + std::to_string(n) + " did not get schema " + name_;
        return;
      }
    } catch (sql::SQLException &e) {
      state_ = ClusterState::failed;
      why_ = "waiting for the schema on node " + std::to_string(n) + ": " + e.what();
      return;
    }
  }
}

ClusterSchema::~ClusterSchema() {
  // Closed before the DROP, so that no open transaction on these connections holds a metadata lock
  // it would wait for.
  for (auto &d : dbs_)
    d.reset();
  if (state_ != ClusterState::up)
    return;
  // A node the test stopped is started again for the next test.
  std::string why;
  if (cluster_up(why) != ClusterState::up)
    return;
  // An exception leaving a destructor would end the whole test program, so a failed DROP is
  // ignored.
  try {
    Db admin(cluster_params(1, ""));
    admin.exec("DROP DATABASE IF EXISTS " + name_);
  } catch (sql::SQLException &) {
  }
}

void ClusterSchema::sync() {
  // The query's result does not matter: node() has set wsrep_sync_wait, so the read returns once
  // the node has caught up.
  for (int n : {2, 3})
    node(n).rows("SELECT 1");
}

Db &ClusterSchema::node(int node) {
  // Nodes count from 1 and the array from 0. After forget() the slot is empty, so the next call
  // reconnects and sets the session variable again.
  std::unique_ptr<Db> &d = dbs_[node - 1];
  if (!d) {
    d.reset(new Db(params(node)));
    d->exec("SET SESSION wsrep_sync_wait = 1");
  }
  return *d;
}

NodeGlobal::NodeGlobal(Db &node, const std::string &name, const std::string &value)
    : node_(node), name_(name) {
  // Read before the SET below, or the destructor would restore the new value.
  old_ = node_.scalar("SELECT @@GLOBAL." + name_);
  node_.exec("SET GLOBAL " + name_ + " = " + sql_literal(value.c_str()));
}

NodeGlobal::~NodeGlobal() {
  // Reported as a test failure rather than thrown, since a destructor must not throw and later
  // tests would run with the changed setting.
  try {
    node_.exec("SET GLOBAL " + name_ + " = " + sql_literal(old_.c_str()));
  } catch (sql::SQLException &e) {
    ADD_FAILURE() << "restoring " << name_ << ": " << e.what();
  }
}

} // namespace gridora_test
