/*
 * Prints caught errors to standard output as a location line, a message line and a "not ok" line.
 * Both reports shorten the handler's file path through report_file_name, and `nl` goes before the
 * first two lines only.
 */
#include "error_report.h"

#include "examples.h"

#include <cppconn/exception.h>

#include <cstdio>
#include <cstring>
#include <iostream>

const char *report_file_name(const char *file, char *buf, unsigned long size) {
  // "common/lookup.cpp" gives "../lookup.cpp"; a path without a slash is used whole. A name too
  // long for `buf` is cut, still terminated.
  const char *slash = std::strrchr(file, '/');
  std::snprintf(buf, size, "../%s", slash ? slash + 1 : file);
  return buf;
}

void report_sql_exception(const char *nl, const char *file, int line, const sql::SQLException &e) {
  char name[256];
  std::cout << nl << "# ERR: SQLException in " << report_file_name(file, name, sizeof name) << "("
            << GRIDORA_FUNCTION_NA << ") on line " << line << std::endl;
  std::cout << nl << "# ERR: " << e.what() << " (MySQL error code: " << e.getErrorCode()
            << ", SQLState: " << e.getSQLState() << " )" << std::endl;
  std::cout << "not ok 1 - examples/connect.php" << std::endl;
}

void report_runtime_error(const char *nl, const char *file, int line, const std::runtime_error &e) {
  char name[256];
  std::cout << nl << "# ERR: runtime_error in " << report_file_name(file, name, sizeof name) << "("
            << GRIDORA_FUNCTION_NA << ") on line " << line << std::endl;
  std::cout << nl << "# ERR: " << e.what() << std::endl;
  std::cout << "not ok 1 - examples/connect.php" << std::endl;
}
