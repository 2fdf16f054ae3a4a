// The analysis of a data statement by plain text search: the field names
// and the table name, and whether the text may be sent at all. querygrid
// builds its grid from it; productgrid refuses with it what is not a
// SELECT before anything reaches the server.
#ifndef GRIDORA_STATEMENT_ANALYSIS_H
#define GRIDORA_STATEMENT_ANALYSIS_H

#include <string>
#include <vector>

struct StatementParts {
  std::vector<std::string> fields; // every piece of the field list, however many
  std::string table;
  std::string where_clause; // the text from WHERE on; empty when none follows the table
  bool has_select;
  bool has_from;
  // Whether the text may be sent as the data statement: it begins with
  // SELECT (after blanks) and has FROM after it.
  bool valid;
};
void del_space(std::string &s);
// Cuts `s` by plain text search; never reads outside `s`.
StatementParts analyse_statement(const std::string &s);

// The line the analysis prints for a statement it refuses.
#define INVALID_STATEMENT_LINE "Please insert a valid SQL statement!"
// For a statement that is not valid: prints INVALID_STATEMENT_LINE once for
// a missing SELECT, once for a missing FROM, and once when both are there
// but the text is still no SELECT, and returns true. A valid statement
// prints nothing and gives false.
bool refuse_invalid_statement(const StatementParts &parts);

#endif
