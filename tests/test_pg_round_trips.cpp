// The product editors' round trips: loads and saves through the test
// proxy, which counts what the program's connections send. A later change
// that adds a round trip fails here.
#include "db/batch.h"
#include "productgrid.h"
#include "proxy.h"
#include "test_pg_support.h"
#include "ui/unsaved.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace gridora_test;
using namespace pg_test;

namespace {

// The commands of the proxy's log without their connection's number.
std::vector<std::string> commands(const Proxy &proxy) {
  std::vector<std::string> sent = proxy.command_log();
  for (std::string &c : sent)
    c = c.substr(c.find(' ') + 1);
  return sent;
}

long count(const std::vector<std::string> &sent, const std::string &command) {
  return std::count(sent.begin(), sent.end(), command);
}

class DbPgRoundTrips : public ProgramTest {
protected:
  void TearDown() override {
    if (view)
      gtk_widget_destroy(view);
    if (view)
      g_object_unref(view);
    view = NULL;
    ProgramTest::TearDown();
  }
  void load() {
    if (view) {
      gtk_widget_destroy(view);
      g_object_unref(view);
    }
    CoutCapture quiet;
    GtkTreeModel *list = NULL;
    view = GTK_WIDGET(g_object_ref_sink(create_grid_view(&items, &list)));
  }
  std::string save() {
    CoutCapture out;
    save_items(NULL, items);
    return out.take();
  }
  // The texts the proxy kept that hold an INSERT: the save's batches.
  int batches() {
    int n = 0;
    for (const std::string &text : proxy.statements())
      n += text.find("INSERT INTO") != std::string::npos;
    return n;
  }
  Proxy proxy;
  GtkWidget *view = NULL;
  GtkTreeModel *items = NULL;
};

// A save of one batch and of three, over a table as the program creates
// it (rewritten in place), on the connection of saves that the first save
// opened: at most five and one per batch, and two for the check against
// other clients' changes; it takes two and one per batch (the queries, the
// batches, the first with the check and the DELETE, and COMMIT with the
// locks' release), no ping.
TEST_F(DbPgRoundTrips, ASaveTakesTwoAndOnePerBatch) {
  open(productgrid_lite_program);
  reopen_through(session, proxy);
  for (int rows : {2, 2 * BATCH_STATEMENTS + 500}) {
    SCOPED_TRACE(rows);
    if (rows > 2) {
      schema.db().exec("DELETE FROM test");
      schema.db().exec("INSERT INTO test SELECT seq, CONCAT('Pen ', seq), seq % 97, seq % 2 "
                       "FROM seq_1_to_" +
                       std::to_string(rows));
    }
    load();
    ASSERT_EQ(save(), "\n#\t Records saved\n");
    proxy.reset_count();
    proxy.keep_statements(true);
    ASSERT_EQ(save(), "\n#\t Records saved\n");
    int most = 2 + batches();
    EXPECT_GE(batches(), rows > 2 ? 2 : 1) << proxy.log_text();
    EXPECT_EQ(count(commands(proxy), "PING"), 0) << proxy.log_text();
    EXPECT_LE(proxy.round_trips(), most) << proxy.log_text();
    EXPECT_EQ(proxy.connections(), 0) << proxy.log_text();
    EXPECT_EQ(schema.db().scalar("SELECT COUNT(*) FROM test"), std::to_string(rows));
  }
}

// The texts the proxy kept that hold `text`.
int kept_with(const Proxy &proxy, const std::string &text) {
  int n = 0;
  for (const std::string &t : proxy.statements())
    n += t.find(text) != std::string::npos;
  return n;
}

// productgrid's grid area and the entries of its statements, as its window
// has them, without the window: add_treeview loads into them.
class ProductgridArea {
public:
  ProductgridArea() {
    sw = GTK_WIDGET(g_object_ref_sink(gtk_scrolled_window_new(NULL, NULL)));
    entry1 = GTK_WIDGET(g_object_ref_sink(gtk_entry_new()));
    entry2 = GTK_WIDGET(g_object_ref_sink(gtk_entry_new()));
    gtk_entry_set_text(GTK_ENTRY(entry1), EXAMPLE_QUERY_1);
    gtk_entry_set_text(GTK_ENTRY(entry2), EXAMPLE_QUERY_2);
  }
  ~ProductgridArea() {
    gtk_widget_destroy(sw);
    g_object_unref(sw);
    g_object_unref(entry1);
    g_object_unref(entry2);
    sw = entry1 = entry2 = NULL;
  }
  std::string load() {
    CoutCapture out;
    add_treeview();
    return out.take();
  }
};

} // namespace

