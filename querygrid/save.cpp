// The reports made here print this file's name: renaming it changes them.
// Saving the grid: the rows the data statement selected are replaced by the
// grid's rows, one INSERT per row, all in one transaction on the connection
// of saves, the INSERTs in batches of many (batch.h), each batch built just
// before it is sent and echoed first.
//
// Before anything is written the save makes sure that it loses nothing the
// grid does not hold: the statement must name every column of a table of
// this schema (a column the server computes excepted) that no foreign key
// with a delete action refers to, must not pick its rows with LIMIT, and its
// condition may use only the table's columns, literals, operators and
// deterministic functions, so that the DELETE finds exactly the rows the
// check found. Inside the transaction, a locking read under the condition
// makes sure the table still holds exactly the rows the grid stands for
// (row_check.h) and holds them until COMMIT; when another client changed
// them, everything is rolled back and the user is asked.
//
// On the connection of saves, the user's condition only ever travels inside
// a PREPARE of its own (the server reads it as one statement); the texts of
// several statements are the program's own and EXECUTE what was prepared.
#include "querygrid.h"
#include "save.h"
#include "statements.h"

#include "db/batch.h"
#include "db/cancel.h"
#include "db/cluster.h"
#include "db/error_report.h"
#include "db/journal.h"
#include "db/sql_text.h"
#include "ui/outcome.h"
#include "ui/question.h"
#include "ui/unsaved.h"
#include "ui/busy.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Why the save did not go on, for the console and the window.
ActionOutcome refusal(const std::string &problem) {
  return outcome_refused("Not saved: " + problem);
}

// An outcome told already: nothing more to print or show.
ActionOutcome told() {
  return {OUTCOME_DONE, "", "", ErrorReport()};
}

// The analysis and typing just refreshed must describe the loaded grid.
std::string grid_problem() {
  bool same = fld_cnt == grid_fld_cnt;
  for (int i = 0; same && i <= fld_cnt; i++)
    same = TypeArr[i] == grid_types[i];
  return same ? ""
              : "the columns of table " + tbl_name +
                    " changed since the grid was loaded; load the grid again";
}

std::string rows_changed(long found) {
  return "the grid stands for " + std::to_string(grid_table_rows) + " rows of table " + tbl_name +
         ", but the statement now selects " + std::to_string(found) + "; load the grid again";
}

// The checks of a save, one text of the program's own on the connection of
// saves: the server's packet limit and cluster settings, the type queries,
// and what the catalogue says of the table.
enum CheckQuery {
  CHECK_PACKET,
  CHECK_CLUSTER,
  CHECK_TABLE,
  CHECK_COLUMNS,
  CHECK_CASCADES,
  CHECK_REFERENCES,
  CHECK_TRIGGERS,
  CHECK_KEY,
  CHECK_TYPES // the first of the type queries, one per field
};

std::vector<std::string> check_queries() {
  std::string table = unquoted_name(tbl_name);
  std::vector<std::string> q = {
      "SELECT @@max_allowed_packet", cluster_settings_query(), table_query(table),
      columns_query(table),          cascades_query(table),    references_query(table),
      triggers_query(table),         key_columns_query(table)};
  for (int i = 0; i <= fld_cnt; i++) {
    std::string t = type_query(tbl_name, fld_arr[i]);
    // The type query ends in ";" already: a second would be an empty statement.
    if (!t.empty() && t.back() == ';')
      t.pop_back();
    q.push_back(t);
  }
  return q;
}

void read_check(SaveAttempt &a, size_t index, sql::ResultSet *r) {
  if (!r)
    return;
  if (index >= CHECK_TYPES) {
    int i = (int)(index - CHECK_TYPES);
    if (r->next())
      TypeArr[i] = grid_type(r->getString(1));
    return;
  }
  switch (index) {
  case CHECK_PACKET:
    if (r->next())
      a.max_packet = (unsigned long)r->getUInt64(1);
    break;
  case CHECK_CLUSTER:
    a.node = read_cluster_node(r);
    break;
  case CHECK_TABLE:
    if (r->next()) {
      a.is_table = true;
      a.table_type = r->getString(1);
      a.engine = r->getString(2);
      a.transactional = r->getString(3) == "YES";
    }
    break;
  case CHECK_COLUMNS:
    while (r->next())
      a.columns.push_back({r->getString(1), generated_column(r->getString(2)), r->getString(3)});
    break;
  case CHECK_CASCADES:
    if (r->next())
      a.cascade = "foreign key " + r->getString(1) + " of table " + r->getString(2);
    break;
  case CHECK_REFERENCES:
    while (r->next())
      a.references.push_back("foreign key " + r->getString(1) + " of table " + r->getString(2));
    break;
  case CHECK_TRIGGERS:
    if (r->next())
      a.triggers = (long)r->getInt64(1);
    break;
  case CHECK_KEY:
    while (r->next())
      a.key_names.push_back(r->getString(1));
    break;
  default:
    break;
  }
}

// Runs the checks; the SQL exception of a failure passes through.
void read_checks(SaveAttempt &a) {
  for (int i = 0; i <= fld_cnt; i++)
    TypeArr[i] = 0;
  a.is_table = false;
  a.columns.clear();
  a.cascade.clear();
  a.references.clear();
  a.triggers = 0;
  a.key_names.clear();
  run_statements(save_stmt, check_queries(),
                 [&a](size_t index, sql::ResultSet *r) { read_check(a, index, r); });
  a.batch_bytes = batch_byte_limit(a.max_packet);
}

