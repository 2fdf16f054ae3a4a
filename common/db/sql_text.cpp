/*
 * Turns raw values into SQL literals and back. original_value chooses between a bare number, a
 * hexadecimal literal and a quoted one; raw_of_original recognises the form by its first
 * characters, so escaping and decoding must change together.
 */
#include "db/sql_text.h"

#include <glib.h>

#include <cctype>
#include <cstring>

void append_sql_literal(std::string &out, const char *text) {
  out += '\'';
  if (text) {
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
  s.reserve(text ? std::strlen(text) + 8 : 2);
  append_sql_literal(s, text);
  out << s;
}

std::string sql_literal(const char *text) {
  std::string s;
  append_sql_literal(s, text);
  return s;
}

bool plain_number(const std::string &raw) {
  // A lone minus sign leaves i at 0 and then fails the digit test.
  size_t i = raw.size() > 1 && raw[0] == '-' ? 1 : 0;
  if (i == raw.size())
    return false;
  for (; i < raw.size(); i++)
    if (!std::isdigit((unsigned char)raw[i]))
      return false;
  return true;
}

namespace {

std::string hex_literal(const std::string &raw) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "X'";
  for (unsigned char c : raw) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s + "'";
}

} // namespace

std::string original_value(const std::string &raw, GType type) {
  if ((type == G_TYPE_INT || type == G_TYPE_BOOLEAN) && plain_number(raw))
    return raw;
  // sql_literal stops at the first zero byte, so a value holding one must take the hexadecimal
  // form to stay whole.
  if (raw.find('\0') != std::string::npos || !g_utf8_validate(raw.data(), raw.size(), NULL))
    return hex_literal(raw);
  return sql_literal(raw.c_str());
}

std::string raw_of_original(const std::string &sql) {
  std::string raw;
  if (sql.size() >= 3 && (sql[0] == 'X' || sql[0] == 'x') && sql[1] == '\'') {
    // For X'4A6F', of size 7, i is 2, then 4, and the loop ends at 6, the closing quote.
    for (size_t i = 2; i + 2 < sql.size(); i += 2)
      raw += (char)std::stoi(sql.substr(i, 2), NULL, 16);
    return raw;
  }
  if (sql.size() >= 2 && sql[0] == '\'') {
    for (size_t i = 1; i + 1 < sql.size(); i++) {
      // The bound keeps a backslash just before the closing quote from skipping onto that quote.
      if (sql[i] == '\\' && i + 2 < sql.size())
        i++;
      raw += sql[i];
    }
    return raw;
  }
  return sql;
}