// A save of one batch and of three over a table that is not as the
// program creates it (a column more), after the "Rebuild table" question's
// yes, on the connection of saves that the first save opened: it takes
// three and one per batch, no ping: the queries, the comparison of the
// table's definition with the new one's, the batches (the first with the
// drops, the new table and START TRANSACTION, the last with the digest and
// COMMIT) and the check with the swap, the drop and the locks' release.
TEST_F(DbPgRoundTrips, ARebuildingSaveTakesThreeAndOnePerBatch) {
  open(productgrid_lite_program);
  reopen_through(session, proxy);
  QuestionAnswers yes;
  for (int rows : {2, 2 * BATCH_STATEMENTS + 500}) {
    SCOPED_TRACE(rows);
    if (rows > 2) {
      schema.db().exec("DELETE FROM test");
      schema.db().exec("INSERT INTO test SELECT seq, CONCAT('Pen ', seq), seq % 97, seq % 2 "
                       "FROM seq_1_to_" +
                       std::to_string(rows));
    }
    schema.db().exec("ALTER TABLE test ADD COLUMN note INT");
    load();
    ASSERT_EQ(save(), "\n#\t Records saved\n");
    // Once more over a table with a column more: the same rows, asked
    // about again or not, rebuilt again.
    schema.db().exec("ALTER TABLE test ADD COLUMN note INT");
    proxy.reset_count();
    proxy.keep_statements(true);
    ASSERT_EQ(save(), "\n#\t Records saved\n");
    int most = 3 + batches();
    EXPECT_GE(batches(), rows > 2 ? 3 : 1) << proxy.log_text();
    EXPECT_EQ(count(commands(proxy), "PING"), 0) << proxy.log_text();
    EXPECT_EQ(kept_with(proxy, "RENAME TABLE"), 1) << proxy.log_text();
    EXPECT_LE(proxy.round_trips(), most) << proxy.log_text();
    EXPECT_EQ(proxy.connections(), 0) << proxy.log_text();
    EXPECT_EQ(schema.db().scalar("SELECT COUNT(*) FROM test"), std::to_string(rows));
    EXPECT_EQ(table_columns(schema.db()),
              (std::vector<std::string>{"id int(11)", "product char(50)", "price int(11)",
                                        "flag tinyint(1)"}));
  }
  EXPECT_EQ(yes.titles, (std::vector<std::string>{"Rebuild table", "Rebuild table"}));
}