// Why the save cannot go on, from what the checks read, or "".
std::string table_problem(SaveAttempt &a) {
  if (!a.is_table)
    return tbl_name + " is not a table of this schema";
  if (a.table_type != "BASE TABLE" && a.table_type != "SYSTEM VERSIONED")
    return tbl_name + " is not a table but a " + a.table_type;
  std::vector<std::string> field_types;
  std::string problem = coverage_problem(tbl_name, fld_arr, fld_cnt, a.columns, field_types);
  if (!problem.empty())
    return problem;
  for (size_t i = 0; i < field_types.size(); i++)
    a.bare[i] = written_bare(field_types[i]);
  // Deleting the rows to write them again would delete or change the rows
  // that such a key ties to them.
  if (!a.cascade.empty())
    return a.cascade + " changes its rows when rows of table " + tbl_name + " are deleted";
  std::vector<std::string> names;
  for (const TableColumn &c : a.columns)
    names.push_back(c.name);
  a.condition = save_condition(where_clause, tbl_name, names);
  if (!a.condition.word.empty())
    return condition_problem(a.condition.word);
  if (a.node.on) {
    problem = unreplicated_problem(tbl_name, a.engine, a.node.mode);
    if (!problem.empty())
      return problem;
  }
  // The fields that hold the primary key name the rows that differ.
  for (const std::string &k : a.key_names)
    for (int i = 0; i <= fld_cnt; i++)
      if (g_ascii_strcasecmp(unquoted_name(fld_arr[i]).c_str(), k.c_str()) == 0)
        a.key_fields.push_back((unsigned)i);
  if (a.key_fields.size() != a.key_names.size())
    a.key_fields.clear();
  return "";
}

// Appends the values of one row, each as its column's type writes it.
void append_values(std::ostream &out, GtkTreeModel *model, GtkTreeIter *iter, const bool *bare) {
  guint nulls = 0;
  gchar **kept = NULL;
  gtk_tree_model_get(model, iter, null_column(model), &nulls, original_column(model), &kept, -1);
  for (int i = 0; i <= grid_fld_cnt; i++) {
    if (i > 0)
      out << ',';
    if (const char *as_read = value_as_read(nulls, kept, i)) {
      out << as_read;
    } else if (grid_types[i] == G_TYPE_INT) {
      gint v = 0;
      gtk_tree_model_get(model, iter, i, &v, -1);
      out << v;
    } else if (grid_types[i] == G_TYPE_BOOLEAN) {
      gboolean b = FALSE;
      gtk_tree_model_get(model, iter, i, &b, -1);
      out << (b ? 1 : 0);
    } else {
      gchar *text = NULL;
      gtk_tree_model_get(model, iter, i, &text, -1);
      // A new row has no value for a field the grid does not show.
      if (!text && grid_types[i] == 0)
        out << "DEFAULT";
      else if (grid_types[i] == 0 && bare[i] && plain_number(text))
        out << text;
      else
        append_sql_literal(out, text);
      g_free(text);
    }
  }
  g_strfreev(kept);
}

// The row the save is building, while foreach_func runs for it.
const SaveAttempt *building = NULL;

// The INSERT of the row at `iter` of `model` (the grid's store, or the
// rows a merge adds).
void row_statement(const SaveAttempt &a, GtkTreeModel *model, GtkTreeIter *iter, std::string &out) {
  building = &a;
  foreach_func(model, NULL, iter, &out);
  building = NULL;
}

// Why a grid row cannot be sent at all: its INSERT is longer than the
// server takes in one packet. Checked before anything is written.
std::string length_problem(SaveAttempt &a) {
  std::string text;
  GtkTreeIter iter;
  long row = 0;
  a.rows = 0;
  for (gboolean ok = gtk_tree_model_get_iter_first(a.model, &iter); ok;
       ok = gtk_tree_model_iter_next(a.model, &iter)) {
    row++;
    text.clear();
    row_statement(a, a.model, &iter, text);
    std::string problem = too_long_row_problem(row, text.size(), a.max_packet);
    if (!problem.empty())
      return problem;
  }
  a.rows = row;
  return "";
}

// What rewriting every row under the condition sets off, or "".
std::string side_effects(const SaveAttempt &a) {
  long n = std::max(grid_table_rows, a.rows);
  std::vector<std::string> effects;
  if (a.triggers > 0)
    effects.push_back("table " + tbl_name + " has " + std::to_string(a.triggers) +
                      (a.triggers == 1 ? " trigger that runs" : " triggers that run") +
                      " for each of the " + row_count_text(n) + " rewritten");
  if (a.table_type == "SYSTEM VERSIONED")
    effects.push_back("table " + tbl_name + " keeps the history of its rows: each save adds " +
                      row_count_text(n) + " to it");
  for (const std::string &r : a.references)
    effects.push_back(r + " refers to rows of table " + tbl_name +
                      ": while it does, the save cannot delete them and fails");
  std::string s;
  for (const std::string &e : effects)
    s += (s.empty() ? "" : "; ") + e;
  return s;
}

// A deadlock, or on a cluster a save of another node that came first: the
// server has rolled the transaction back, also when it says so at COMMIT.
bool rolled_back(int code) {
  return code == 1213;
}

// "Got error ... during COMMIT": on a cluster node, the node was cut off
// from the others before the save committed.
const int kErrorDuringCommit = 1180;

void roll_back(SaveAttempt &a) {
  if (!a.begun)
    return;
  a.begun = false;
  try {
    save_stmt->execute("ROLLBACK");
  } catch (sql::SQLException &e) {
    note_session_error(save_session, e);
  }
}

// Set by the failure of a save whose COMMIT may have committed.
bool save_unconfirmed = false;

// The save's line in the journal (journal.h): the grid's rows and what
// the user was told of them.
ActionOutcome journaled(const ActionOutcome &told) {
  if (journal_on() && items_model)
    journal_write(JournalEntry{
        "save", tbl_name + " " + row_count_text(gtk_tree_model_iter_n_children(items_model, NULL)),
        told.kind == OUTCOME_DONE ? JournalOutcome::done
        : save_unconfirmed        ? JournalOutcome::unknown
                                  : JournalOutcome::failed,
        save_session.identity.url, ""});
  return told;
}

