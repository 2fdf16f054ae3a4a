/*
 * Quotes text for SQL; the stream and returning forms both go through the string form, so the
 * escaping rule exists once.
 */
#include "sql_text.h"

#include <cstring>

void append_sql_literal(std::string &out, const char *text) {
  out += '\'';
  if (text) {
    // For example, O'Brien comes out as 'O\'Brien'.
    for (const char *p = text; *p; p++) {
      if (*p == '\'' || *p == '\\')
        out += '\\';
      out += *p;
    }
  }
  out += '\'';
}

void append_sql_literal(std::ostream &out, const char *text) {
  std::string s;
  // Leaves room for the two quotes and six backslashes before the string has to grow.
  s.reserve(text ? std::strlen(text) + 8 : 2);
  append_sql_literal(s, text);
  out << s;
}

std::string sql_literal(const char *text) {
  std::string s;
  append_sql_literal(s, text);
  return s;
}
