// The product editors' round trips: a save through the test proxy, which
// counts what the program's connections send. A later change that adds a
// round trip fails here.
#include "db/batch.h"
#include "productgrid.h"
#include "proxy.h"
#include "test_pg_support.h"

#include <gtest/gtest.h>

using namespace gridora_test;
using namespace pg_test;

namespace {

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
// other clients' changes; it takes four and one per batch (the two
// connections' pings among them).
TEST_F(DbPgRoundTrips, ASaveTakesFourAndOnePerBatch) {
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
    int most = 4 + batches();
    EXPECT_GE(batches(), rows > 2 ? 2 : 1) << proxy.log_text();
    EXPECT_LE(proxy.round_trips(), most) << proxy.log_text();
    EXPECT_EQ(proxy.connections(), 0) << proxy.log_text();
    EXPECT_EQ(schema.db().scalar("SELECT COUNT(*) FROM test"), std::to_string(rows));
  }
}

} // namespace