// Undoes what a failed save began and says what the table holds now, on
// the console and, after the error the console reported, in the window.
// `r` is the failure's report: its code is the server's error code, 0 for
// a failure of the program's own.
ActionOutcome undo(SaveAttempt &a, const ErrorReport &r) {
  const int code = r.code;
  bool begun = a.begun;
  roll_back(a);
  std::string line, lost;
  // A node outside its cluster's primary component answers with a lock
  // wait, a deadlock or "not ready": that, and not the error, is told.
  const bool left = a.on && code != 0 && node_left_cluster(*a.on, code);
  if (rolled_back(code) && !left) {
    line = "Nothing saved: another change to table " + tbl_name +
           " came first and this save was rolled back; load the grid again to see it";
    lost = "nothing was done";
  } else if (a.committing && !a.not_arrived) {
    save_unconfirmed = true;
    line = "Save not confirmed: load the grid again to see what table " + tbl_name + " holds";
    lost = "load the grid again to see what table " + tbl_name + " holds";
  } else if (a.transactional || !begun || a.done == 0 || a.not_arrived) {
    line = "Nothing saved: table " + tbl_name + " is as it was";
    lost = "nothing was done";
  } else {
    line = "Save failed part-way: table " + tbl_name + " may hold only part of the grid";
    lost = "table " + tbl_name + " may hold only part of the grid";
  }
  if (left)
    line = left_cluster_text(a.on->identity.url) + "; " + line;
  return outcome_after_report_saying(r, line, lost);
}

const char *const kDelete = "EXECUTE " SAVE_DELETE_NAME;
const char *const kCheck = "EXECUTE " SAVE_CHECK_NAME;
const char *const kEnd = "SELECT 1";

// The plan of a save whose checks have passed: every text it sends but the
// grid rows' INSERTs, which are built as their batch is (row_statement).
SavePlan save_plan(const SaveAttempt &a) {
  SavePlan p;
  p.prepare_check = prepare_statement(
      SAVE_CHECK_NAME, check_statement(tbl_name, fld_arr, fld_cnt, a.condition.text));
  p.prepare_delete =
      prepare_statement(SAVE_DELETE_NAME, delete_statement(tbl_name, a.condition.text));
  p.begin = {"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ", "START TRANSACTION"};
  if (a.check) {
    p.begin_check = p.begin.size();
    p.begin.push_back(kCheck);
    p.begin_end = p.begin.size();
    p.begin.push_back(kEnd);
  }
  p.rows = a.rows;
  p.remove = 0;
  p.first_row = 1;
  p.read_back = p.first_row + (size_t)p.rows;
  p.commit = p.read_back + 1;
  p.end = p.commit + 1;
  return p;
}

// The two statements the plan prepares, as the connection of saves holds
// them: prepared once, and again only when their texts change or the
// connection is a new one (a reopening, a move to another node). Forgotten
// with the grid (forget_save_statements).
struct PreparedStatements {
  std::string check, remove; // the PREPARE texts that ran
  ConnIdentity on;           // the connection they ran on
  bool made = false;
};
PreparedStatements prepared;

bool same_connection(const ConnIdentity &a, const ConnIdentity &b) {
  return a.url == b.url && a.id == b.id && a.started == b.started;
}

// Prepares the check and the DELETE on the connection of saves, each in a
// text of its own, unless it holds them as the plan has them already.
void prepare_statements(const SavePlan &p) {
  if (prepared.made && prepared.check == p.prepare_check && prepared.remove == p.prepare_delete &&
      same_connection(prepared.on, save_session.identity))
    return;
  prepared.made = false;
  save_stmt->execute(p.prepare_check);
  save_stmt->execute(p.prepare_delete);
  prepared = {p.prepare_check, p.prepare_delete, save_session.identity, true};
}

// Past the grid rows a merge does not write; past the grid's last row, on
// to the rows the merge adds.
void skip_unwritten(SaveAttempt &a) {
  while (a.merged && a.iter_model == a.model) {
    if (!a.more) {
      a.iter_model = GTK_TREE_MODEL(a.merged.get());
      a.more = gtk_tree_model_get_iter_first(a.iter_model, &a.iter);
      return;
    }
    if (a.dropped_behind >= a.merge_dropped.size() ||
        a.merge_dropped[a.dropped_behind] != (gint)a.iter_row)
      return;
    a.dropped_behind++;
    a.iter_row++;
    a.more = gtk_tree_model_iter_next(a.model, &a.iter);
  }
}

bool next_statement(SaveAttempt &a, size_t index, std::string &out) {
  const SavePlan &p = a.plan;
  if (index == p.remove) {
    out = kDelete;
    a.iter_model = a.model;
    a.iter_row = 0;
    a.dropped_behind = 0;
    a.more = gtk_tree_model_get_iter_first(a.model, &a.iter);
    skip_unwritten(a);
    return true;
  }
  if (p.is_row(index)) {
    if (!a.more)
      return false;
    row_statement(a, a.iter_model, &a.iter, out);
    a.more = gtk_tree_model_iter_next(a.iter_model, &a.iter);
    a.iter_row++;
    skip_unwritten(a);
    return true;
  }
  if (index == p.read_back)
    out = kCheck;
  else if (index == p.commit)
    out = "COMMIT";
  else if (index == p.end)
    // With a journal, the last SELECT gives the commit's identity as well.
    out = a.node.on && journal_on() ? JOURNAL_COMMIT_QUERY : kEnd;
  else
    return false;
  return true;
}

