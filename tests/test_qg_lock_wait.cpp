// A save behind another client's lock ends at the session's lock-wait
// bounds (lock-wait-timeout, innodb-lock-wait-timeout): "Nothing saved"
// after the server's message, the grid and its edit kept; once the lock is
// gone the next save writes them.
#include "test_qg_support.h"

#include "db/connection.h"

using namespace gridora_test;
using namespace qg_test;

namespace {

const char *const kRows = "SELECT products, no, price, flag FROM test ORDER BY no";

class LockWaitTest : public QgTest {
protected:
  void SetUp() override {
    ConnSettings s;
    s.tls_mode = TlsMode::disabled;
    s.lock_wait_timeout = 1;
    s.innodb_lock_wait_timeout = 1;
    set_connection_settings(s);
    QgTest::SetUp();
  }
};

using DbLockWait = LockWaitTest;

} // namespace

TEST_F(DbLockWait, ASaveBehindAnotherClientsLockSavesNothing) {
  // Row locks (innodb_lock_wait_timeout), then a table lock
  // (lock_wait_timeout).
  for (const char *lock : {"SELECT * FROM test FOR UPDATE", "LOCK TABLES test WRITE"}) {
    SCOPED_TRACE(lock);
    ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
    edit_cell(2, "0", "42");
    const auto before = table_rows(db(), kRows);
    GtkWidget *grid = treeview;
    {
      Db other(schema.params());
      other.exec("START TRANSACTION");
      if (std::string(lock).rfind("SELECT", 0) == 0)
        other.rows(lock);
      else
        other.exec(lock);
      std::string out = save();
      EXPECT_NE(out.find("Lock wait timeout exceeded"), std::string::npos) << out;
      EXPECT_NE(out.find("Nothing saved"), std::string::npos) << out;
      EXPECT_EQ(treeview, grid);
      EXPECT_EQ(grid_rows(items_model)[0][2], "42");
      other.exec("ROLLBACK");
      other.exec("UNLOCK TABLES");
    }
    EXPECT_EQ(table_rows(db(), kRows), before);
    std::string out = save();
    EXPECT_NE(out.find("\n#\t Records saved\n"), std::string::npos) << out;
    EXPECT_EQ(table_rows(db(), kRows)[0][2], "42");
    db().exec("UPDATE test SET price = 5 WHERE no = 1");
  }
}