// Each product editor's load sends its statements and nothing else: the
// data statement and the lookup (pricegrid has none), no ping first. The
// connection is found lost by the data statement itself.
TEST_F(DbPgRoundTrips, ALoadSendsItsStatementsAndNoPing) {
  struct Case {
    const ProductProgram *program;
    std::vector<std::string> sent;
  };
  const std::string data = std::string("QUERY ") + EXAMPLE_QUERY_1;
  const std::string lookup = std::string("QUERY ") + EXAMPLE_QUERY_2;
  const Case cases[] = {
      {&productgrid_program, {data, lookup}},
      {&productgrid_lite_program, {data, lookup}},
      {&pricegrid_program, {"QUERY SELECT id, product, price FROM test ORDER BY id ASC"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program == &productgrid_program        ? "productgrid"
                 : c.program == &productgrid_lite_program ? "productgrid-lite"
                                                          : "pricegrid");
    open(*c.program);
    reopen_through(session, proxy);
    std::unique_ptr<ProductgridArea> area;
    if (c.program == &productgrid_program) {
      area = std::make_unique<ProductgridArea>();
      area->load();
    } else {
      load();
    }
    proxy.reset_count();
    if (area)
      area->load();
    else
      load();
    EXPECT_EQ(commands(proxy), c.sent) << proxy.log_text();
    EXPECT_EQ(proxy.round_trips(), (int)c.sent.size()) << proxy.log_text();
    EXPECT_EQ(proxy.connections(), 0) << proxy.log_text();
    EXPECT_EQ(store_rows(area ? items_model : items).size(), 2u);
    area.reset();
    if (view) {
      gtk_widget_destroy(view);
      g_object_unref(view);
      view = NULL;
    }
    close_program();
  }
}

// productgrid's load while the server cannot be reached: its data
// statement finds the connection gone, the opening again fails, and the
// grid, its row array and its unsaved edits stay as they were; the console
// says so as after a failed ping.
TEST_F(DbPgRoundTrips, ALoadThatCannotReachTheServerKeepsTheGridAndItsEdits) {
  open(productgrid_program);
  reopen_through(session, proxy);
  ProductgridArea area;
  area.load();
  {
    CoutCapture quiet;
    add_item(NULL, NULL);
  }
  ASSERT_TRUE(has_unsaved_edits());
  GtkWidget *shown = treeview;
  const std::vector<Line> rows = store_rows(items_model);
  ASSERT_EQ(rows.size(), 3u);
  proxy.set_down(true);
  std::string out = area.load();
  EXPECT_TRUE(matches(out, R"(\n# ERR: SQLException in \.\./session\.cpp.*\n\n# ERR: .*\n)"
                           R"(not ok 1 - examples/connect\.php\n)"
                           "\n" SESSION_NOTHING_DONE "\n"))
      << out;
  EXPECT_EQ(treeview, shown);
  EXPECT_EQ(store_rows(items_model), rows);
  EXPECT_EQ(article_rows(), rows);
  EXPECT_TRUE(has_unsaved_edits());
  // The first load after the server is back works, with the console of any
  // load.
  proxy.set_down(false);
  out = area.load();
  EXPECT_EQ(store_rows(items_model).size(), 2u) << out;
  EXPECT_EQ(out.find("ERR"), std::string::npos) << out;
}

// A server that stops answering (the proxy stalls): the data statement
// waits out the read timeout and is not sent again; the opening again is
// tried once and fails within the connect timeout; the grid stays, and the
// console says what it says after a ping that waited as long.
TEST_F(DbPgRoundTrips, ALoadFromAServerThatStopsAnsweringKeepsTheGrid) {
  const ConnSettings kept = connection_settings();
  ConnSettings s = kept;
  s.connect_timeout = 2;
  s.read_timeout = 3;
  set_connection_settings(s);
  open(productgrid_program);
  reopen_through(session, proxy);
  {
    ProductgridArea area;
    area.load();
    GtkWidget *shown = treeview;
    ASSERT_EQ(store_rows(items_model).size(), 2u);
    proxy.reset_count();
    proxy.set_stalled(true);
    auto started = std::chrono::steady_clock::now();
    std::string out = area.load();
    double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    proxy.set_stalled(false);
    EXPECT_TRUE(matches(out, R"(\n# ERR: SQLException in \.\./session\.cpp.*\n\n# ERR: .*\n)"
                             R"(not ok 1 - examples/connect\.php\n)"
                             "\n" SESSION_NOTHING_DONE "\n"))
        << out;
    EXPECT_GE(waited, 2.5);
    EXPECT_LT(waited, 3 + 2 * 2 + 1.5) << "asked twice, or waited too long";
    std::vector<std::string> sent = commands(proxy);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("QUERY ") + EXAMPLE_QUERY_1), 1)
        << proxy.log_text();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "PING"), 0) << proxy.log_text();
    EXPECT_EQ(treeview, shown);
    EXPECT_EQ(store_rows(items_model).size(), 2u);
    // Answering again, the server gets the next load.
    out = area.load();
    EXPECT_EQ(out.find("ERR"), std::string::npos) << out;
    EXPECT_EQ(store_rows(items_model).size(), 2u);
  }
  set_connection_settings(kept);
}