// Echoes the INSERTs of a batch before it is sent, flushing once.
void echo_batch(SaveAttempt &a, const StatementBatch &b) {
  size_t start = 0;
  for (size_t k = 0; k < b.count; k++) {
    if (a.plan.is_row(b.first + k))
      std::cout.write(b.text.data() + start, (std::streamsize)(b.ends[k] - start)) << '\n';
    start = b.ends[k] + 1;
  }
  std::cout.flush();
  if (b.first + b.count > a.plan.commit)
    a.sent_last = true;
}

void take_result(SaveAttempt &a, size_t index, sql::ResultSet *r) {
  if (index == a.plan.read_back && r)
    read_loaded_rows(r, (unsigned)grid_fld_cnt + 1, a.left);
  else if (index == a.plan.end) {
    a.ended = r != NULL;
    if (r && a.node.on && journal_on() && r->next())
      journal_commit_read(r->getString(1));
  }
}

// Holds a forward-only result type on the connection of saves while it
// lives: rows are read as they arrive, never all held at once.
struct StreamingResults {
  StreamingResults() : kept(save_stmt->getResultSetType()) {
    save_stmt->setResultSetType(sql::ResultSet::TYPE_FORWARD_ONLY);
  }
  ~StreamingResults() {
    if (save_stmt)
      save_stmt->setResultSetType(kept);
  }
  sql::ResultSet::enum_type kept;
};

// The rows under the condition now, read under lock inside the new
// transaction and compared with those the grid stands for.
RowDifference begin_checked(SaveAttempt &a) {
  const SavePlan &p = a.plan;
  std::vector<std::string> key_names;
  for (unsigned f : a.key_fields)
    key_names.push_back(unquoted_name(fld_arr[f]));
  RowDifference d;
  bool read = false, ended = false;
  a.begun = true;
  run_statements(save_stmt, p.begin, [&](size_t index, sql::ResultSet *r) {
    if (index == p.begin_check && r) {
      d = compare_rows(r, (unsigned)grid_fld_cnt + 1, grid_loaded_rows, a.key_fields, key_names);
      read = true;
    } else if (index == p.begin_end) {
      ended = r != NULL;
    }
  });
  // A read the server ended early (a lock wait that timed out) is its error.
  if (a.check && (!read || !ended)) {
    throw_held_error(save_stmt);
    throw std::runtime_error("the server ended the rows of table " + tbl_name + " early");
  }
  return d;
}

SaveOutcome ending(SaveEnd end, const ActionOutcome &told) {
  SaveOutcome o;
  o.end = end;
  o.told = told;
  return o;
}

// What is told when the user does not write over the changes of `d`.
std::string changed_rows_text(const RowDifference &d) {
  long n = d.differing();
  return row_count_text(n) + (n == 1 ? " differs" : " differ");
}

// Statement `done` of the writing failed: says which grid row, when the
// server refused that row's own INSERT.
void name_failed_row(const SaveAttempt &a, const sql::SQLException &e) {
  if (!row_refused(e.getErrorCode(), connection_gone(e)))
    return;
  if (a.plan.is_row(a.done))
    say(NL, "The save failed at grid row " + std::to_string(a.plan.row_of(a.done)));
}

// The table holds the grid: it stands for it from now on.
ActionOutcome saved(SaveAttempt &a, const std::string &how) {
  grid_table_rows = a.rows;
  grid_loaded_rows = std::move(a.left);
  forget_unsaved();
  return outcome_done("Records saved",
                      row_count_text(grid_table_rows) + " saved to " + tbl_name + how);
}

// The hash (row_check.h) of the row that the INSERT of grid row `iter`
// writes, as a read of it gives its fields back; a row the grid cannot
// tell (a field it does not show, of a new row: its DEFAULT) gets a hash
// no row read has.
uint64_t grid_row_hash(GtkTreeModel *model, GtkTreeIter *iter) {
  guint nulls = 0;
  gchar **kept = NULL;
  gtk_tree_model_get(model, iter, null_column(model), &nulls, original_column(model), &kept, -1);
  std::string values[MAX_FIELDS];
  const std::string *fields[MAX_FIELDS];
  bool unknown = false;
  for (int i = 0; i <= grid_fld_cnt; i++) {
    fields[i] = &values[i];
    const char *as_read = value_as_read(nulls, kept, i);
    if (as_read && std::string(as_read) == "NULL") {
      fields[i] = nullptr;
    } else if (as_read) {
      values[i] = raw_of_original(as_read);
    } else if (grid_types[i] == G_TYPE_INT) {
      gint v = 0;
      gtk_tree_model_get(model, iter, i, &v, -1);
      values[i] = std::to_string(v);
    } else if (grid_types[i] == G_TYPE_BOOLEAN) {
      gboolean b = FALSE;
      gtk_tree_model_get(model, iter, i, &b, -1);
      values[i] = b ? "1" : "0";
    } else {
      gchar *text = NULL;
      gtk_tree_model_get(model, iter, i, &text, -1);
      unknown = unknown || (!text && grid_types[i] == 0);
      values[i] = text ? text : "";
      g_free(text);
    }
  }
  g_strfreev(kept);
  uint64_t h = row_hash(fields, (size_t)grid_fld_cnt + 1);
  return unknown ? ~h : h;
}

// A row of `model` as a question names it: its primary key ("no = 2") or
// else its values.
std::string row_name(const SaveAttempt &a, GtkTreeModel *model, GtkTreeIter *iter) {
  std::string name;
  std::vector<unsigned> fields = a.key_fields;
  if (fields.empty())
    for (int i = 0; i <= grid_fld_cnt; i++)
      fields.push_back((unsigned)i);
  guint nulls = 0;
  gtk_tree_model_get(model, iter, null_column(model), &nulls, -1);
  for (unsigned f : fields) {
    std::string value;
    if (nulls & (1u << f)) {
      value = "NULL";
    } else if (grid_types[f] == G_TYPE_INT || grid_types[f] == G_TYPE_BOOLEAN) {
      gint v = 0;
      gtk_tree_model_get(model, iter, f, &v, -1);
      value = std::to_string(v);
    } else {
      gchar *text = NULL;
      gtk_tree_model_get(model, iter, f, &text, -1);
      value = text ? text : "";
      g_free(text);
    }
    name += (name.empty() ? "" : ", ") +
            (a.key_fields.empty() ? value : unquoted_name(fld_arr[f]) + " = " + value);
  }
  return name;
}

