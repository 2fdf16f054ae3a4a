// The two console reports printed when a connector error or another runtime
// error is caught. `nl` is the program's newline prefix ("\n" or "").
// Each report is also returned as a value, which the action that caught the
// error hands on to what tells the user (ui/outcome.h). No state.
#ifndef GRIDORA_ERROR_REPORT_H
#define GRIDORA_ERROR_REPORT_H

#include <stdexcept>
#include <string>

namespace sql {
class SQLException;
}

// What a report told: the error's own message, its MySQL error code (0 for
// a runtime error) and whether it said that the connection to the server is
// gone. A default one stands for no report: the action went through.
struct ErrorReport {
  bool made = false;
  std::string message;
  int code = 0;
  bool lost = false;
  explicit operator bool() const { return made; }
};

ErrorReport report_sql_exception(const char *nl, const char *file, int line,
                                 const sql::SQLException &e);
ErrorReport report_runtime_error(const char *nl, const char *file, int line,
                                 const std::runtime_error &e);

// Whether `e` says that the connection to the server is gone: the server
// killed it (1927), is shutting down (1053), went away (2006), the
// connection broke or gave no answer within the read timeout during a
// query (2013) or broke at a system error (2055), the connector has closed
// it, or the server is a cluster node no longer ready for statements
// (1047).
bool connection_gone(const sql::SQLException &e);

// The report names the file and line of the handler that prints it.
#define REPORT_SQL_EXCEPTION(nl, e) report_sql_exception((nl), __FILE__, __LINE__, (e))
#define REPORT_RUNTIME_ERROR(nl, e) report_runtime_error((nl), __FILE__, __LINE__, (e))

// The message of `e` as the report prints it: its own text, or words for
// what happened when the connector gave none.
const char *sql_exception_message(const sql::SQLException &e);

// The file piece of a report: "../" and the base name of `file`.
const char *report_file_name(const char *file, char *buf, unsigned long size);

#endif
