// Program start: parameters, connection, and what happens when it fails.
#ifndef GRIDORA_STARTUP_H
#define GRIDORA_STARTUP_H

#include "db/session.h"

// Reads the connection parameters from the command line and opens the
// program's session with them. On failure prints the SQL exception report
// with the session's newline prefix and returns false; nothing has been
// left open then.
bool connect_from_command_line(int argc, char **argv, Session &s);
// The same with parameters already read.
bool connect_or_report(const ConnParams &p, Session &s);

#endif
