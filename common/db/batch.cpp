#include "db/batch.h"

#include "db/error_report.h"
#include "db/session.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <iostream>

std::vector<StatementBatch> make_batches(const std::vector<std::string> &statements,
                                         size_t max_statements, size_t max_bytes) {
  std::vector<StatementBatch> batches;
  for (size_t i = 0; i < statements.size(); i++) {
    const std::string &s = statements[i];
    bool fits = !batches.empty() && batches.back().count < max_statements &&
                batches.back().text.size() + 1 + s.size() <= max_bytes;
    if (fits) {
      batches.back().text += ';';
      batches.back().text += s;
      batches.back().count++;
    } else {
      batches.push_back({i, 1, s});
    }
  }
  return batches;
}

namespace {

// Drops the rows of a statement that gave a result set.
void discard_result(sql::Statement *stmt, bool has_result) {
  if (has_result)
    delete stmt->getResultSet();
}

} // namespace

void run_batches(sql::Statement *stmt, const std::vector<std::string> &statements,
                 const std::function<void(size_t first, size_t count)> &before_batch,
                 size_t &done) {
  done = 0;
  for (const StatementBatch &b : make_batches(statements)) {
    if (before_batch)
      before_batch(b.first, b.count);
    done = b.first;
    discard_result(stmt, stmt->execute(b.text));
    // getMoreResults() is false both for a statement without a result set
    // and when no result is left: the count of statements tells them apart.
    // The result of a statement that failed comes as its exception.
    for (size_t k = 1; k < b.count; k++) {
      done = b.first + k;
      discard_result(stmt, stmt->getMoreResults());
    }
    done = b.first + b.count;
  }
}

bool save_session_ready(Session &save, const Session &ordinary) {
  if (*save.con)
    return session_ready(save);
  save.options.multi_statements = true;
  try {
    // A URL list gives it a node of the cluster the program is on.
    open_session(save, ordinary.params, ordinary.identity.cluster);
    print_connection_notes(save.nl);
    return true;
  } catch (sql::SQLException &e) {
    REPORT_SQL_EXCEPTION(save.nl, e);
  } catch (std::runtime_error &e) {
    REPORT_RUNTIME_ERROR(save.nl, e);
  }
  std::cout << save.nl << SESSION_NOTHING_DONE << std::endl;
  return false;
}

void close_save_session(Session &save) {
  delete *save.stmt;
  *save.stmt = NULL;
  delete *save.con;
  *save.con = NULL;
  save.lost = false;
}
