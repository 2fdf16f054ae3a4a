// One save of the grid in progress: everything save_items learns and does
// between the Save action and its outcome lives in one SaveAttempt, made by
// save_items and passed down; nothing of a save outlives it but the rows
// the grid stands for afterwards (grid_table_rows, grid_loaded_rows).
//
// State kept here (save.cpp): the two statements prepared on the connection
// of saves and the connection they were prepared on (one struct, forgotten
// by each load and by forget_save_statements), and the attempt whose row
// foreach_func builds while it runs for the save.
#ifndef QUERYGRID_SAVE_H
#define QUERYGRID_SAVE_H

#include "globals.h"
#include "statements.h"

#include "db/cancel.h"
#include "db/cluster.h"
#include "db/row_check.h"
#include "ui/outcome.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sql {
class Statement;
}

// The texts of one save, built once when its checks have passed
// (save_plan), each statement of the writing named by its role. The two
// statements under the user's condition are prepared on the connection of
// saves, each in a text of its own, and only when that connection does not
// hold them as the plan has them (a new connection, another grid). The text
// that begins the transaction reads the rows under the condition under lock
// when the save checks them. The writing runs, in batches, the DELETE, one
// INSERT per grid row (built as its batch is, not kept here), then in a text
// of their own the read of the rows the save leaves, COMMIT, and a last
// SELECT whose rows prove that every statement before it ran.
struct SavePlan {
  std::string prepare_check;  // PREPARE of the locking read under the condition
  std::string prepare_delete; // PREPARE of the DELETE under the condition
  std::vector<std::string> begin;
  size_t begin_check = SIZE_MAX; // in `begin`: the read of the rows under lock
  size_t begin_end = SIZE_MAX;   // in `begin`: the SELECT after it
  // The writing's statements by their index in it.
  long rows = 0;        // grid rows, one INSERT each
  size_t remove = 0;    // the DELETE
  size_t first_row = 1; // the INSERT of grid row 1; row r is first_row + r - 1
  size_t read_back = 0; // the rows under the condition that the save leaves
  size_t commit = 0;    // COMMIT
  size_t end = 0;       // the last SELECT
  bool is_row(size_t i) const { return i >= first_row && i < first_row + (size_t)rows; }
  // The grid row (from 1) whose INSERT statement `i` is.
  long row_of(size_t i) const { return (long)(i - first_row) + 1; }
  // How many grid rows were written before statement `i`.
  long rows_before(size_t i) const {
    return i <= first_row ? 0 : std::min((long)(i - first_row), rows);
  }
};

struct SaveAttempt {
  GtkTreeModel *model = NULL;
  // Whether the rows under the condition must still be those the grid
  // stands for (false for "Save Anyway": the save as it was before the check).
  bool check = true;

  // What the checks read from the server.
  unsigned long max_packet = 0; // the server's max_allowed_packet
  size_t batch_bytes = 0;       // the longest text a batch may have
  ClusterNode node;
  bool is_table = false;
  std::string table_type; // "BASE TABLE", "SYSTEM VERSIONED", "VIEW", ...
  std::string engine;
  bool transactional = true;
  std::vector<TableColumn> columns;
  std::string cascade;                 // the first key that changes rows of other tables
  std::vector<std::string> references; // "foreign key K of table T" that keep rows
  long triggers = 0;                   // DELETE and INSERT triggers
  std::vector<std::string> key_names;  // the primary key's columns

  // What the save writes.
  SavePlan plan;
  SaveCondition condition;
  std::string row_head; // the INSERT text up to the first value
  bool bare[MAX_FIELDS] = {};
  std::vector<unsigned> key_fields; // the fields that hold the primary key
  long rows = 0;                    // grid rows

