// Sending many statements in few round trips: the statements of a save go
// to the server in batches, each batch one text of statements separated by
// ";", over a connection opened for several statements per text. The
// server runs a batch's statements in order and stops at the first that
// fails, so a failure names one statement and nothing after it has run.
#ifndef GRIDORA_BATCH_H
#define GRIDORA_BATCH_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Session;
namespace sql {
class Statement;
class ResultSet;
} // namespace sql

// The most statements, and about the most bytes, one batch carries.
#define BATCH_STATEMENTS 1000
#define BATCH_BYTES (1 << 20)
// What the protocol adds to a text in the packet the server measures
// against its max_allowed_packet: the command byte.
#define BATCH_PACKET_OVERHEAD 1

// The longest statement text a server whose max_allowed_packet is
// `max_allowed_packet` takes: the packet, the command byte with the text,
// must be shorter than the setting (at 65,536 a text of 65,534 bytes runs,
// one of 65,535 is refused). 0: not known.
size_t longest_statement(unsigned long max_allowed_packet);

// The longest text a batch may have on a server whose max_allowed_packet is
// `max_allowed_packet` (0: not known, BATCH_BYTES): longest_statement, and
// at most BATCH_BYTES.
size_t batch_byte_limit(unsigned long max_allowed_packet);

// Why grid row `row` (from 1) cannot be saved when its statement alone is
// `bytes` long, longer than a server with `max_allowed_packet` takes; ""
// when it is not (or the setting is not known, 0).
std::string too_long_row_problem(long row, size_t bytes, unsigned long max_allowed_packet);

// Statements `first` to `first + count - 1` of a list, as one text; `ends`
// holds where each of them ends in it (the ";" between two is in neither).
struct StatementBatch {
  size_t first;
  size_t count;
  std::string text;
  std::vector<size_t> ends;
};

// Test hook: cuts `statements` in order into batches of at most `max_statements`
// statements whose texts stay within `max_bytes`; a statement longer than
// that goes in a batch of its own.
std::vector<StatementBatch> make_batches(const std::vector<std::string> &statements,
                                         size_t max_statements = BATCH_STATEMENTS,
                                         size_t max_bytes = BATCH_BYTES);

// The statements of a streamed run, asked for one at a time, in order, while
// the batch that carries them is built, just before it is sent: only one
// batch's text is ever held. `next(out)` writes the next statement's text
// into `out` and returns true, or returns false when none is left.
using StatementSource = std::function<bool(std::string &out)>;

struct BatchRun {
  StatementSource next;
  size_t max_statements = BATCH_STATEMENTS;
  size_t max_bytes = BATCH_BYTES;
  // When given: statement `index` counts toward max_statements only when it
  // returns true (a short statement of the program's own among the
  // statements it batches need not move where batches are cut).
  std::function<bool(size_t index)> counted;
  // Statement `cut_before` begins a batch of its own (SIZE_MAX: none).
  size_t cut_before = SIZE_MAX;
  // Before a batch is sent (to echo its statements).
  std::function<void(const StatementBatch &batch)> before_batch;
  // The result of statement `index`: its rows in `rs`, null for a
  // statement without rows (read them here; they are dropped afterwards).
  // On a statement whose result type is forward-only, a result that a
  // failure cut short just ends: a statement after it that gives rows
  // then gives null (see throw_held_error).
  std::function<void(size_t index, sql::ResultSet *rs)> on_result;
};

// Runs the statements of `run` through `stmt`, whose connection takes
// several statements per text, batch after batch, reading every
// statement's result before the next batch goes. Each batch is connector
// work that a cancel stops (run_cancellable in cancel.h): `on_result`
// touches no window. When a statement fails,
// its sql::SQLException is thrown and `done` holds its index; otherwise
// `done` ends as the number of statements.
void run_streamed(sql::Statement *stmt, const BatchRun &run, size_t &done);

// Test hook: run_streamed over the statements of a list.
// `before_batch(first, count)`, when given, runs before a batch is sent.
void run_batches(sql::Statement *stmt, const std::vector<std::string> &statements,
                 const std::function<void(size_t first, size_t count)> &before_batch, size_t &done);

// Runs the program's own `statements` (a few, each one short) as one text
// where they fit, handing every result to `on_result` (see BatchRun).
void run_statements(sql::Statement *stmt, const std::vector<std::string> &statements,
                    const std::function<void(size_t index, sql::ResultSet *rs)> &on_result);

// After a result read as it arrived (forward-only) ended: the error the
// server ended it with, which it still holds until the next statement that
// is not a diagnostic one, is thrown as the connector throws the others.
// Returns when the server holds none.
void throw_held_error(sql::Statement *stmt);

// A program's saves run on a connection of their own, `save`, opened with
// several statements per text; the user's statements never run there (a
// data statement "SELECT ...; DROP TABLE t" would drop the table). It is
// opened at the first save with the parameters of the program's connection
// `ordinary`, the same set-up and the same handling of a lost connection
// (session.h). True when it is ready; otherwise the failure is reported
// with a line that nothing was done. No ping: the save finds a lost
// connection from its own first statement (redo_if_lost in session.h).
bool save_session_open(Session &save, const Session &ordinary);
// Test hook (and the benchmarks'): closes the connection of saves; the next
// save opens it again.
void close_save_session(Session &save);

#endif
