// Fuzzes the SQL literal builder: the literal is the text in single quotes
// in which every quote and backslash, and nothing else, has a backslash
// before it, so that a server reading backslash escapes reads the text
// back; both forms of the builder agree. The real server reads a sample of
// such literals back in the Db tests.
#include "db/sql_text.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// What a server with backslash escapes reads from `literal`; false when a
// quote ends it early or a backslash starts any other escape.
bool read_back(const std::string &literal, std::string *text) {
  if (literal.size() < 2 || literal.front() != '\'' || literal.back() != '\'')
    return false;
  for (size_t i = 1; i + 1 < literal.size(); i++) {
    char c = literal[i];
    if (c == '\'')
      return false;
    if (c == '\\') {
      if (i + 2 >= literal.size())
        return false;
      c = literal[++i];
      if (c != '\'' && c != '\\')
        return false;
    }
    *text += c;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The builder takes a C string: the text ends at the first zero byte.
  const std::string input(reinterpret_cast<const char *>(data), size);
  const std::string text = input.substr(0, input.find('\0'));
  const std::string literal = sql_literal(input.c_str());
  std::string back;
  if (!read_back(literal, &back) || back != text)
    abort();
  std::ostringstream stream;
  append_sql_literal(stream, input.c_str());
  std::string appended = "x";
  append_sql_literal(appended, input.c_str());
  if (stream.str() != literal || appended != "x" + literal)
    abort();
  return 0;
}
