// The journal's lines, and which errors of a grid row's statement name
// that row.
#include "db/cluster.h"
#include "db/journal.h"

#include <gtest/gtest.h>

namespace {

TEST(PureJournal, ALineIsSevenFieldsSeparatedByTabs) {
  struct Case {
    JournalEntry entry;
    const char *line;
  } cases[] = {
      {{"add", "291", JournalOutcome::done, "tcp://127.0.0.1:3311", "0-1-42"},
       "T\tshoplist-live\tadd\t291\tdone\ttcp://127.0.0.1:3311\t0-1-42\n"},
      {{"save", "test 3 rows", JournalOutcome::failed, "tcp://127.0.0.1:3306", ""},
       "T\tshoplist-live\tsave\ttest 3 rows\tfailed\ttcp://127.0.0.1:3306\t-\n"},
      // A field never holds the separators: they are written escaped.
      {{"edit", "a\tb\nc\\d", JournalOutcome::unknown, "", ""},
       "T\tshoplist-live\tedit\ta\\tb\\nc\\\\d\tunknown\t\t-\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(journal_line("T", "shoplist-live", c.entry), c.line);
}

TEST(PureJournal, WithoutTheKeyNoStatementChanges) {
  // The test run's configuration has no journal key.
  ASSERT_FALSE(journal_on());
  EXPECT_EQ(with_commit_identity("INSERT INTO t VALUES (1);COMMIT", true),
            "INSERT INTO t VALUES (1);COMMIT");
  EXPECT_EQ(with_commit_identity("INSERT INTO t VALUES (1);COMMIT", false),
            "INSERT INTO t VALUES (1);COMMIT");
}

TEST(PureJournal, OnlyARowsOwnRefusalNamesTheRow) {
  struct Case {
    int code;
    bool gone, named;
  } cases[] = {
      {1406, false, true},  // data too long for its column
      {1062, false, true},  // a duplicate key
      {1366, false, true},  // a value the column does not take
      {2013, true, false},  // the connection is gone
      {1205, false, false}, // a lock wait timed out
      {1213, false, false}, // a deadlock, or another node's change first
      {1047, false, false}, // the node is not ready
      {4165, false, false}, // the cluster refuses the table
      {1180, false, false}, // COMMIT cut off
      {1927, false, false}, // the connection was killed
  };
  for (const Case &c : cases)
    EXPECT_EQ(row_refused(c.code, c.gone), c.named) << c.code;
}

} // namespace
