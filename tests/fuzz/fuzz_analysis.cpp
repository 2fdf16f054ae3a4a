// Fuzzes querygrid's statement analysis: whatever the text, it reads only
// the text, refuses exactly the statements with more than MAX_FIELDS
// fields, and a statement it accepts gives pieces without blanks or commas.
#include "querygrid.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace {

// The field count by its plain definition: one more than the commas
// between the end of "SELECT " and the first FROM (the upper-case keywords
// if present, else the lower-case ones).
size_t fields_in(const std::string &s) {
  auto keyword = [&](const char *upper, const char *lower) {
    size_t p = s.find(upper);
    if (p == std::string::npos)
      p = s.find(lower);
    return p == std::string::npos ? 0 : p;
  };
  size_t sel = keyword("SELECT", "select");
  size_t frm = keyword("FROM", "from");
  if (frm <= sel)
    return 1;
  size_t begin = std::min(sel + 7, frm);
  return 1 + std::count(s.begin() + begin, s.begin() + frm, ',');
}

bool blank_or_comma(const std::string &s) {
  return s.find_first_of(" \t\n,") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::cout.setstate(std::ios::badbit); // the refusal's console line
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string s(reinterpret_cast<const char *>(data), size);
  size_t expected = fields_in(s);
  bool accepted = fld_extract_from(s);
  if (accepted != (expected <= MAX_FIELDS))
    abort();
  if (!accepted)
    return 0;
  if (fld_cnt + 1 != static_cast<int>(expected))
    abort();
  for (int i = 0; i <= fld_cnt; i++)
    if (blank_or_comma(fld_arr[i]))
      abort();
  if (tbl_name.find_first_of(" \t\n") != std::string::npos)
    abort();
  if (!where_clause.empty() && s.find(where_clause) == std::string::npos)
    abort();
  return 0;
}
