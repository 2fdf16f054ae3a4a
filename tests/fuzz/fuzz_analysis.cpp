// Fuzzes querygrid's statement analysis: whatever the text, it reads only
// the text; of the statements that begin with SELECT and have a FROM after
// it, it refuses exactly those with more than MAX_FIELDS fields, and
// refuses every other text; a statement it accepts gives fields without
// commas and pieces without blanks outside names in backticks.
#include "querygrid.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace {

// The first occurrence of the upper-case keyword, else of the lower-case
// one, else npos.
size_t keyword(const std::string &s, const char *upper, const char *lower) {
  size_t p = s.find(upper);
  return p != std::string::npos ? p : s.find(lower);
}

// A statement the analysis may accept: a SELECT first (after blanks) and a
// FROM after it.
bool select_from(const std::string &s) {
  size_t sel = keyword(s, "SELECT", "select");
  size_t frm = keyword(s, "FROM", "from");
  return sel != std::string::npos && frm != std::string::npos && frm > sel &&
         s.find_first_not_of(" \t\n\r") == sel;
}

// The field count of such a statement by its plain definition: one more
// than the commas between the end of "SELECT " and the FROM.
size_t fields_in(const std::string &s) {
  size_t sel = keyword(s, "SELECT", "select");
  size_t frm = keyword(s, "FROM", "from");
  size_t begin = std::min(sel + 7, frm);
  return 1 + std::count(s.begin() + begin, s.begin() + frm, ',');
}

// A blank outside a name in backticks (which keeps its blanks; a backtick
// opens or closes one, a comma ends one).
bool blank_outside_names(const std::string &s) {
  bool quoted = false;
  for (char c : s) {
    if (c == '`')
      quoted = !quoted;
    if (c == ',')
      quoted = false;
    if (!quoted && (c == ' ' || c == '\t' || c == '\n'))
      return true;
  }
  return false;
}

bool blank_or_comma(const std::string &s) {
  return s.find(',') != std::string::npos || blank_outside_names(s);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::cout.setstate(std::ios::badbit); // the refusal's console line
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string s(reinterpret_cast<const char *>(data), size);
  bool accepted = fld_extract_from(s);
  if (!select_from(s)) {
    if (accepted)
      abort();
    return 0;
  }
  size_t expected = fields_in(s);
  if (accepted != (expected <= MAX_FIELDS))
    abort();
  if (!accepted)
    return 0;
  if (fld_cnt + 1 != static_cast<int>(expected))
    abort();
  for (int i = 0; i <= fld_cnt; i++)
    if (blank_or_comma(fld_arr[i]))
      abort();
  if (blank_outside_names(tbl_name))
    abort();
  if (!where_clause.empty() && s.find(where_clause) == std::string::npos)
    abort();
  return 0;
}