using HashCounts = std::map<uint64_t, long>;

long count_of(const HashCounts &n, uint64_t h) {
  auto it = n.find(h);
  return it == n.end() ? 0 : it->second;
}

// Copies row `from` of `model` (every column, the hidden ones too) to the
// end of `to`.
void copy_row(GtkTreeModel *model, GtkTreeIter *from, GtkListStore *to) {
  GtkTreeIter row;
  gtk_list_store_append(to, &row);
  for (gint c = 0; c < gtk_tree_model_get_n_columns(model); c++) {
    GValue value = G_VALUE_INIT;
    gtk_tree_model_get_value(model, from, c, &value);
    gtk_list_store_set_value(to, &row, c, &value);
    g_value_unset(&value);
  }
}

std::string kept_rows_text(long n) {
  return std::to_string(n) + (n == 1 ? " row" : " rows") +
         " another client changed since the load " + (n == 1 ? "is" : "are") + " kept and shown";
}

// The rows under the condition are no longer those the grid stands for (B):
// inside the transaction, with them locked, reads them again (T), keeping
// only the rows that B does not have, and makes the rows the save writes
// T - R + A, R the rows of B the grid no longer has and A the grid's rows
// B does not have (as multisets, by hash): the grid's rows in their order,
// but for those another client removed (`a.merge_dropped`), then the rows
// other clients added (`a.merged`). When a row the user changed or
// removed was changed or removed by another client too, or both added the
// same row (or rows of one primary key), the transaction is rolled back and
// the outcome asks first.
std::optional<SaveOutcome> merge_rows(SaveAttempt &a) {
  HashCounts b_left; // B, then B - T
  for (uint64_t h : grid_loaded_rows.hashes)
    b_left[h]++;
  const HashCounts b = b_left;
  std::vector<uint64_t> grid;
  HashCounts g;
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(a.model, &iter); more;
       more = gtk_tree_model_iter_next(a.model, &iter)) {
    grid.push_back(grid_row_hash(a.model, &iter));
    g[grid.back()]++;
  }
  // T - B, read whole, as the load reads rows.
  std::shared_ptr<GtkListStore> theirs(new_items_store(grid_fld_cnt, grid_types), g_object_unref);
  std::vector<uint64_t> their_hashes;
  run_statements(save_stmt, {kCheck}, [&](size_t, sql::ResultSet *r) {
    while (r && r->next()) {
      uint64_t h = result_row_hash(r, (unsigned)grid_fld_cnt + 1);
      auto left = b_left.find(h);
      if (left != b_left.end() && left->second > 0) {
        left->second--;
        continue;
      }
      read_items_row(theirs.get(), r, grid_fld_cnt, grid_types);
      their_hashes.push_back(h);
    }
  });
  const HashCounts added = [&] {
    HashCounts n;
    for (uint64_t h : their_hashes)
      n[h]++;
    return n;
  }();
  // Rows both changed: removed by both, added by both, or of a key both
  // added.
  SaveOutcome both;
  both.end = SAVE_ASK_BOTH;
  both.by_key = !a.key_fields.empty();
  long others_removed = 0;
  for (const auto &e : b) {
    long removed = std::max(0L, e.second - count_of(g, e.first));
    both.both_count += std::min(removed, count_of(b_left, e.first));
    others_removed += count_of(b_left, e.first);
  }
  std::map<std::string, bool> their_keys;
  if (both.by_key) {
    GtkTreeIter t;
    for (gboolean more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(theirs.get()), &t); more;
         more = gtk_tree_model_iter_next(GTK_TREE_MODEL(theirs.get()), &t))
      their_keys[row_name(a, GTK_TREE_MODEL(theirs.get()), &t)] = true;
  }
  std::map<std::string, bool> colliding_keys;
  size_t k = 0;
  for (gboolean more = gtk_tree_model_get_iter_first(a.model, &iter); more;
       more = gtk_tree_model_iter_next(a.model, &iter), k++) {
    uint64_t h = grid[k];
    bool mine = count_of(g, h) > count_of(b, h);
    if (!mine)
      continue;
    std::string name = row_name(a, a.model, &iter);
    bool same_row = count_of(added, h) > 0;
    bool same_key = both.by_key && their_keys.count(name);
    if ((same_row || same_key) && !colliding_keys.count(name)) {
      colliding_keys[name] = true;
      if (both.both.size() < 5)
        both.both.push_back(name);
      // A row of a key both changed is counted once, with the removal.
      if (!same_key || same_row)
        both.both_count++;
    }
  }
  both.both_count = std::max(both.both_count, (long)colliding_keys.size());
  if (both.both_count > 0 && !a.keep_mine && !a.keep_theirs) {
    roll_back(a);
    both.told =
        refusal(std::to_string(both.both_count) +
                (both.both_count == 1 ? " row you changed was" : " rows you changed were") +
                " changed by another client too; table " + tbl_name + " is as the other left it");
    return both;
  }
  // The rows written: the grid's, without as many of each row as loaded as
  // another client removed (and, keeping theirs, without the user's rows of
  // a key both changed), then theirs (keeping mine, without their rows of
  // such a key).
  std::shared_ptr<GtkListStore> merged(new_items_store(grid_fld_cnt, grid_types), g_object_unref);
  HashCounts drop;
  for (const auto &e : b) {
    long removed = std::max(0L, e.second - count_of(g, e.first));
    long from_grid = std::max(0L, e.second - count_of(b_left, e.first) - removed) +
                     std::max(0L, count_of(g, e.first) - e.second);
    if (count_of(g, e.first) > from_grid)
      drop[e.first] = count_of(g, e.first) - from_grid;
  }
  k = 0;
  long rows = 0;
  a.merge_dropped.clear();
  for (gboolean more = gtk_tree_model_get_iter_first(a.model, &iter); more;
       more = gtk_tree_model_iter_next(a.model, &iter), k++) {
    auto d = drop.find(grid[k]);
    const bool dropped = d != drop.end() && d->second > 0;
    if (dropped)
      d->second--;
    if (dropped || (a.keep_theirs && count_of(g, grid[k]) > count_of(b, grid[k]) &&
                    colliding_keys.count(row_name(a, a.model, &iter)))) {
      a.merge_dropped.push_back((gint)k);
      continue;
    }
    rows++;
  }
  GtkTreeModel *t = GTK_TREE_MODEL(theirs.get());
  for (gboolean more = gtk_tree_model_get_iter_first(t, &iter); more;
       more = gtk_tree_model_iter_next(t, &iter)) {
    if (a.keep_mine && both.by_key && colliding_keys.count(row_name(a, t, &iter)))
      continue;
    copy_row(t, &iter, merged.get());
    rows++;
  }
  a.merged = merged;
  a.others_kept = std::max(others_removed, (long)their_hashes.size());
  a.rows = rows;
  a.plan = save_plan(a);
  return std::nullopt;
}

