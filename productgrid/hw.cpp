// The reports made here print this file's name: renaming it changes them.
// The loaders of the product list editors and the save handler: every
// failure they meet is reported here.
#include "productgrid.h"
#include "ui/question.h"
#include "save_attempt.h"
#include "statements.h"

#include "db/batch.h"
#include "db/cancel.h"
#include "db/cluster.h"
#include "db/error_report.h"
#include "db/journal.h"
#include "text/console.h"
#include "text/grid_text.h"
#include "ui/kept_values.h"
#include "ui/outcome.h"
#include "db/sql_text.h"
#include "ui/unsaved.h"
#include "ui/busy.h"

#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <iostream>
#include <vector>

namespace {

void print_fetch_line(unsigned int row) {
  std::cout << "\n" CONSOLE_DETAIL_PREFIX "Fetching row " << row << "\t";
}

// The number (or, for `flag`, 0 or 1) of result column `col` for store
// column `column`, with its value as read noted in `item`: a NULL, or a
// whole number the cell cannot show as sent (a flag of 2, a number beyond
// the range of INT). Other texts give the number the connector reads.
gint read_number(sql::ResultSet *r, unsigned int col, gint column, bool flag, Item &item) {
  gint value = flag ? (r->getBoolean(col) ? 1 : 0) : r->getInt(col);
  std::string raw = r->getString(col);
  if (r->wasNull()) {
    item.nulls |= 1u << column;
    return 0;
  }
  if (plain_number(raw) && raw != std::to_string(value))
    keep_original(item.kept, NUM_ITEM_COLUMNS, column, raw, G_TYPE_INT);
  return value;
}

// The product text of result column `col` as the grid holds it: null for
// SQL NULL; its bytes as read are kept when the grid cannot show them.
gchar *read_product(sql::ResultSet *r, unsigned int col, Item &item) {
  std::string raw = r->getString(col);
  if (r->wasNull()) {
    item.nulls |= 1u << COLUMN_ITEM_PRODUCT;
    return NULL;
  }
  gchar *text = grid_gtext(raw);
  if (!shown_exactly(text, raw))
    keep_original(item.kept, NUM_ITEM_COLUMNS, COLUMN_ITEM_PRODUCT, raw, G_TYPE_STRING);
  return text;
}

// Adds the current row of `r`, its first `n` columns as read, to `d`.
void digest_row(RowDigest &d, sql::ResultSet *r, unsigned int n) {
  std::vector<std::string> values(n);
  std::vector<const std::string *> fields(n);
  for (unsigned int i = 0; i < n; i++) {
    values[i] = r->getString(i + 1);
    fields[i] = r->wasNull() ? NULL : &values[i];
  }
  unsigned long long hash = row_hash(fields);
  d.count++;
  d.sum += hash;
  loaded_hashes.push_back(hash);
}

// The data statement's result, or what it threw, when the load sent it
// ahead (send_data_statement); add_items takes it.
struct SentData {
  bool sent = false;
  sql::ResultSet *result = NULL;
  std::exception_ptr error;
};
SentData sent_data;

// The result of `statement`, which arrives here whole: a cancel ends it on
// the server.
sql::ResultSet *query_cancellable(const std::string &statement) {
  sql::ResultSet *result = NULL;
  try {
    run_cancellable([&] { result = stmt->executeQuery(statement); });
  } catch (ActionCancelled &) {
    // It may have come before the cancel did.
    delete result;
    throw;
  }
  return result;
}

// The result of the data statement: the one sent ahead, or (when none
// was) the one it gives now; what it threw is thrown again.
sql::ResultSet *data_result(const std::string &statement) {
  if (!sent_data.sent)
    return query_cancellable(statement);
  std::exception_ptr error = sent_data.error;
  sql::ResultSet *result = sent_data.result;
  sent_data.result = NULL;
  forget_sent_data();
  if (error)
    std::rethrow_exception(error);
  return result;
}

} // namespace

bool send_data_statement() {
  forget_sent_data();
  sent_data.sent = true;
  const std::string statement = program->data_statement();
  try {
    // A read may run twice.
    // The whole result arrives here: a cancel ends it on the server.
    if (!first_statements(session, [&] {
          run_cancellable([&] { sent_data.result = stmt->executeQuery(statement); });
        })) {
      forget_sent_data();
      return false;
    }
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    sent_data.error = std::current_exception();
  } catch (std::runtime_error &) {
    sent_data.error = std::current_exception();
  }
  return true;
}

