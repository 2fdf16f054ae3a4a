// Sending many statements in few round trips: the statements of a save go
// to the server in batches, each batch one text of statements separated by
// ";", over a connection opened for several statements per text. The
// server runs a batch's statements in order and stops at the first that
// fails, so a failure names one statement and nothing after it has run.
#ifndef GRIDORA_BATCH_H
#define GRIDORA_BATCH_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct Session;
namespace sql {
class Statement;
}

// The most statements, and about the most bytes, one batch carries.
#define BATCH_STATEMENTS 1000
#define BATCH_BYTES (1 << 20)

// Statements `first` to `first + count - 1` of a list, as one text.
struct StatementBatch {
  size_t first;
  size_t count;
  std::string text;
};

// Cuts `statements` in order into batches of at most `max_statements`
// statements whose texts stay within `max_bytes`; a statement longer than
// that goes in a batch of its own.
std::vector<StatementBatch> make_batches(const std::vector<std::string> &statements,
                                         size_t max_statements = BATCH_STATEMENTS,
                                         size_t max_bytes = BATCH_BYTES);

// Runs `statements` through `stmt`, whose connection takes several
// statements per text, batch after batch, reading every statement's result
// before the next batch goes. `before_batch(first, count)`, when given,
// runs before a batch is sent. When a statement fails, its
// sql::SQLException is thrown and `done` holds its index; otherwise `done`
// ends as the number of statements.
void run_batches(sql::Statement *stmt, const std::vector<std::string> &statements,
                 const std::function<void(size_t first, size_t count)> &before_batch, size_t &done);

// A program's saves run on a connection of their own, `save`, opened with
// several statements per text; the user's statements never run there (a
// data statement "SELECT ...; DROP TABLE t" would drop the table). It is
// opened at the first save with the parameters of the program's connection
// `ordinary`, the same set-up and the same handling of a lost connection
// (session.h). True when it is ready; otherwise the failure is reported
// with a line that nothing was done.
bool save_session_ready(Session &save, const Session &ordinary);
// Closes the connection of saves; the next save opens it again.
void close_save_session(Session &save);

#endif