// The writing of the plan in batches (batch.h).
BatchRun writing_run(SaveAttempt &a, size_t &index) {
  const SavePlan &p = a.plan;
  BatchRun run;
  run.next = [&a, &index](std::string &out) { return next_statement(a, index++, out); };
  run.max_bytes = a.batch_bytes;
  // Batches of grid rows as before: the statements around them ride along.
  run.counted = [&p](size_t i) { return p.is_row(i); };
  // The read of what the save leaves and the COMMIT go last, alone: a
  // connection lost before them leaves nothing committed for certain.
  run.cut_before = p.read_back;
  run.before_batch = [&a](const StatementBatch &b) {
    // A cancel stops the save before a batch it would echo; from the batch
    // with the COMMIT on it comes too late.
    cancel_point();
    if (b.first + b.count > a.plan.commit && !a.too_late)
      a.too_late = std::make_shared<CancelStageScope>(CANCEL_TOO_LATE);
    busy_save_progress(a.plan.rows_before(b.first), a.rows);
    echo_batch(a, b);
  };
  run.on_result = [&a](size_t i, sql::ResultSet *r) { take_result(a, i, r); };
  return run;
}

// After the writing failed with `e`, reported as `report`: a COMMIT refused
// by a cluster node cut off from the others may have arrived on the others.
SaveOutcome after_failed_writing(SaveAttempt &a, const sql::SQLException &e,
                                 const ErrorReport &report) {
  name_failed_row(a, e);
  if (connection_gone(e))
    a.begun = false;
  if (a.committing && a.node.on && e.getErrorCode() == kErrorDuringCommit) {
    // A node cut off from its cluster refuses COMMIT, but what it
    // replicated before may commit on the others: one of them is asked.
    std::optional<bool> arrived = ask_another_node(*a.on, [&a](sql::Statement *other) {
      return save_arrived(other, a.condition.text, a.left, grid_loaded_rows);
    });
    if (arrived && *arrived) {
      roll_back(a);
      return ending(SAVE_DONE, saved(a, " (another node of the cluster holds the save)"));
    }
    a.not_arrived = arrived.has_value();
  }
  return ending(SAVE_FAILED, undo(a, report));
}

// A save the user cancelled before its COMMIT: what it began is rolled
// back behind the window (cancel.h), the table is as it was.
SaveOutcome cancelled_save(SaveAttempt &a) {
  if (a.begun) {
    a.begun = false;
    undo_in_background(save_session, [] { save_stmt->execute("ROLLBACK"); });
  }
  return ending(SAVE_REFUSED, outcome_refused(save_cancelled_text(tbl_name)));
}

// Writes the plan: the prepared statements when the connection lacks them,
// the transaction with its check, the writing. Ends with the question when
// the check found the table changed.
SaveOutcome write_grid(SaveAttempt &a) {
  a.on = &save_session;
  try {
    prepare_statements(a.plan);
    StreamingResults streaming;
    RowDifference d = begin_checked(a);
    // A grid whose last save wrote rows the condition does not select
    // stands for no rows of the table: a merge would write them again.
    const bool stands = (long)grid_loaded_rows.hashes.size() == grid_table_rows;
    if (a.check && !d.same() && stands) {
      // Merged with what other clients changed, unless rows both changed
      // must be asked about first.
      if (std::optional<SaveOutcome> ask = merge_rows(a))
        return *ask;
      if (merge_read_hook)
        merge_read_hook();
    } else if (a.check && (!d.same() || d.now != grid_table_rows)) {
      roll_back(a);
      return ending(SAVE_REFUSED, refusal(rows_changed(d.now)));
    }
    size_t index = 0;
    BatchRun run = writing_run(a, index);
    try {
      run_streamed(save_stmt, run, a.done);
    } catch (sql::SQLException &e) {
      // The connection lost once COMMIT was on its way: the server may have
      // committed.
      a.committing = a.sent_last && (a.done == a.plan.commit || connection_gone(e));
      throw;
    }
    if (!a.ended) {
      // Something before the last statement ended early: nothing committed.
      throw_held_error(save_stmt);
      throw std::runtime_error("the server ended the rows of table " + tbl_name + " early");
    }
    a.begun = false;
  } catch (ActionCancelled &) {
    return cancelled_save(a);
  } catch (sql::SQLException &e) {
    note_session_error(*a.on, e);
    // A commit through another node came first: no failure, a reason to
    // merge again with what it wrote.
    if (a.merged && !connection_gone(e) && merge_again(*a.on, e.getErrorCode(), a.merges_again)) {
      roll_back(a);
      return ending(SAVE_MERGE_AGAIN, told());
    }
    const ErrorReport report = REPORT_SQL_EXCEPTION(NL, e);
    return after_failed_writing(a, e, report);
  } catch (std::runtime_error &e) {
    return ending(SAVE_FAILED, undo(a, REPORT_RUNTIME_ERROR(NL, e)));
  }
  if (!a.merged)
    return ending(SAVE_DONE, saved(a, ""));
  // The grid shows what was written: it loses the rows not written and
  // gets the other clients' rows at the end, in place (filled again, its
  // every row would be measured by the view once more).
  GtkTreeModel *rows = GTK_TREE_MODEL(a.merged.get());
  GtkTreeIter iter;
  for (auto k = a.merge_dropped.rbegin(); k != a.merge_dropped.rend(); ++k)
    if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(items_model), &iter, NULL, *k))
      gtk_list_store_remove(GTK_LIST_STORE(items_model), &iter);
  for (gboolean more = gtk_tree_model_get_iter_first(rows, &iter); more;
       more = gtk_tree_model_iter_next(rows, &iter))
    copy_row(rows, &iter, GTK_LIST_STORE(items_model));
  saved(a, "");
  const std::string line = "Records saved; " + kept_rows_text(a.others_kept);
  return ending(SAVE_DONE, outcome_done(line, line));
}

