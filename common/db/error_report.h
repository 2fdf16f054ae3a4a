// The two console reports printed when a connector error or another runtime
// error is caught. `nl` is the program's newline prefix ("\n" or "").
//
// State kept here (error_report.cpp): the number of reports printed, and
// the message, the MySQL error code and the lost-connection mark of the
// last one.
#ifndef GRIDORA_ERROR_REPORT_H
#define GRIDORA_ERROR_REPORT_H

#include <stdexcept>
#include <string>

namespace sql {
class SQLException;
}

void report_sql_exception(const char *nl, const char *file, int line, const sql::SQLException &e);
void report_runtime_error(const char *nl, const char *file, int line, const std::runtime_error &e);

// Every report is counted and its message kept, so that the window can tell
// the user what the console told.
unsigned long report_count();
// The error message of the last report, and its MySQL error code (0 for a
// runtime error or before the first report).
const std::string &last_report_message();
int last_report_code();
// Whether the last report said that the connection to the server is gone.
bool last_report_lost_connection();
// No report yet, as at start. For the tests.
void reset_report_state();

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
