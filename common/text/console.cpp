/*
 * Writes flushed progress lines to standard output and words row counts: 0 gives "0 rows", 1 gives
 * "1 row".
 */
#include "text/console.h"

#include <iostream>

void say(const char *nl, const std::string &text) {
  std::cout << nl << CONSOLE_PREFIX << text << std::endl;
}

std::string row_count_text(long n) {
  return std::to_string(n) + (n == 1 ? " row" : " rows");
}
