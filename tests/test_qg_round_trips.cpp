// querygrid's round trips: a load and a save through the test proxy, which
// counts what the program's connections send. A later change that adds a
// round trip fails here.
#include "db/batch.h"
#include "proxy.h"
#include "test_qg_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace gridora_test;
using namespace qg_test;

namespace {

class DbQgRoundTrips : public QgTest {
protected:
  void SetUp() override {
    QgTest::SetUp();
    reopen_through(session, proxy);
  }
  // The texts the proxy kept that hold an INSERT: the save's batches.
  int batches() { return texts_with("INSERT INTO"); }
  int texts_with(const std::string &word) {
    int n = 0;
    for (const std::string &text : proxy.statements())
      n += text.find(word) != std::string::npos;
    return n;
  }
  Proxy proxy;
};

// A statement of four fields: a type query per field, the data and the
// lookup, and nothing more: six is the aim; seven today (SHOW ERRORS after
// the data).
TEST_F(DbQgRoundTrips, ALoadOfFourFieldsTakesSix) {
  proxy.reset_count();
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  EXPECT_LE(proxy.round_trips(), 7) << proxy.log_text();
  EXPECT_EQ(proxy.connections(), 0) << proxy.log_text();
}

// A save of one batch and of three, on the connection of saves that the
// first save opened: one round trip for each batch after the first, and
// for the rest four (the checks, the transaction's start with the check
// against other clients' changes, the batch, the read-back with COMMIT).
// The first save of a grid prepares the user's condition, in two texts of
// their own; the saves after it find them prepared.
TEST_F(DbQgRoundTrips, ASaveTakesFourAndOnePerFurtherBatch) {
  for (int rows : {4, 2 * BATCH_STATEMENTS + 500}) {
    SCOPED_TRACE(rows);
    if (rows > 4) {
      db().exec("DELETE FROM test");
      db().exec(
          "INSERT INTO test SELECT CONCAT('Pen ', seq), seq, seq % 97, seq % 2 FROM seq_1_to_" +
          std::to_string(rows));
    }
    ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
    proxy.reset_count();
    proxy.keep_statements(true);
    save();
    EXPECT_EQ(texts_with("PREPARE"), 2) << proxy.log_text();
    proxy.reset_count();
    save();
    EXPECT_EQ(texts_with("PREPARE"), 0) << proxy.log_text();
    int most = 4 + batches() - 1;
    EXPECT_GE(batches(), rows > 4 ? 2 : 1) << proxy.log_text();
    EXPECT_LE(proxy.round_trips(), most) << proxy.log_text();
    EXPECT_EQ(proxy.connections(), 0) << proxy.log_text();
    EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM test"), std::to_string(rows));
  }
}

// A connection of saves opened again (here: the server ended it) holds
// none of the statements prepared on the old one: the save prepares them
// again, and later saves find them.
TEST_F(DbQgRoundTrips, AReopenedConnectionOfSavesPreparesAgain) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  save();
  db().exec("KILL CONNECTION " + std::to_string(save_session.identity.id));
  for (int prepares : {2, 0}) {
    SCOPED_TRACE(prepares);
    proxy.reset_count();
    proxy.keep_statements(true);
    std::string out = save();
    EXPECT_NE(out.find("Records saved"), std::string::npos) << out;
    EXPECT_EQ(texts_with("PREPARE"), prepares) << proxy.log_text();
  }
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM test"), "4");
}

// The first load and the first save after the server was restarted send
// no ping first: their first statement finds the connection lost, and is
// sent once more on a new one.
TEST(DbQgRestartRoundTrips, TheFirstActionsAfterARestartSendNoPing) {
  PrivateServer server;
  ASSERT_TRUE(server.started());
  std::unique_ptr<Db> db = server.create_schema("rt");
  create_sample_tables(*db);
  const std::string url = server.params("rt").url;
  Proxy proxy(std::stoi(url.substr(url.rfind(':') + 1)));
  ConnParams p = server.params("rt");
  p.url = proxy.url();
  open_program(p);
  CoutCapture cout;
  ASSERT_EQ(load_grid(cout, EXAMPLE_QUERY_1), "");
  save_grid(cout);
  for (const char *action : {"load", "save"}) {
    SCOPED_TRACE(action);
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start());
    proxy.reset_count();
    std::string out =
        std::string(action) == "load" ? load_grid(cout, EXAMPLE_QUERY_1) : save_grid(cout);
    const std::string log = proxy.log_text();
    std::vector<std::string> sent = proxy.command_log();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].find(" PING"), std::string::npos) << log;
    // The same statement again, on the new connection.
    const std::string first = sent[0].substr(sent[0].find(' '));
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [&](const std::string &e) { return e.substr(e.find(' ')) == first; }),
              2)
        << log;
    EXPECT_EQ(proxy.connections(), 1) << log;
    // The statement that met the lost connection, the opening of a new one
    // (the program's connection takes one statement a text: 6; the
    // connection of saves several: 5), then the action's own (load 7, save
    // 6 for its one batch): reopening costs what opening costs.
    EXPECT_LE(proxy.round_trips(), std::string(action) == "load" ? 1 + 6 + 7 : 1 + 5 + 6) << log;
    EXPECT_EQ(grid_rows(items_model).size(), 4u) << out;
    if (std::string(action) == "save") {
      EXPECT_NE(out.find("Records saved"), std::string::npos) << out;
    }
  }
  db.reset();
  close_program();
}

} // namespace
