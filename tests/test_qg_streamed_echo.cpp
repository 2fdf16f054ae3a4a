// querygrid's echo of a save of many batches: one line per grid row, in
// grid order, each as the row's own INSERT statement, then the summary
// line: the same bytes however the save cuts and sends its batches.
#include "test_qg_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace gridora_test;
using namespace qg_test;

namespace {

using DbStreamedEcho = QgTest;

std::string literal(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "'";
}

TEST_F(DbStreamedEcho, ASaveOfManyBatchesEchoesEveryRowInGridOrder) {
  const int rows = 2500;
  db().exec("DELETE FROM test");
  // Texts of one to three bytes per letter, a quote and a backslash among them.
  db().exec(
      "INSERT INTO test SELECT ELT(1 + seq % 4, CONCAT('Pen ', seq), 'Crème brûlée', "
      "'O\\'Neil \\\\ 日本', ''), seq, CAST(seq % 997 AS SIGNED) - 300, seq % 2 FROM seq_1_to_" +
      std::to_string(rows));
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  std::string expected;
  for (const TextRow &r : grid_rows(items_model))
    expected += "INSERT INTO test(products, no, price, flag) VALUES (" + literal(r[0]) + "," +
                r[1] + "," + r[2] + "," + r[3] + ")\n";
  expected += "\n#\t Records saved\n";
  ASSERT_EQ(grid_rows(items_model).size(), size_t(rows));
  EXPECT_EQ(save(), expected);
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM test"), std::to_string(rows));
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM test WHERE products = 'O\\'Neil \\\\ 日本'"),
            std::to_string(rows / 4));
}

} // namespace
