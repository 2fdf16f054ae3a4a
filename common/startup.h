// Program start: parameters, connection, and what happens when it fails.
#ifndef GRIDORA_STARTUP_H
#define GRIDORA_STARTUP_H

#include "connection.h"

// Reads the connection parameters from the command line and opens the
// connection. On failure prints the SQL exception report with the newline
// prefix `nl` and returns false; nothing has been left open then.
bool connect_from_command_line(int argc, char **argv, const char *nl, sql::Driver *&driver,
                               sql::Connection *&con, sql::Statement *&stmt);
// The same with parameters already read.
bool connect_or_report(const ConnParams &p, const char *nl, sql::Driver *&driver,
                       sql::Connection *&con, sql::Statement *&stmt);

#endif
