// The console's own lines: every progress line the programs print begins
// with CONSOLE_PREFIX ("#\t "), the lines under one of them (the rows as
// they are fetched) with CONSOLE_DETAIL_PREFIX. The error reports have
// their own form (db/error_report.h).
#ifndef GRIDORA_CONSOLE_H
#define GRIDORA_CONSOLE_H

#include <string>

#define CONSOLE_PREFIX "#\t "
#define CONSOLE_DETAIL_PREFIX "#\t\t "

// Prints `nl` (the program's newline prefix, "\n" or ""), CONSOLE_PREFIX,
// `text` and a newline, and flushes.
void say(const char *nl, const std::string &text);

// "1 row" or "3 rows", as the console and the window write a row count.
std::string row_count_text(long n);

#endif
