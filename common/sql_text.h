// Pure builders of SQL text: no server is needed to check them.
#ifndef GRIDORA_SQL_TEXT_H
#define GRIDORA_SQL_TEXT_H

#include <ostream>
#include <string>

// Appends `text` as a string literal in single quotes, with a backslash
// before every single quote and every backslash. A null text gives ''.
void append_sql_literal(std::ostream &out, const char *text);
void append_sql_literal(std::string &out, const char *text);
std::string sql_literal(const char *text);

#endif