// The checks of a save, on the connection of saves; an outcome when they
// failed (reported), none when they went through.
std::optional<ActionOutcome> run_checks(SaveAttempt &a, std::string &problem) {
  try {
    // Only reads: on a connection found lost they run once more on a new one.
    redo_if_lost(save_session, [&a] { read_checks(a); });
    problem = grid_problem();
    if (problem.empty())
      problem = table_problem(a);
    return std::nullopt;
  } catch (ActionCancelled &) {
    // Only reads ran: nothing to undo.
    return outcome_refused(save_cancelled_text(tbl_name));
  } catch (sql::SQLException &e) {
    note_session_error(save_session, e);
    const ErrorReport report = REPORT_SQL_EXCEPTION(NL, e);
    // The connection was lost and cannot be opened again now: as when an
    // action finds the server unreachable before it starts.
    if (save_session.lost) {
      std::cout << NL << SESSION_NOTHING_DONE << std::endl;
      return outcome_connection_lost();
    }
    if (node_left_cluster(save_session, report.code))
      return outcome_after_report_saying(report,
                                         left_cluster_text(save_session.identity.url) +
                                             "; Nothing saved: table " + tbl_name + " is as it was",
                                         "nothing was done");
    return outcome_after_report(report, "Nothing saved: table " + tbl_name + " is as it was",
                                "nothing was done");
  }
}

// One save from the start: the analysis, the checks, the plan, the
// writing. A question ends it: save_asking asks and starts again.
SaveOutcome save_grid(SaveAttempt &a) {
  // Escape or Cancel ends the save's statement running on the server.
  CancelTarget on(save_session);
  // The analysis tells its own refusal.
  if (!fld_extract())
    return ending(SAVE_REFUSED, told());
  if (tbl_name.empty())
    return ending(SAVE_REFUSED, refusal("the statement names no table"));
  if (mentions_limit(where_clause))
    return ending(SAVE_REFUSED, refusal("the rows that LIMIT chose cannot be found again to "
                                        "replace them; remove the LIMIT"));
  if (!save_session_open(save_session, session))
    return ending(SAVE_FAILED, outcome_connection_lost());
  std::string problem;
  if (std::optional<ActionOutcome> failed = run_checks(a, problem))
    return ending(SAVE_FAILED, *failed);
  a.row_head = insert_head(tbl_name, fld_arr, fld_cnt);
  if (problem.empty())
    problem = length_problem(a);
  if (!problem.empty())
    return ending(SAVE_REFUSED, refusal(problem));
  // Asked once for the grid as loaded, before rows with side effects are
  // rewritten.
  std::string effects = side_effects(a);
  if (!effects.empty() && !grid_rewrite_agreed) {
    SaveOutcome o = ending(SAVE_ASK_EFFECTS, refusal("the save was cancelled: " + effects));
    o.effects = effects;
    return o;
  }
  if (a.node.on && a.key_names.empty())
    say(NL, no_key_warning(tbl_name));
  if (!a.transactional)
    say(NL, "Warning: table " + tbl_name + " (engine " + a.engine +
                ") cannot roll back: a save that fails part-way leaves it part written");
  a.plan = save_plan(a);
  return write_grid(a);
}

// Whether the user agrees to the side effects of rewriting every row.
bool effects_agreed(const std::string &effects) {
  return ask_question("Side effects", "Saving rewrites every row of table " + tbl_name,
                      "A save deletes the rows the statement selects and inserts the grid's "
                      "rows: " +
                          effects + ".",
                      {{"_Cancel", SAVE_RESPONSE_CANCEL}, {"_Save", SAVE_RESPONSE_GO_ON}},
                      SAVE_RESPONSE_CANCEL) == SAVE_RESPONSE_GO_ON;
}

