// Statement analysis into querygrid's globals (text/statement_analysis.h).
#include "querygrid.h"

#include "ui/outcome.h"

#include <gtk/gtk.h>

#include <iostream>

bool fld_extract() {
  // Until entry1 exists, the empty text is analysed in its place.
  return fld_extract_from(entry1 ? gtk_entry_get_text(GTK_ENTRY(entry1)) : "");
}

bool fld_extract_from(const std::string &s) {
  fld_cnt = 0;
  StatementParts parts = analyse_statement(s);
  if (refuse_invalid_statement(parts)) {
    tell_outcome(NL, outcome_refused("", INVALID_STATEMENT_LINE));
    return false;
  }
  // Tested before the copy, since fld_arr has room for MAX_FIELDS names: 20 fields pass, 21 are
  // refused.
  if (parts.fields.size() > MAX_FIELDS) {
    const std::string line = "Please select at most " + std::to_string(MAX_FIELDS) + " fields!";
    std::cout << line << std::endl;
    tell_outcome(NL, outcome_refused("", line));
    return false;
  }
  for (size_t i = 0; i < parts.fields.size(); i++)
    fld_arr[i] = parts.fields[i];
  // An index, not a count: three fields give 2, and loops run while i <= fld_cnt.
  fld_cnt = (int)parts.fields.size() - 1;
  tbl_name = parts.table;
  where_clause = parts.where_clause;
  return true;
}