// The first load after a real restart of the server sends no ping first:
// its data statement finds the connection lost and is sent once more on
// one new connection; the console is that of any load.
TEST(DbPgRestartRoundTrips, TheFirstLoadAfterARestartSendsNoPing) {
  PrivateServer server;
  ASSERT_TRUE(server.started());
  std::unique_ptr<Db> db = server.create_schema("rt");
  create_sample_tables(*db);
  const std::string url = server.params("rt").url;
  Proxy proxy(std::stoi(url.substr(url.rfind(':') + 1)));
  ConnParams p = server.params("rt");
  p.url = proxy.url();
  open_program(p, productgrid_program);
  {
    ProductgridArea area;
    const std::string first = area.load();
    ASSERT_EQ(store_rows(items_model).size(), 2u) << first;
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start());
    proxy.reset_count();
    const std::string out = area.load();
    const std::string log = proxy.log_text();
    EXPECT_EQ(out, first);
    std::vector<std::string> sent = commands(proxy);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], std::string("QUERY ") + EXAMPLE_QUERY_1) << log;
    EXPECT_EQ(std::count(sent.begin(), sent.end(), sent[0]), 2) << log;
    EXPECT_EQ(proxy.connections(), 1) << log;
    EXPECT_EQ(store_rows(items_model).size(), 2u) << out;

    // The save: the first opens the connection of saves; the first after
    // the restart finds it lost with its first text, sent once more on
    // one new connection.
    {
      CoutCapture quiet;
      save_items(NULL, NULL);
    }
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start());
    proxy.reset_count();
    {
      CoutCapture saved;
      save_items(NULL, NULL);
      EXPECT_EQ(saved.take(), "\n#\t Records saved\n");
    }
    sent = commands(proxy);
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent[0], "PING") << proxy.log_text();
    EXPECT_EQ(count(sent, sent[0]), 2) << proxy.log_text();
    EXPECT_EQ(proxy.connections(), 1) << proxy.log_text();
    db = std::make_unique<Db>(server.params("rt"));
    EXPECT_EQ(table_rows(*db).size(), 2u);
  }
  db.reset();
  close_program();
}

// A save while the server cannot be reached, after the first save opened
// the connection of saves: its first text finds the connection gone, the
// opening again fails, and the console says what it says after a failed
// ping; nothing is written, and the next save works.
TEST_F(DbPgRoundTrips, ASaveThatCannotReachTheServerSaysNothingWasDone) {
  open(productgrid_lite_program);
  reopen_through(session, proxy);
  load();
  ASSERT_EQ(save(), "\n#\t Records saved\n");
  {
    CoutCapture quiet;
    add_item(NULL, items);
  }
  proxy.set_down(true);
  std::string out = save();
  EXPECT_TRUE(matches(out, R"(\n# ERR: SQLException in \.\./session\.cpp.*\n\n# ERR: .*\n)"
                           R"(not ok 1 - examples/connect\.php\n)"
                           "\n" SESSION_NOTHING_DONE "\n"))
      << out;
  EXPECT_TRUE(has_unsaved_edits());
  proxy.set_down(false);
  EXPECT_EQ(table_rows(schema.db()).size(), 2u);
  EXPECT_EQ(save(), "\n#\t Records saved\n");
  EXPECT_EQ(table_rows(schema.db()).size(), 3u);
}
