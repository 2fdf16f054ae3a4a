/*
 * Joins SQL statements into ";"-separated texts, sends each text through one connector statement
 * and reads the results back in step, so that a failure can be pinned to one statement's index.
 * BatchCutter pulls from a StatementSource with one statement of look-ahead; run_streamed drives
 * it, and the list versions wrap a vector as such a source. The size limits derive from
 * max_allowed_packet. The session functions at the end open and close the connection saves use,
 * first waiting for any undoing still running on it.
 */
#include "db/batch.h"

#include "db/cancel.h"

#include "db/error_report.h"
#include "db/session.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <algorithm>
#include <iostream>
#include <memory>

size_t longest_statement(unsigned long max_allowed_packet) {
  // At 1 or 2 the subtraction below would wrap or give 0, so the answer is 1; an unknown setting
  // (0) gives SIZE_MAX, no limit.
  if (max_allowed_packet <= BATCH_PACKET_OVERHEAD + 1)
    return max_allowed_packet ? 1 : SIZE_MAX;
  return max_allowed_packet - BATCH_PACKET_OVERHEAD - 1;
}

size_t batch_byte_limit(unsigned long max_allowed_packet) {
  if (max_allowed_packet == 0)
    return BATCH_BYTES;
  // At 65,536 the server's limit wins (65,534); at 16,777,216 BATCH_BYTES does (1,048,576).
  return std::min<size_t>(BATCH_BYTES, longest_statement(max_allowed_packet));
}

namespace {

// 65536 as "65,536".
std::string grouped(unsigned long long n) {
  std::string digits = std::to_string(n), text;
  for (size_t i = 0; i < digits.size(); i++) {
    // A comma goes where the digits left are a multiple of three: "65536" gets it at i = 2.
    // Without i > 0, "123456" would begin with one.
    if (i > 0 && (digits.size() - i) % 3 == 0)
      text += ',';
    text += digits[i];
  }
  return text;
}

} // namespace

std::string too_long_row_problem(long row, size_t bytes, unsigned long max_allowed_packet) {
  if (max_allowed_packet == 0 || bytes <= longest_statement(max_allowed_packet))
    return "";
  return "grid row " + std::to_string(row) + " makes an INSERT of " + grouped(bytes) +
         " bytes, longer than the server takes (" + grouped(max_allowed_packet) +
         " bytes): max_allowed_packet = " + grouped(max_allowed_packet) +
         " holds an INSERT of at most " + grouped(longest_statement(max_allowed_packet)) +
         " bytes; raise max_allowed_packet on the server to save it";
}

namespace {

// Builds batches from a source, one statement ahead.
struct BatchCutter {
  BatchCutter(const StatementSource &source, size_t statements, size_t bytes,
              const std::function<bool(size_t)> &counts = nullptr, size_t cut = SIZE_MAX)
      : next(source), max_statements(statements), max_bytes(bytes), counted(counts),
        cut_before(cut) {}
  // A reference: the source must outlive the cutter.
  const StatementSource &next;
  size_t max_statements, max_bytes;
  std::function<bool(size_t)> counted;
  size_t cut_before;
  std::string ahead; // the statement read but not yet placed
  bool has_ahead = false, ended = false;
  size_t placed = 0; // statements placed in batches so far

  bool peek() {
    if (!has_ahead && !ended) {
      ahead.clear();
      has_ahead = next(ahead);
      ended = !has_ahead;
    }
    return has_ahead;
  }
  // The next batch into `b`; false when no statement is left.
  bool cut(StatementBatch &b) {
    b.text.clear();
    b.ends.clear();
    b.first = placed;
    b.count = 0;
    size_t counts = 0;
    while (peek()) {
      // A statement held back for the next batch is asked about again there, so `counted` must
      // give the same answer twice for one index.
      bool counts_this = !counted || counted(placed + b.count);
      // The first statement is taken whatever its size, so every batch moves forward. The 1 is the
      // ";": with max_bytes 10 and 4 bytes placed, a statement of 5 fits and one of 6 waits in
      // `ahead`.
      if (b.count > 0 &&
          ((counts_this && counts >= max_statements) ||
           b.text.size() + 1 + ahead.size() > max_bytes || placed + b.count == cut_before))
        break;
      if (b.count > 0)
        b.text += ';';
      b.text += ahead;
      // Taken before the next ";" is added: "ab" and "cd" give "ab;cd" with ends 2 and 5.
      b.ends.push_back(b.text.size());
      b.count++;
      counts += counts_this ? 1 : 0;
      has_ahead = false;
    }
    placed += b.count;
    return b.count > 0;
  }
};

StatementSource list_source(const std::vector<std::string> &statements) {
  // Copies of the returned source share this position. The list itself is held by reference and
  // must outlive them.
  auto i = std::make_shared<size_t>(0);
  return [&statements, i](std::string &out) {
    if (*i >= statements.size())
      return false;
    out = statements[(*i)++];
    return true;
  };
}

// Hands the current result of `stmt` on (or drops it).
void take_result(sql::Statement *stmt, bool has_result, size_t index, const BatchRun &run) {
  if (has_result) {
    // Fetched even when nobody listens: a result left unread would block the connection's next
    // statement.
    std::unique_ptr<sql::ResultSet> rs(stmt->getResultSet());
    if (run.on_result)
      run.on_result(index, rs.get());
  } else if (run.on_result) {
    run.on_result(index, nullptr);
  }
}

} // namespace

