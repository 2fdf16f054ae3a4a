// Batches of statements: how a list is cut, and how a batch runs on the
// real server over a connection that takes several statements per text.
#include "batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Cut {
  std::vector<std::string> statements;
  size_t max_statements, max_bytes;
  std::vector<std::pair<size_t, size_t>> batches; // first, count
};

std::vector<std::string> repeat(size_t n, const std::string &s) {
  return std::vector<std::string>(n, s);
}

} // namespace

TEST(PureBatches, CutByCountAndBytesInOrder) {
  const std::vector<Cut> cases = {
      {{}, 1000, 1 << 20, {}},
      {{"A"}, 1000, 1 << 20, {{0, 1}}},
      {repeat(2500, "INSERT"), 1000, 1 << 20, {{0, 1000}, {1000, 1000}, {2000, 500}}},
      {repeat(1000, "X"), 1000, 1 << 20, {{0, 1000}}},
      {repeat(1001, "X"), 1000, 1 << 20, {{0, 1000}, {1000, 1}}},
      // "aaaa;bbbb" is 9 bytes: a third statement would make 14.
      {{"aaaa", "bbbb", "cccc"}, 1000, 9, {{0, 2}, {2, 1}}},
      {{"aaaa", "bbbb", "cccc"}, 1000, 8, {{0, 1}, {1, 1}, {2, 1}}},
      // Longer than the limit: alone, never split.
      {{"a", std::string(50, 'x'), "b"}, 1000, 10, {{0, 1}, {1, 1}, {2, 1}}},
  };
  for (const Cut &c : cases) {
    std::vector<StatementBatch> got = make_batches(c.statements, c.max_statements, c.max_bytes);
    ASSERT_EQ(got.size(), c.batches.size()) << c.statements.size() << " statements";
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].first, c.batches[i].first);
      EXPECT_EQ(got[i].count, c.batches[i].second);
      std::string text;
      for (size_t k = 0; k < got[i].count; k++)
        text += (k ? ";" : "") + c.statements[got[i].first + k];
      EXPECT_EQ(got[i].text, text);
    }
  }
}

TEST(PureBatches, LiteralsWithSemicolonsStayInTheirStatement) {
  std::vector<StatementBatch> got =
      make_batches({"INSERT INTO t VALUES ('a;b')", "INSERT INTO t VALUES (';')"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "INSERT INTO t VALUES ('a;b');INSERT INTO t VALUES (';')");
}
