// Statement analysis: field names and table name by plain text search.
#include "querygrid.h"

#include "ui/outcome.h"

#include <gtk/gtk.h>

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

bool fld_extract() {
  return fld_extract_from(entry1 ? gtk_entry_get_text(GTK_ENTRY(entry1)) : "");
}

bool fld_extract_from(const std::string &s) {
  fld_cnt = 0;
  StatementParts parts = analyse_statement(s);
  if (!parts.has_select)
    std::cout << "Please insert a valid SQL statement!" << std::endl;
  if (!parts.has_from)
    std::cout << "Please insert a valid SQL statement!" << std::endl;
  if (!parts.valid) {
    // Something else than a SELECT: it must not reach the server.
    if (parts.has_select && parts.has_from)
      std::cout << "Please insert a valid SQL statement!" << std::endl;
    tell_outcome(NL, outcome_refused("", "Please insert a valid SQL statement!"));
    return false;
  }
  if (parts.fields.size() > MAX_FIELDS) {
    const std::string line = "Please select at most " + std::to_string(MAX_FIELDS) + " fields!";
    std::cout << line << std::endl;
    tell_outcome(NL, outcome_refused("", line));
    return false;
  }
  for (size_t i = 0; i < parts.fields.size(); i++)
    fld_arr[i] = parts.fields[i];
  fld_cnt = (int)parts.fields.size() - 1;
  tbl_name = parts.table;
  where_clause = parts.where_clause;
  return true;
}