std::vector<StatementBatch> make_batches(const std::vector<std::string> &statements,
                                         size_t max_statements, size_t max_bytes) {
  StatementSource source = list_source(statements);
  BatchCutter cutter(source, max_statements, max_bytes);
  std::vector<StatementBatch> batches;
  StatementBatch b;
  while (cutter.cut(b))
    batches.push_back(b);
  return batches;
}

void run_streamed(sql::Statement *stmt, const BatchRun &run, size_t &done) {
  done = 0;
  BatchCutter cutter(run.next, run.max_statements, run.max_bytes, run.counted, run.cut_before);
  StatementBatch b;
  while (cutter.cut(b)) {
    // Runs on the caller's thread, unlike on_result, which may run on the worker of
    // run_cancellable.
    if (run.before_batch)
      run.before_batch(b);
    // While a window watches, the batch runs on a thread of its own and a
    // cancel ends it on the server (cancel.h).
    run_cancellable([&] {
      // Set before the call that may throw: in a batch whose first is 1000, a failure of the third
      // statement leaves 1002.
      done = b.first;
      take_result(stmt, stmt->execute(b.text), b.first, run);
      // getMoreResults() is false both for a statement without a result set
      // and when no result is left: the count of statements tells them
      // apart. The result of a statement that failed comes as its
      // exception.
      for (size_t k = 1; k < b.count; k++) {
        done = b.first + k;
        take_result(stmt, stmt->getMoreResults(), done, run);
      }
    });
    done = b.first + b.count;
  }
}

void run_batches(sql::Statement *stmt, const std::vector<std::string> &statements,
                 const std::function<void(size_t first, size_t count)> &before_batch,
                 size_t &done) {
  BatchRun run;
  run.next = list_source(statements);
  // An empty before_batch is not wrapped, since the wrapper would count as given and throw when
  // called.
  if (before_batch)
    run.before_batch = [&before_batch](const StatementBatch &b) { before_batch(b.first, b.count); };
  run_streamed(stmt, run, done);
}

void run_statements(sql::Statement *stmt, const std::vector<std::string> &statements,
                    const std::function<void(size_t index, sql::ResultSet *rs)> &on_result) {
  // The default limits apply, not the server's max_allowed_packet, hence short statements only.
  BatchRun run;
  run.next = list_source(statements);
  run.on_result = on_result;
  size_t done = 0;
  run_streamed(stmt, run, done);
}

void throw_held_error(sql::Statement *stmt) {
  std::unique_ptr<sql::ResultSet> r(stmt->executeQuery("SHOW ERRORS"));
  std::string text;
  int code = 0;
  while (r->next()) {
    // Columns 2 and 3 are the code and the message; the last row is kept.
    code = r->getInt(2);
    text = r->getString(3);
  }
  r.reset();
  if (text.empty())
    return;
  // SHOW ERRORS gives no SQLSTATE, so it is fetched through user variables. The plain SELECT comes
  // last because it ends the server's hold on the conditions.
  stmt->execute("GET DIAGNOSTICS @gridora_conditions = NUMBER");
  stmt->execute("GET DIAGNOSTICS CONDITION @gridora_conditions @gridora_state = RETURNED_SQLSTATE");
  r.reset(stmt->executeQuery("SELECT @gridora_state"));
  std::string state = r->next() ? std::string(r->getString(1)) : "";
  throw sql::SQLException(text, state, code);
}

bool save_session_open(Session &save, const Session &ordinary) {
  // What a cancelled save left to undo on it is over first.
  wait_undone(save);
  if (*save.con)
    return session_open(save);
  // Must be set before open_session makes the connection.
  save.options.multi_statements = true;
  try {
    // A URL list gives it a node of the cluster the program is on.
    open_session(save, ordinary.params, ordinary.identity.cluster);
    print_connection_notes(save.nl);
    return true;
  } catch (sql::SQLException &e) {
    // SQLException derives from std::runtime_error, so it has to be caught first.
    REPORT_SQL_EXCEPTION(save.nl, e);
  } catch (std::runtime_error &e) {
    REPORT_RUNTIME_ERROR(save.nl, e);
  }
  std::cout << save.nl << SESSION_NOTHING_DONE << std::endl;
  return false;
}

void close_save_session(Session &save) {
  wait_undone(save);
  // The statement goes before the connection it belongs to; the null pointers make a second close
  // harmless and the next save open anew.
  delete *save.stmt;
  *save.stmt = NULL;
  delete *save.con;
  *save.con = NULL;
  save.lost = false;
}
