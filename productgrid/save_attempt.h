// One save of the product list editors while it runs: everything the steps
// of a save share, created by save_items for each save and passed down, and
// the outcome it ends with.
#ifndef PRODUCTGRID_SAVE_ATTEMPT_H
#define PRODUCTGRID_SAVE_ATTEMPT_H

#include "db/cluster.h"
#include "ui/outcome.h"
#include "row_digest.h"
#include "statements.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SaveAttempt {
  GtkTreeModel *model = NULL; // the grid's store, saved in its shown order
  // Whether table test is compared with the rows as loaded before it is
  // written (off for "Save anyway"), and those rows.
  bool check = true;
  RowDigest loaded;
  // The hash of each row as loaded (or as the last save wrote it), when
  // known: a table that no longer has the digest is then merged with the
  // grid instead of asked about, on the rewrite in place.
  const std::vector<unsigned long long> *loaded_hashes = NULL;
  // Rows that both the user and another client changed or removed are
  // written as the user has them (the other client's rows stay beside).
  bool collisions_accepted = false;
  // What a rebuild would lose that the user has agreed to lose (as
  // losses_text gives it), or "" when nothing was asked.
  std::string losses_accepted;

  // Found out by the save's first round trip.
  ClusterNode node;
  unsigned long long id = 0; // the connection id, with the node's tag on a cluster
  std::string new_table, old_table;
  bool locked = false; // the save and table locks are held
  std::vector<std::string> leftovers;
  TableFacts facts;
  bool in_place = false;        // rows rewritten in place, in one transaction
  unsigned long max_packet = 0; // the server's max_allowed_packet (0: not known)

  // How far it got.
  bool swap_sent = false;   // the rebuild's text with the swap was sent
  bool commit_sent = false; // the rewrite's text with the COMMIT was sent
  RowDigest written;        // the rewrite's rows as the server read them before COMMIT
  long failed_row = 0;      // the grid row (from 1) whose INSERT failed, or 0
  // A merged save writes the grid's rows but those at the positions of
  // `dropped` (rows as loaded that another client removed), then the rows
  // of `theirs` (those other clients added): `written` lists them, and the
  // grid shows them after the save. `others_kept` tells how many rows of
  // other clients that keeps.
  std::shared_ptr<GtkListStore> theirs;
  std::vector<guint> dropped;
  std::vector<std::pair<GtkTreeModel *, GtkTreeIter>> written_rows;
  long others_kept = 0;
  // The hashes of the rows written, in their order.
  std::vector<unsigned long long> written_hashes;
};

// How a save ended. A question comes back to save_items, which asks it
// (no lock is held meanwhile) and starts the save again after a yes.
enum SaveEnd {
  SAVE_DONE,
  SAVE_REFUSED,      // nothing was written; `line` says why
  SAVE_FAILED,       // reported; `line` says what table test holds
  SAVE_ASK_LOSSES,   // a rebuild would lose `losses`
  SAVE_ASK_CONFLICT, // table test changed since the load: `line` tells how
  SAVE_ASK_BOTH,     // rows the user changed were changed by another client too
};

struct SaveOutcome {
  SaveEnd end = SAVE_DONE;
  // What the save tells (for SAVE_ASK_CONFLICT, what it tells when the user
  // cancels).
  ActionOutcome told = {OUTCOME_DONE, "", "", ErrorReport()};
  std::vector<std::string> losses; // SAVE_ASK_LOSSES
  std::vector<std::string> both;   // SAVE_ASK_BOTH: the rows, as the grid or table has them
  long both_count = 0;             // SAVE_ASK_BOTH: how many rows
};

// The losses as one text, the way SaveAttempt::losses_accepted holds them.
std::string losses_text(const std::vector<std::string> &losses);

// Writes `a.model` to table test (save.cpp); the closing line is in the
// outcome, not yet printed. Throws sql::SQLException when a statement
// fails, `a` then telling how far the save got.
SaveOutcome write_table(SaveAttempt &a);
// After the report `report` of such a failure: what table test holds now,
// found out over a new connection when the report said the connection was
// lost; the tables and locks the save used are removed.
SaveOutcome after_failed_save(SaveAttempt &a, ErrorReport report);
// After the user cancelled the save before its COMMIT or swap: what it
// began is undone (db/cancel.h), table test is as it was.
SaveOutcome after_cancelled_save(SaveAttempt &a);
// Test hook: runs after a merge has read table test, before it writes.
extern std::function<void()> merge_read_hook;
// Test hook: false makes a merge read the rows other clients added by their
// hashes, as it does when table test is not read in the same order twice
// (true, the default: by their place in the read of the hashes).
extern bool merge_reads_by_place;

// write_table with every failure reported (hw.cpp).
SaveOutcome run_save(SaveAttempt &a);

#endif
