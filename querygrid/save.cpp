// The reports made here print this file's name: renaming it changes them.
// Saving the grid: the rows the data statement selected are replaced by the
// grid's rows, one INSERT per row, all in one transaction. The checks read
// on the program's connection; the writes go on the connection of saves,
// the INSERTs in batches of many (batch.h), each batch echoed before it is
// sent.
//
// Before anything is written the save makes sure that it loses nothing the
// grid does not hold: the statement must name every column of a table of
// this schema (a column the server computes excepted) that no foreign key
// with a delete action refers to, and must not pick its rows with LIMIT. Only the rows under the
// statement's WHERE clause are deleted, and only when they are as many as the grid stands for; any
// failure rolls everything back.
#include "querygrid.h"
#include "statements.h"

#include "db/batch.h"
#include "db/cluster.h"
#include "db/error_report.h"
#include "ui/outcome.h"
#include "db/sql_text.h"
#include "ui/unsaved.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <exception>
#include <iostream>
#include <memory>
#include <vector>

namespace {

std::string row_head; // the INSERT text up to the first value
std::exception_ptr walk_error;
bool bare[MAX_FIELDS]; // fields whose text is written without quotes

// Says why the save did not go on, on the console and in the window.
void refuse(const std::string &problem) {
  tell_outcome(NL, outcome_refused("Not saved: " + problem));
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

// Reads what the save needs to know about the table; the result says why
// the save cannot go on, or is empty.
std::string table_problem(bool &transactional, std::string &engine) {
  if (tbl_name.empty())
    return "the statement names no table";
  if (mentions_limit(where_clause))
    return "the rows that LIMIT chose cannot be found again to replace them; remove the LIMIT";
  std::unique_ptr<sql::ResultSet> r(stmt->executeQuery(table_query(tbl_name)));
  if (!r->next())
    return tbl_name + " is not a table of this schema";
  std::string type = r->getString(1);
  if (type != "BASE TABLE" && type != "SYSTEM VERSIONED")
    return tbl_name + " is not a table but a " + type;
  engine = r->getString(2);
  transactional = r->getString(3) == "YES";
  r.reset(stmt->executeQuery(columns_query(tbl_name)));
  std::vector<TableColumn> columns;
  while (r->next())
    columns.push_back({r->getString(1), generated_column(r->getString(2)), r->getString(3)});
  std::vector<std::string> field_types;
  std::string problem = coverage_problem(tbl_name, fld_arr, fld_cnt, columns, field_types);
  if (!problem.empty())
    return problem;
  for (size_t i = 0; i < field_types.size(); i++)
    bare[i] = written_bare(field_types[i]);
  // Deleting the rows to write them again would delete or change the rows
  // that such a key ties to them.
  r.reset(stmt->executeQuery(cascades_query(tbl_name)));
  if (r->next())
    return "foreign key " + r->getString(1) + " of table " + r->getString(2) +
           " changes its rows when rows of table " + tbl_name + " are deleted";
  return "";
}

std::string rows_changed(long found) {
  return "the grid stands for " + std::to_string(grid_table_rows) + " rows of table " + tbl_name +
         ", but the statement now selects " + std::to_string(found) + "; load the grid again";
}

// Appends the values of one row, each as its column's type writes it.
void append_values(std::ostream &out, GtkTreeModel *model, GtkTreeIter *iter) {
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

// On a cluster node: why the table cannot be saved there (its engine is not
// replicated), or "". `keyless` is set for a table without primary key.
std::string cluster_problem(const std::string &engine, bool &keyless) {
  ClusterNode node = read_cluster_node(stmt);
  if (!node.on)
    return "";
  std::string problem = unreplicated_problem(tbl_name, engine, node.mode);
  if (!problem.empty())
    return problem;
  std::unique_ptr<sql::ResultSet> r(stmt->executeQuery(primary_key_query(tbl_name)));
  keyless = r->next() && r->getInt(1) == 0;
  return "";
}

// A deadlock, or on a cluster a save of another node that came first: the
// server has rolled the transaction back, also when it says so at COMMIT.
bool rolled_back(int code) {
  return code == 1213;
}

// Undoes what a failed save began and says what the table holds now, on
// the console and, after the error the console reported, in the window.
// `code` is the server's error code, 0 for a failure of the program's own.
void undo(bool begun, bool committing, bool transactional, int code = 0) {
  if (begun) {
    try {
      save_stmt->execute("ROLLBACK");
    } catch (sql::SQLException &e) {
      note_session_error(save_session, e);
    }
  }
  std::string line, lost;
  if (rolled_back(code)) {
    line = "Nothing saved: another change to table " + tbl_name +
           " came first and this save was rolled back; load the grid again to see it";
    lost = "nothing was done";
  } else if (committing) {
    line = "Save not confirmed: load the grid again to see what table " + tbl_name + " holds";
    lost = "load the grid again to see what table " + tbl_name + " holds";
  } else if (transactional || !begun) {
    line = "Nothing saved: table " + tbl_name + " is as it was";
    lost = "nothing was done";
  } else {
    line = "Save failed part-way: table " + tbl_name + " may hold only part of the grid";
    lost = "table " + tbl_name + " may hold only part of the grid";
  }
  tell_outcome(NL, outcome_after_report_saying(line, lost));
}

// Echoes the INSERTs of a batch before it is sent, flushing once.
void echo_batch(const std::vector<std::string> &inserts, size_t first, size_t count) {
  for (size_t i = first; i < first + count; i++)
    std::cout << inserts[i] << '\n';
  std::cout.flush();
}

void write_grid(GtkTreeModel *model, bool transactional) {
  bool begun = false, committing = false, inserting = false;
  // The session of the statement that may fail next.
  Session *on = &session;
  std::vector<std::string> inserts;
  size_t done = 0;
  try {
    if (!transactional) {
      // Nothing can be undone here: count before deleting.
      std::unique_ptr<sql::ResultSet> r(
          stmt->executeQuery(count_statement(tbl_name, where_clause)));
      long found = r->next() ? (long)r->getInt64(1) : -1;
      if (found != grid_table_rows) {
        refuse(rows_changed(found));
        return;
      }
    }
    row_head = insert_head(tbl_name, fld_arr, fld_cnt);
    walk_error = nullptr;
    gtk_tree_model_foreach(model, foreach_func, &inserts);
    if (walk_error)
      std::rethrow_exception(walk_error);
    if (!save_session_ready(save_session, session)) {
      tell_outcome(NL, outcome_connection_lost());
      return;
    }
    on = &save_session;
    save_stmt->execute("START TRANSACTION");
    begun = true;
    // The condition is the user's text: prepared, it runs as the one
    // statement it was loaded as, though this connection takes several.
    std::unique_ptr<sql::PreparedStatement> del(
        save_con->prepareStatement(delete_statement(tbl_name, where_clause)));
    long deleted = del->executeUpdate();
    del.reset();
    if (transactional && deleted != grid_table_rows) {
      save_stmt->execute("ROLLBACK");
      refuse(rows_changed(deleted));
      return;
    }
    inserting = true;
    run_batches(
        save_stmt, inserts,
        [&inserts](size_t first, size_t count) { echo_batch(inserts, first, count); }, done);
    inserting = false;
    committing = true;
    save_stmt->execute("COMMIT");
  } catch (sql::SQLException &e) {
    note_session_error(*on, e);
    REPORT_SQL_EXCEPTION(NL, e);
    // A transaction the server rolled back for another's sake failed at
    // whichever row came next: that row is no cause worth naming.
    if (inserting && !rolled_back(e.getErrorCode()))
      say(NL, "The save failed at grid row " + std::to_string(done + 1));
    undo(begun, committing, transactional, e.getErrorCode());
    return;
  } catch (std::runtime_error &e) {
    REPORT_RUNTIME_ERROR(NL, e);
    undo(begun, committing, transactional);
    return;
  }
  grid_table_rows = (long)inserts.size();
  forget_unsaved();
  tell_outcome(
      NL, outcome_done("Records saved", row_count_text(grid_table_rows) + " saved to " + tbl_name));
}

} // namespace

// Appends the INSERT of one grid row to the list of statements in `data`.
gboolean foreach_func(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *iter, gpointer data) {
  try {
    sql_str.str("");
    sql_str.clear();
    sql_str << row_head;
    append_values(sql_str, model, iter);
    sql_str << ')';
    static_cast<std::vector<std::string> *>(data)->push_back(sql_str.str());
  } catch (...) {
    // The walk stops here; the save reports and rolls back.
    walk_error = std::current_exception();
    return TRUE;
  }
  return FALSE;
}

void save_items(GtkWidget *, gpointer) {
  GtkTreeModel *model = items_model;
  // No grid: nothing is sent, the table stays as it is.
  if (!model || !stmt)
    return;
  if (!session_ready(session)) {
    tell_outcome(NL, outcome_connection_lost());
    return;
  }
  std::string problem;
  bool transactional = true;
  std::string engine;
  bool keyless = false;
  try {
    if (!fld_extract())
      return;
    types_extract();
    problem = grid_problem();
    if (problem.empty())
      problem = table_problem(transactional, engine);
    if (problem.empty())
      problem = cluster_problem(engine, keyless);
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    REPORT_SQL_EXCEPTION(NL, e);
    tell_outcome(NL, outcome_after_report("Nothing saved: table " + tbl_name + " is as it was",
                                          "nothing was done"));
    return;
  }
  if (!problem.empty()) {
    refuse(problem);
    return;
  }
  if (keyless)
    say(NL, no_key_warning(tbl_name));
  if (!transactional)
    say(NL, "Warning: table " + tbl_name + " (engine " + engine +
                ") cannot roll back: a save that fails part-way leaves it part written");
  write_grid(model, transactional);
}
