// The test command's three-node Galera cluster on loopback
// (scripts/cluster.sh): started by the first test that needs it, kept for
// the rest of the run and stopped by the test command at the end.
#ifndef GRIDORA_TEST_CLUSTER_FIXTURE_H
#define GRIDORA_TEST_CLUSTER_FIXTURE_H

#include "fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace gridora_test {

enum class ClusterState {
  up,          // all three nodes are synced
  unavailable, // the packages it needs are not installed: the test skips
  failed,      // it should run but does not: the test fails
};

// Starts every node that does not run and waits until all three are
// synced. `why` says what is missing or what went wrong.
ClusterState cluster_up(std::string &why);
// Stops node `node` (1 to 3) cleanly; starts it again and waits until it is
// synced.
bool cluster_stop_node(int node);
bool cluster_start_node(int node);

// The faults of the soak (scripts/cluster.sh): "" when they can be made
// here, else why not.
std::string cluster_faults_problem();
// Makes fault `kind` ("kill", "pause", "cut" or "isolate") on node `node`;
// heals every fault and waits until the three nodes are whole again.
bool cluster_fault(const std::string &kind, int node);
bool cluster_heal();

// The SQL port of node `node`, and its "tcp://127.0.0.1:PORT".
int cluster_port(int node);
std::string cluster_url(int node);
ConnParams cluster_params(int node, const std::string &schema);

// A fresh schema on the cluster for one test, with a client connection to
// each node; dropped at the end. Waits for the cluster first: check
// `state()` before using it.
class ClusterSchema {
public:
  ClusterSchema();
  ~ClusterSchema();
  ClusterState state() const { return state_; }
  const std::string &why() const { return why_; }
  const std::string &name() const { return name_; }
  ConnParams params(int node) const { return cluster_params(node, name_); }
  // A connection to node `node` whose reads wait until the node has
  // applied everything committed anywhere in the cluster before them.
  Db &node(int node);
  // Waits until nodes 2 and 3 have applied everything committed so far, so
  // that a program reading through them sees what the test wrote.
  void sync();
  // Drops the connection to a node the test has stopped.
  void forget(int node) { dbs_[node - 1].reset(); }

private:
  ClusterState state_;
  std::string why_;
  std::string name_;
  std::unique_ptr<Db> dbs_[3];
};

// Sets a global variable of one node for as long as it lives; then the
// old value comes back.
class NodeGlobal {
public:
  NodeGlobal(Db &node, const std::string &name, const std::string &value);
  ~NodeGlobal();

private:
  Db &node_;
  std::string name_, old_;
};

} // namespace gridora_test

// In a test body or SetUp: skips when the cluster cannot be had, fails
// when it should run and does not.
#define GRIDORA_NEED_CLUSTER(schema)                                                               \
  do {                                                                                             \
    if ((schema).state() == gridora_test::ClusterState::unavailable)                               \
      GTEST_SKIP() << "no test cluster: " << (schema).why();                                       \
    ASSERT_EQ((schema).state(), gridora_test::ClusterState::up) << (schema).why();                 \
  } while (0)

#endif
