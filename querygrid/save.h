// One save of the grid in progress: everything save_items learns and does
// between the Save action and its outcome lives in one SaveAttempt, made by
// save_items and passed down; nothing of a save outlives it but the rows
// the grid stands for afterwards (grid_table_rows, grid_loaded_rows).
#ifndef QUERYGRID_SAVE_H
#define QUERYGRID_SAVE_H

#include "globals.h"
#include "statements.h"

#include "db/cluster.h"
#include "db/row_check.h"

#include <gtk/gtk.h>

#include <cstddef>
#include <string>
#include <vector>

namespace sql {
class Statement;
}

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
  SaveCondition condition;
  std::string row_head; // the INSERT text up to the first value
  bool bare[MAX_FIELDS] = {};
  std::vector<unsigned> key_fields; // the fields that hold the primary key
  long rows = 0;                    // grid rows

  // How far it got.
  Session *on = NULL; // the session of the statement that may fail next
  bool begun = false; // a transaction is open
  bool committing = false;
  size_t done = 0;             // statements of the writing that ran
  size_t commit_index = 0;     // the writing's COMMIT
  size_t last_batch_first = 0; // the first statement of the batch with COMMIT
  bool sent_last = false;
  bool ended = false; // the writing's last statement answered: COMMIT ran
  // COMMIT refused by a node cut off from its cluster, and another node
  // holds the rows as they were before the save.
  bool not_arrived = false;
  LoadedRows left;   // the rows under the condition just before COMMIT
  GtkTreeIter iter;  // the next grid row to write
  bool more = false; // iter is valid
};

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

// The names the save prepares its statements under on the connection of
// saves.
#define SAVE_CHECK_NAME "gridora_check"
#define SAVE_DELETE_NAME "gridora_delete"

// Response ids of the questions a save asks.
enum {
  SAVE_RESPONSE_CANCEL = GTK_RESPONSE_CANCEL,
  SAVE_RESPONSE_RELOAD = 1,
  SAVE_RESPONSE_ANYWAY = 2,
  SAVE_RESPONSE_GO_ON = GTK_RESPONSE_ACCEPT
};

#endif
