// Statement analysis: field names and table name by plain text search.
#include "text/statement_analysis.h"

#include <algorithm>
#include <iostream>

namespace {

// The first occurrence of the upper-case keyword, else of the lower-case
// one, else npos.
size_t find_keyword(const std::string &s, const char *upper, const char *lower) {
  size_t p = s.find(upper);
  return p != std::string::npos ? p : s.find(lower);
}

} // namespace

void del_space(std::string &s) {
  s.erase(
      std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n' || c == '\t'; }),
      s.end());
}

namespace {

// del_space, but a name in backticks keeps its blanks: `x y` stays one
// name, as the server reads it.
void del_space_outside_names(std::string &s) {
  std::string kept;
  bool quoted = false;
  for (char c : s) {
    if (c == '`')
      quoted = !quoted;
    // The field list is cut at every comma: a name ends there too.
    if (c == ',')
      quoted = false;
    if (quoted || (c != ' ' && c != '\n' && c != '\t'))
      kept += c;
  }
  s.swap(kept);
}

} // namespace

StatementParts analyse_statement(const std::string &s) {
  StatementParts r;
  size_t sel = find_keyword(s, "SELECT", "select");
  size_t frm = find_keyword(s, "FROM", "from");
  size_t whr = find_keyword(s, "WHERE", "where");
  r.has_select = sel != std::string::npos;
  r.has_from = frm != std::string::npos;
  r.valid = r.has_select && r.has_from && frm > sel && s.find_first_not_of(" \t\n\r") == sel;
  if (!r.has_select)
    sel = 0;
  if (!r.has_from)
    frm = 0;
  // The table name starts after the keyword and the character after it.
  size_t start = std::min(frm + 5, s.size());
  if (whr == std::string::npos || whr < start)
    whr = s.size();
  else
    r.where_clause = s.substr(whr);

  std::string list = frm > sel ? s.substr(sel, frm - sel) : std::string();
  list.erase(0, std::min<size_t>(7, list.size()));
  del_space_outside_names(list);
  r.table = s.substr(start, whr - start);
  del_space_outside_names(r.table);

  size_t comma;
  while ((comma = list.find(',')) != std::string::npos) {
    r.fields.push_back(list.substr(0, comma));
    list.erase(0, comma + 1);
  }
  r.fields.push_back(list);
  return r;
}

bool refuse_invalid_statement(const StatementParts &parts) {
  if (parts.valid)
    return false;
  if (!parts.has_select)
    std::cout << INVALID_STATEMENT_LINE << std::endl;
  if (!parts.has_from)
    std::cout << INVALID_STATEMENT_LINE << std::endl;
  // Something else than a SELECT: it must not reach the server.
  if (parts.has_select && parts.has_from)
    std::cout << INVALID_STATEMENT_LINE << std::endl;
  return true;
}
