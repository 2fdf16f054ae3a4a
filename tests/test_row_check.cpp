// The rows a load read, against the rows a check reads: hashes of the
// bytes and NULLs of every field, compared whatever the order.
#include "db/row_check.h"

#include "db/connection.h"
#include "fixture.h"

#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

uint64_t hash_of(std::initializer_list<const char *> fields) {
  std::vector<std::string> texts;
  std::vector<const std::string *> values;
  texts.reserve(fields.size());
  for (const char *f : fields) {
    texts.push_back(f ? f : "");
    values.push_back(f ? &texts.back() : nullptr);
  }
  return row_hash(values.data(), values.size());
}

} // namespace

TEST(PureRowCheck, FieldsDoNotRunTogether) {
  EXPECT_NE(hash_of({"ab", "c"}), hash_of({"a", "bc"}));
  EXPECT_NE(hash_of({"", "x"}), hash_of({nullptr, "x"}));
  EXPECT_NE(hash_of({"NULL"}), hash_of({nullptr}));
  EXPECT_NE(hash_of({"1", "2"}), hash_of({"2", "1"}));
  EXPECT_EQ(hash_of({"Pen", "1", nullptr}), hash_of({"Pen", "1", nullptr}));
}

// {A, A, B} and {B, C, C} are told apart (an XOR of the hashes would not).
TEST(DbRowCheck, RowsComparedAsTheyStream) {
  gridora_test::ScratchSchema schema;
  gridora_test::Db &db = schema.db();
  db.exec("CREATE TABLE t(no INT PRIMARY KEY, a CHAR(5), b INT)");
  db.exec("INSERT INTO t VALUES (1, 'A', NULL), (2, 'A', NULL), (3, 'B', 0)");
  const std::string query = "SELECT no, a, b FROM t ORDER BY no";
  const std::string values = "SELECT a, b FROM t ORDER BY no";
  LoadedRows loaded, again;
  {
    std::unique_ptr<sql::ResultSet> r(db.statement()->executeQuery(values));
    read_loaded_rows(r.get(), 2, loaded);
  }
  ASSERT_EQ(loaded.hashes.size(), 3u);
  struct Case {
    std::vector<std::string> change;
    long changed, gone;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {{}, 0, 0, {}},
      {{"UPDATE t SET b = 1 WHERE no = 3"}, 1, 1, {"no = 3"}},
      {{"UPDATE t SET a = 'B', b = 0 WHERE no = 1", "UPDATE t SET a = 'C' WHERE no IN (2, 3)",
        "UPDATE t SET b = NULL WHERE no = 3"},
       3,
       3,
       {"no = 1", "no = 2", "no = 3"}},
      {{"INSERT INTO t VALUES (4, 'A', NULL)"}, 1, 0, {"no = 4"}},
      {{"DELETE FROM t WHERE no = 2"}, 0, 1, {}},
      {{"UPDATE t SET b = 0 WHERE no = 1"}, 1, 1, {"no = 1"}},
  };
  for (const Case &c : cases) {
    db.exec("DELETE FROM t");
    db.exec("INSERT INTO t VALUES (1, 'A', NULL), (2, 'A', NULL), (3, 'B', 0)");
    for (const std::string &s : c.change)
      db.exec(s);
    // The key is the first column here; the values compared are all three.
    LoadedRows with_key;
    {
      db.exec("CREATE TEMPORARY TABLE orig(no INT, a CHAR(5), b INT)");
      db.exec("INSERT INTO orig VALUES (1, 'A', NULL), (2, 'A', NULL), (3, 'B', 0)");
      std::unique_ptr<sql::ResultSet> r(
          db.statement()->executeQuery("SELECT no, a, b FROM orig ORDER BY no DESC"));
      read_loaded_rows(r.get(), 3, with_key);
      db.exec("DROP TEMPORARY TABLE orig");
    }
    std::unique_ptr<sql::ResultSet> r(db.statement()->executeQuery(query));
    RowDifference d = compare_rows(r.get(), 3, with_key, {0}, {"no"}, &again);
    EXPECT_EQ(d.changed, c.changed) << c.change.size();
    EXPECT_EQ(d.gone, c.gone);
    EXPECT_EQ(d.first_keys, c.keys);
    EXPECT_EQ(d.same(), c.changed == 0 && c.gone == 0);
    EXPECT_EQ((long)again.hashes.size(), d.now);
  }
  // The values alone, {A, A, B} then {B, C, C}: one row is found again.
  db.exec("UPDATE t SET a = 'B', b = 0 WHERE no = 1");
  db.exec("UPDATE t SET a = 'C', b = NULL WHERE no IN (2, 3)");
  std::unique_ptr<sql::ResultSet> r(db.statement()->executeQuery(values));
  RowDifference d = compare_rows(r.get(), 2, loaded, {}, {});
  EXPECT_EQ(d.now, 3);
  EXPECT_EQ(d.changed, 2);
  EXPECT_EQ(d.gone, 2);
  EXPECT_EQ(d.differing(), 2);
  EXPECT_TRUE(d.first_keys.empty());
}