  // How far it got.
  Session *on = NULL; // the session of the statement that may fail next
  bool begun = false; // a transaction is open
  bool committing = false;
  size_t done = 0;        // statements of the writing that ran
  bool sent_last = false; // the batch with COMMIT was sent
  // From the batch with COMMIT on, a cancel comes too late (cancel.h).
  std::shared_ptr<CancelStageScope> too_late;
  bool ended = false; // the writing's last statement answered: COMMIT ran
  // COMMIT refused by a node cut off from its cluster, and another node
  // holds the rows as they were before the save.
  bool not_arrived = false;
  LoadedRows left;   // the rows under the condition just before COMMIT
  GtkTreeIter iter;  // the next grid row to write
  bool more = false; // iter is valid
  // The store `iter` is of (the grid's, or `merged`), and which grid row it
  // is, and how many of `merge_dropped` are behind it.
  GtkTreeModel *iter_model = NULL;
  long iter_row = 0;
  size_t dropped_behind = 0;

  // The merge with other clients' changes (merge_rows): rows both sides
  // changed are written as the user has them (`keep_mine`) or as the table
  // has them (`keep_theirs`, with a primary key only) once the user chose.
  bool keep_mine = false, keep_theirs = false;
  int merges_again = 0; // merges begun again after a COMMIT a cluster refused (merge_again)
  // The rows a merged save writes, which the grid shows afterwards, and how
  // many rows of other clients they keep: the grid's rows but those at
  // `merge_dropped` (ascending), then the other clients' rows, `merged`.
  std::shared_ptr<GtkListStore> merged;
  long others_kept = 0;
  std::vector<gint> merge_dropped;
};

// How a save ended. A question comes back to the caller, which asks it (no
// lock is held meanwhile) and starts the save again after a yes.
enum SaveEnd {
  SAVE_DONE,        // the table holds the grid
  SAVE_REFUSED,     // nothing was written; `told` says why
  SAVE_FAILED,      // reported; `told` says what the table holds
  SAVE_ASK_EFFECTS, // rewriting every row sets off `effects`
  SAVE_ASK_CHANGES, // the table changed since the load, as `difference` tells
  SAVE_ASK_BOTH,    // rows the user changed were changed by another client too
  SAVE_MERGE_AGAIN, // a cluster node's certification refused the merge's COMMIT
};

struct SaveOutcome {
  SaveEnd end = SAVE_DONE;
  // What the save tells (for a question, what it tells when the user says
  // no).
  ActionOutcome told = {OUTCOME_DONE, "", "", ErrorReport()};
  std::string effects;           // SAVE_ASK_EFFECTS
  RowDifference difference;      // SAVE_ASK_CHANGES
  std::vector<std::string> both; // SAVE_ASK_BOTH: the rows, by key or values
  long both_count = 0;           // SAVE_ASK_BOTH: how many
  bool by_key = false;           // SAVE_ASK_BOTH: the table has a primary key
};

// Forgets the statements prepared on the connection of saves, as when it is
// closed. For the reset of the program's state.
void forget_save_statements();

// Builds the INSERT of the grid row at `iter` in sql_str and appends it to
// the std::string `data` points to; returns FALSE (the toolkit's row walk
// goes on).
gboolean foreach_func(GtkTreeModel *model, GtkTreePath *path, GtkTreeIter *iter,
                      gpointer user_data);

// After a cluster node refused the save's COMMIT (1180), asked through
// `stmt` on another node of the cluster: true when the rows under the
// save's `condition` there are those the save left (`left`), false when
// they are those of before the save (`before`); throws std::runtime_error
// when they are neither (the save is then not confirmed).
bool save_arrived(sql::Statement *stmt, const std::string &condition, const LoadedRows &left,
                  const LoadedRows &before);

// Test hook: runs after a merge has read the rows under the condition,
// before it writes.
extern std::function<void()> merge_read_hook;

// The names the save prepares its statements under on the connection of
// saves.
#define SAVE_CHECK_NAME "gridora_check"
#define SAVE_DELETE_NAME "gridora_delete"

// Response ids of the questions a save asks.
enum {
  SAVE_RESPONSE_CANCEL = GTK_RESPONSE_CANCEL,
  SAVE_RESPONSE_RELOAD = 1,
  SAVE_RESPONSE_ANYWAY = 2,
  SAVE_RESPONSE_GO_ON = GTK_RESPONSE_ACCEPT,
  SAVE_RESPONSE_MINE = 3,
  SAVE_RESPONSE_THEIRS = 4
};

#endif
