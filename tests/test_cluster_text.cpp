// What a save asks of a cluster node, decided from the node's wsrep_mode.
#include "db/cluster.h"

#include <gtest/gtest.h>

namespace {

// The flag is compared with whole items of the comma-separated list, without regard to case:
// replicate_myisam finds REPLICATE_MYISAM, while REPLICATE_MYISAM_X does not count as it. A comma
// at the end does no harm, and an empty mode holds no flag.
TEST(PureClusterMode, FlagsAreWholeItemsOfTheList) {
  struct Case {
    const char *mode, *flag;
    bool has;
  } cases[] = {
      {"", "REPLICATE_MYISAM", false},
      {"REPLICATE_MYISAM", "REPLICATE_MYISAM", true},
      {"REQUIRED_PRIMARY_KEY,REPLICATE_MYISAM", "replicate_myisam", true},
      {"REPLICATE_MYISAM_X", "REPLICATE_MYISAM", false},
      {"STRICT_REPLICATION", "REPLICATE_ARIA", false},
      {"REPLICATE_ARIA,", "REPLICATE_ARIA", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mode_has(c.mode, c.flag), c.has) << c.mode << " / " << c.flag;
}

// InnoDB needs no flag, MyISAM and Aria need the flag of their own name, and MEMORY is not
// replicated even with both flags set.
TEST(PureClusterMode, OnlyReplicatedEnginesAreSaved) {
  struct Case {
    const char *engine, *mode;
    bool replicated;
  } cases[] = {
      {"InnoDB", "", true},
      {"innodb", "", true},
      {"MyISAM", "", false},
      {"MyISAM", "REPLICATE_MYISAM", true},
      {"MyISAM", "REPLICATE_ARIA", false},
      {"Aria", "REPLICATE_ARIA", true},
      {"Aria", "", false},
      {"MEMORY", "REPLICATE_MYISAM,REPLICATE_ARIA", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(engine_replicated(c.engine, c.mode), c.replicated) << c.engine << " / " << c.mode;
    // The text and the yes-or-no answer must agree: the problem is empty exactly when the engine
    // is replicated.
    EXPECT_EQ(unreplicated_problem("t", c.engine, c.mode).empty(), c.replicated);
  }
  EXPECT_EQ(unreplicated_problem("t", "MEMORY", ""),
            "the cluster does not replicate table t (engine MEMORY): the other nodes would keep "
            "their old rows");
}

// The reason follows the requirement found in the mode. REPLICATE_MYISAM beside
// REQUIRED_PRIMARY_KEY leaves the text unchanged, and an empty mode is written out as "empty".
TEST(PureClusterMode, ARefusedTableIsToldByWhatTheModeRequires) {
  EXPECT_EQ(refused_table_reason("test", "REPLICATE_MYISAM,REQUIRED_PRIMARY_KEY"),
            "the cluster takes only tables with a primary key (wsrep_mode REQUIRED_PRIMARY_KEY), "
            "and table test is created without one");
  EXPECT_EQ(refused_table_reason("test", "STRICT_REPLICATION"),
            "the cluster takes only tables it replicates (wsrep_mode STRICT_REPLICATION), and "
            "table test is not one");
  EXPECT_EQ(refused_table_reason("test", ""),
            "the cluster does not take table test as it is created (wsrep_mode empty)");
}

} // namespace