// What the user does about a table that changed since the load: reload,
// cancel or save anyway.
gint changes_answer(const RowDifference &d) {
  std::string keys;
  for (const std::string &k : d.first_keys)
    keys += (keys.empty() ? "" : "; ") + k;
  std::string secondary =
      changed_rows_text(d) + " from the rows the grid was loaded with" +
      (keys.empty() ? "" : " (first keys that differ: " + keys + ")") +
      ". Another client changed the table. Save Anyway writes the grid over those changes; "
      "Reload shows the table as it is now.";
  return ask_question("Table changed",
                      "Table " + tbl_name + " changed since the grid was last loaded or saved",
                      secondary,
                      {{"_Reload", SAVE_RESPONSE_RELOAD},
                       {"_Cancel", SAVE_RESPONSE_CANCEL},
                       {"Save _Anyway", SAVE_RESPONSE_ANYWAY}},
                      SAVE_RESPONSE_CANCEL);
}

// What the user does about rows that both the user and another client
// changed: cancel, reload, keep the other client's version (with a primary
// key) or the user's.
gint both_changed_answer(const SaveOutcome &o) {
  std::string rows;
  for (const std::string &r : o.both)
    rows += "\n\342\200\242 " + r;
  const std::string n = std::to_string(o.both_count) + (o.both_count == 1 ? " row" : " rows");
  std::vector<QuestionButton> buttons = {{"_Reload", SAVE_RESPONSE_RELOAD},
                                         {"_Cancel", SAVE_RESPONSE_CANCEL}};
  if (o.by_key)
    buttons.push_back({"Keep _Theirs", SAVE_RESPONSE_THEIRS});
  buttons.push_back({"Save _Mine", SAVE_RESPONSE_MINE});
  std::string how =
      o.by_key ? "Keep Theirs leaves those rows as the other client wrote them; Save Mine "
                 "writes yours over theirs."
               : "Table " + tbl_name +
                     " has no primary key, so nothing tells which of its rows replaced which: "
                     "Save Mine writes your version and keeps the other client's rows beside it.";
  return ask_question("Rows changed by both",
                      n + " you changed " + (o.both_count == 1 ? "was" : "were") +
                          " also changed by another client",
                      "Another client changed, removed or added " + n +
                          " of those you changed, removed or added since the load" +
                          (rows.empty() ? std::string(".") : ":" + rows) + "\n\n" + how +
                          " Every other change of both is kept either way. Cancel writes nothing.",
                      buttons, SAVE_RESPONSE_CANCEL);
}

// Saves the grid, `check` telling whether the table is compared with the
// grid first, and asks what a save comes back with (nothing is held while
// the user answers), then starts again. `reload` is set when the user chose
// to load the grid again instead.
ActionOutcome save_asking(bool check, bool &reload) {
  SaveAttempt first;
  first.model = items_model;
  first.check = check;
  for (;;) {
    if (!first.model)
      return told();
    SaveAttempt a = first;
    SaveOutcome o = save_grid(a);
    if (o.end == SAVE_ASK_EFFECTS) {
      if (!effects_agreed(o.effects))
        return o.told;
      grid_rewrite_agreed = true;
    } else if (o.end == SAVE_MERGE_AGAIN) {
      first.merges_again++;
    } else if (o.end == SAVE_ASK_BOTH) {
      gint answer = both_changed_answer(o);
      if (answer != SAVE_RESPONSE_MINE && answer != SAVE_RESPONSE_THEIRS) {
        reload = answer == SAVE_RESPONSE_RELOAD;
        return o.told;
      }
      first.keep_mine = answer == SAVE_RESPONSE_MINE;
      first.keep_theirs = answer == SAVE_RESPONSE_THEIRS;
    } else if (o.end == SAVE_ASK_CHANGES) {
      gint answer = changes_answer(o.difference);
      if (answer != SAVE_RESPONSE_ANYWAY) {
        reload = answer == SAVE_RESPONSE_RELOAD;
        return o.told;
      }
      first.check = false;
    } else {
      return o.told;
    }
    first.model = items_model;
  }
}
} // namespace

std::function<void()> merge_read_hook;

bool save_arrived(sql::Statement *stmt, const std::string &condition, const LoadedRows &left,
                  const LoadedRows &before) {
  stmt->execute(
      prepare_statement(SAVE_CHECK_NAME, check_statement(tbl_name, fld_arr, fld_cnt, condition)));
  std::unique_ptr<sql::ResultSet> r(stmt->executeQuery("EXECUTE " SAVE_CHECK_NAME));
  LoadedRows saved_rows = left, now;
  if (compare_rows(r.get(), (unsigned)grid_fld_cnt + 1, saved_rows, {}, {}, &now).same())
    return true;
  LoadedRows old_rows = before;
  std::sort(now.hashes.begin(), now.hashes.end());
  std::sort(old_rows.hashes.begin(), old_rows.hashes.end());
  if (now.hashes == old_rows.hashes)
    return false;
  throw std::runtime_error("table " + tbl_name + " holds neither the save nor the rows before it");
}

gboolean foreach_func(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *iter, gpointer data) {
  static const bool none[MAX_FIELDS] = {};
  sql_str.str("");
  sql_str.clear();
  sql_str << (building ? building->row_head : insert_head(tbl_name, fld_arr, fld_cnt));
  append_values(sql_str, model, iter, building ? building->bare : none);
  sql_str << ')';
  *static_cast<std::string *>(data) += sql_str.str();
  return FALSE;
}

void save_items(GtkWidget *, gpointer) {
  // No grid: nothing is sent, the table stays as it is.
  if (!items_model)
    return;
  BusyScope busy;
  bool reload = false;
  save_unconfirmed = false;
  tell_outcome(NL, journaled(save_asking(true, reload)));
  // The reload tells its own outcome after the save's.
  if (reload && may_discard_edits(DISCARD_BY_RELOADING))
    add_treeview();
}

void save_items_unchecked() {
  BusyScope busy;
  bool reload = false;
  save_unconfirmed = false;
  tell_outcome(NL, journaled(save_asking(false, reload)));
  if (reload && may_discard_edits(DISCARD_BY_RELOADING))
    add_treeview();
}

void forget_save_statements() {
  prepared = PreparedStatements();
}