bool data_statement_sent() {
  return sent_data.sent;
}

void forget_sent_data() {
  delete sent_data.result;
  sent_data.result = NULL;
  sent_data.error = nullptr;
  sent_data.sent = false;
}

ErrorReport read_items() {
  ErrorReport report;
  grid_load_problem = failed_load_problem();
  loaded_rows = RowDigest();
  loaded_hashes.clear();
  loaded_hashes_known = false;
  accepted_losses.clear();
  accepted_partial_statement = false;
  grid_saved_whole = false;
  bool fetching = false;
  unsigned int row = 0;
  try {
    std::cout << "1..1" << std::endl;
    std::cout << "\n# Connector/C++ connect basic usage example.." << std::endl;
    std::cout << "\n#" << std::endl;
    std::string statement = program->data_statement();
    sql::ResultSet *result = data_result(statement);
    delete res;
    res = result;
    std::cout << running_line(statement, program->quoted_running) << std::endl;
    counter = (int)res->rowsCount();
    if (articles == NULL) {
      g_return_if_fail_warning(NULL, "void add_items()", "articles != NULL");
      return report;
    }
    fetching = true;
    while (res->next()) {
      print_fetch_line(row);
      Item item = read_loaded_item(res);
      try {
        digest_row(loaded_rows, res, program->has_flag ? 4 : 3);
      } catch (...) {
        release_item(item);
        throw;
      }
      g_array_append_val(articles, item);
      row++;
      if (row % 1024 == 0)
        cancel_point();
    }
    grid_load_problem.clear();
    loaded_hashes_known = true;
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    report = REPORT_SQL_EXCEPTION(NL, e);
  } catch (std::runtime_error &e) {
    report = REPORT_RUNTIME_ERROR(NL, e);
  }
  if (fetching && !grid_load_problem.empty())
    grid_load_problem = partial_load_problem(row, counter);
  std::cout.flush();
  return report;
}

ErrorReport read_products() {
  ErrorReport report;
  try {
    std::string statement = program->lookup_statement();
    sql::ResultSet *result = query_cancellable(statement);
    delete res;
    res = result;
    std::cout << running_line(statement, program->quoted_running) << std::endl;
    unsigned int row = 0;
    if (products == NULL) {
      g_return_if_fail_warning(NULL, "void add_products()", "products != NULL");
      return report;
    }
    while (res->next()) {
      print_fetch_line(row);
      Prod prod = new_prod(res->getString(1));
      g_array_append_val(products, prod);
      row++;
    }
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    report = REPORT_SQL_EXCEPTION(NL, e);
  } catch (std::runtime_error &e) {
    report = REPORT_RUNTIME_ERROR(NL, e);
  }
  std::cout.flush();
  return report;
}

Item read_loaded_item(sql::ResultSet *r) {
  Item item = {FALSE, 0, NULL, 0, 0, NULL};
  try {
    if (program->has_flag)
      item.fixed = read_number(r, 4, COLUMN_ITEM_FIXED, true, item);
    item.number = read_number(r, 1, COLUMN_ITEM_NUMBER, false, item);
    item.product = read_product(r, 2, item);
    item.price = read_number(r, 3, COLUMN_ITEM_PRICE, false, item);
  } catch (...) {
    release_item(item);
    throw;
  }
  return item;
}

SaveOutcome run_save(SaveAttempt &a) {
  // Escape or Cancel ends the save's statement running on the server.
  CancelTarget on(save_session);
  try {
    return write_table(a);
  } catch (ActionCancelled &) {
    return after_cancelled_save(a);
  } catch (sql::SQLException &e) {
    note_session_error(save_session, e);
    const ErrorReport report = REPORT_SQL_EXCEPTION(NL, e);
    if (a.failed_row > 0 && row_refused(report.code, report.lost))
      say(NL, "The save failed at grid row " + std::to_string(a.failed_row));
    return after_failed_save(a, report);
  } catch (std::runtime_error &e) {
    return after_failed_save(a, REPORT_RUNTIME_ERROR(NL, e));
  }
}

namespace {

const char kCancelled[] = "Not saved: the save was cancelled; table test is as it was";

// Response ids of the save's questions.
enum { ANSWER_CANCEL = GTK_RESPONSE_CANCEL, ANSWER_YES = GTK_RESPONSE_YES, ANSWER_RELOAD = 1 };

// Whether the user agrees to lose what a rebuild of table test would lose.
bool losses_agreed(const std::vector<std::string> &losses) {
  std::string list;
  for (const std::string &l : losses)
    list += "\n\342\200\242 " + l;
  return ask_question("Rebuild table",
                      "Saving rebuilds table " SAVE_TABLE " and loses what the grid does not show",
                      "Table " SAVE_TABLE " has what the program's columns (" +
                          std::string(program->has_flag ? "id, product, price, flag"
                                                        : "id, product, price") +
                          ") lack:" + list +
                          "\n\nSaving drops table " SAVE_TABLE
                          " and creates it again with the grid's rows only.",
                      {{"_Cancel", ANSWER_CANCEL}, {"_Rebuild table", ANSWER_YES}},
                      ANSWER_CANCEL) == ANSWER_YES;
}

// Whether the user agrees to replace all of table test by the rows of a
// grid that productgrid's data statement read from part of it or elsewhere.
bool partial_agreed(const std::string &reason) {
  return ask_question(
             "Replace table", "Saving replaces all of table " SAVE_TABLE " by the grid's rows",
             "The data statement reads " + reason +
                 ", so the grid need not hold the rows of table " SAVE_TABLE
                 ": the rows it does not hold are lost, and what other clients changed since the "
                 "load is not checked.",
             {{"_Cancel", ANSWER_CANCEL}, {"_Replace table", ANSWER_YES}},
             ANSWER_CANCEL) == ANSWER_YES;
}

// What the user does about a table that changed since the load: cancel,
// save anyway or (productgrid) reload.
gint conflict_answer(const std::string &line) {
  // "Not saved: table test changed since the grid was loaded: it holds ..."
  std::string how = line.substr(std::min(line.size(), line.rfind(": ") + 2)) + ".";
  how[0] = g_ascii_toupper(how[0]);
  std::vector<QuestionButton> buttons;
  if (program == &productgrid_program)
    buttons.push_back({"_Reload", ANSWER_RELOAD});
  buttons.push_back({"_Cancel", ANSWER_CANCEL});
  buttons.push_back({"Save _Anyway", ANSWER_YES});
  return ask_question("Table changed", "Table " SAVE_TABLE " changed since the grid was loaded",
                      how + " Another client wrote to it. Saving anyway replaces what it wrote by "
                            "the grid's rows.",
                      buttons, ANSWER_CANCEL);
}

// What the user does about rows that both the user and another client
// changed: cancel, keep the user's version or (productgrid) reload.
gint both_changed_answer(const SaveOutcome &o) {
  std::string rows;
  for (const std::string &r : o.both)
    rows += "\n\342\200\242 " + r;
  std::vector<QuestionButton> buttons;
  if (program == &productgrid_program)
    buttons.push_back({"_Reload", ANSWER_RELOAD});
  buttons.push_back({"_Cancel", ANSWER_CANCEL});
  buttons.push_back({"Save _Mine", ANSWER_YES});
  const std::string n = std::to_string(o.both_count) + (o.both_count == 1 ? " row" : " rows");
  return ask_question(
      "Rows changed by both",
      n + " you changed " + (o.both_count == 1 ? "was" : "were") +
          " also changed by another client",
      "Another client changed, removed or added " + n +
          " of those you changed, removed or added since the load" +
          (rows.empty() ? std::string(".") : ":" + rows) +
          "\n\nRows of table " SAVE_TABLE
          " have nothing that tells which of its rows replaced which, so Save Mine writes your "
          "version and keeps the other client's rows beside it; every other change of both is "
          "kept either way. Cancel writes nothing.",
      buttons, ANSWER_CANCEL);
}

} // namespace

namespace {

// Saves the grid of `model`, asking what must be asked; `reload` is set
// when the user chose to load the grid again instead.
ActionOutcome save_grid(GtkTreeModel *model, bool &reload) {
  // A grid that does not hold every row of the table would replace it by
  // less than it had.
  if (!model || !grid_load_problem.empty())
    return outcome_refused("Not saved: " + (model ? grid_load_problem : no_load_problem()));
  SaveAttempt first;
  first.model = model;
  first.loaded = loaded_rows;
  if (loaded_hashes_known)
    first.loaded_hashes = &loaded_hashes;
  first.losses_accepted = accepted_losses;
  // productgrid's data statement may read only part of table test, or
  // another table: the loaded rows then do not stand for table test.
  const std::string partial = program == &productgrid_program
                                  ? partial_statement_reason(program->data_statement(), true)
                                  : "";
  if (!partial.empty() && !grid_saved_whole) {
    if (!accepted_partial_statement && !partial_agreed(partial))
      return outcome_refused(kCancelled);
    accepted_partial_statement = true;
    first.check = false;
  }
  // No ping before a save: its first text finds a connection that is gone
  // (write_table). The first save, which opens the connection of saves,
  // asks the program's connection first, so that a server that cannot be
  // reached is told as before any other action.
  const bool ready = save_con ? session_open(session) : session_ready(session);
  if (!ready || !save_session_open(save_session, session))
    return outcome_connection_lost();
  SaveAttempt a = first;
  for (;;) {
    SaveOutcome o = run_save(a);
    if (o.end == SAVE_ASK_LOSSES) {
      if (!losses_agreed(o.losses))
        return outcome_refused(kCancelled);
      accepted_losses = first.losses_accepted = losses_text(o.losses);
    } else if (o.end == SAVE_ASK_BOTH) {
      gint answer = both_changed_answer(o);
      if (answer != ANSWER_YES) {
        reload = answer == ANSWER_RELOAD;
        return o.told;
      }
      first.collisions_accepted = true;
    } else if (o.end == SAVE_ASK_CONFLICT) {
      gint answer = conflict_answer(o.told.console);
      if (answer != ANSWER_YES) {
        reload = answer == ANSWER_RELOAD;
        return o.told;
      }
      first.check = false;
    } else {
      // Table test now holds the grid's rows: the next save compares it
      // with them.
      if (o.end == SAVE_DONE) {
        // After a merge the grid shows what was written.
        if (a.theirs) {
          merge_grid_rows(GTK_LIST_STORE(model), a.dropped, GTK_TREE_MODEL(a.theirs.get()));
          counter = gtk_tree_model_iter_n_children(model, NULL);
        }
        loaded_rows = a.written;
        loaded_hashes = a.written_hashes;
        // The hashes are those of the rows as the grid wrote them: where the
        // table stores a value otherwise (CHAR drops trailing spaces), they
        // differ from its digest, and a merge would take such a row for one
        // another client changed.
        RowDigest hashed;
        for (unsigned long long h : loaded_hashes) {
          hashed.count++;
          hashed.sum += h;
        }
        loaded_hashes_known = hashed == a.written;
        grid_saved_whole = true;
        forget_unsaved();
      }
      return o.told;
    }
    a = first;
  }
}

// The save's line in the journal (journal.h): the grid's rows and what
// the user was told of them.
void journal_save(GtkTreeModel *model, const ActionOutcome &told) {
  if (!journal_on() || !model)
    return;
  bool unsure = told.console.rfind("Save not confirmed", 0) == 0;
  journal_write(JournalEntry{
      "save", SAVE_TABLE " " + row_count_text(gtk_tree_model_iter_n_children(model, NULL)),
      told.kind == OUTCOME_DONE ? JournalOutcome::done
      : unsure                  ? JournalOutcome::unknown
                                : JournalOutcome::failed,
      save_session.identity.url, ""});
}

} // namespace

void save_items(GtkWidget *, gpointer data) {
  GtkTreeModel *model = data ? GTK_TREE_MODEL(data) : items_model;
  if (!stmt)
    return;
  bool reload = false;
  {
    BusyScope busy;
    ActionOutcome told = save_grid(model, reload);
    journal_save(model, told);
    tell_outcome(NL, told);
  }
  // The reload asks first about the edits it would discard.
  if (reload && may_discard_edits(DISCARD_BY_RELOADING))
    add_treeview();
}
