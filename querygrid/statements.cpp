#include "statements.h"

#include "db/sql_text.h"

#include <glib.h>

#include <cctype>
#include <sstream>

std::string type_query(const std::string &table, const std::string &field) {
  return "SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE table_name = " +
         sql_literal(table.c_str()) + " AND COLUMN_NAME = " + sql_literal(field.c_str()) +
         " AND table_schema = DATABASE();";
}

std::string insert_head(const std::string &table, const std::string *fields, int cnt) {
  std::string s = "INSERT INTO " + table + "(";
  for (int i = 0; i <= cnt; i++) {
    if (i > 0)
      s += ", ";
    s += fields[i];
  }
  s += ") VALUES (";
  return s;
}

std::string delete_statement(const std::string &table, const std::string &where_clause) {
  std::string s = "DELETE FROM " + table;
  if (!where_clause.empty())
    s += " " + where_clause;
  return s;
}

std::string count_statement(const std::string &table, const std::string &where_clause) {
  std::string s = "SELECT COUNT(*) FROM " + table;
  if (!where_clause.empty())
    s += " " + where_clause;
  return s;
}

namespace {

bool name_char(char c) {
  return std::isalnum((unsigned char)c) || c == '_' || c == '$';
}

} // namespace

bool mentions_limit(const std::string &text) {
  for (size_t i = 0; i + 5 <= text.size(); i++)
    if (g_ascii_strncasecmp(text.c_str() + i, "limit", 5) == 0 &&
        (i == 0 || !name_char(text[i - 1])) && (i + 5 == text.size() || !name_char(text[i + 5])))
      return true;
  return false;
}

std::string table_query(const std::string &table) {
  return "SELECT t.TABLE_TYPE, t.ENGINE, e.TRANSACTIONS FROM INFORMATION_SCHEMA.TABLES t "
         "LEFT JOIN INFORMATION_SCHEMA.ENGINES e ON e.ENGINE = t.ENGINE "
         "WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME = " +
         sql_literal(table.c_str());
}

std::string columns_query(const std::string &table) {
  return "SELECT COLUMN_NAME, EXTRA, DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS "
         "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " +
         sql_literal(table.c_str()) + " ORDER BY ORDINAL_POSITION";
}

std::string cascades_query(const std::string &table) {
  return "SELECT CONSTRAINT_NAME, TABLE_NAME FROM INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS "
         "WHERE UNIQUE_CONSTRAINT_SCHEMA = DATABASE() AND REFERENCED_TABLE_NAME = " +
         sql_literal(table.c_str()) + " AND DELETE_RULE NOT IN ('RESTRICT', 'NO ACTION')";
}

bool generated_column(const std::string &extra) {
  gchar *up = g_ascii_strup(extra.c_str(), -1);
  std::string e(up);
  g_free(up);
  // Not "DEFAULT_GENERATED": that is a column with an expression default.
  return e.find("VIRTUAL") != std::string::npos ||
         e.find("STORED GENERATED") != std::string::npos ||
         e.find("PERSISTENT") != std::string::npos;
}

namespace {

// Column names compare without regard to case, as the server does.
bool same_name(const std::string &a, const std::string &b) {
  gchar *fa = g_utf8_casefold(a.c_str(), -1);
  gchar *fb = g_utf8_casefold(b.c_str(), -1);
  bool same = g_strcmp0(fa, fb) == 0;
  g_free(fa);
  g_free(fb);
  return same;
}

} // namespace

bool written_bare(const std::string &data_type) {
  return data_type == "bit";
}

std::string coverage_problem(const std::string &table, const std::string *fields, int cnt,
                             const std::vector<TableColumn> &columns,
                             std::vector<std::string> &field_types) {
  std::vector<int> uses(columns.size(), 0);
  field_types.clear();
  for (int i = 0; i <= cnt; i++) {
    size_t c = 0;
    while (c < columns.size() && !same_name(fields[i], columns[c].name))
      c++;
    if (c == columns.size())
      return "field " + fields[i] + " is not a column of table " + table;
    if (++uses[c] > 1)
      return "column " + columns[c].name + " is selected twice";
    if (columns[c].data_type == "float")
      return "column " + columns[c].name +
             " is a FLOAT, whose values the server sends rounded: a save would change them";
    field_types.push_back(columns[c].data_type);
  }
  for (size_t c = 0; c < columns.size(); c++)
    if (!uses[c] && !columns[c].generated)
      return "the statement does not select column " + columns[c].name + " of table " + table +
             ", whose values a save would lose";
  return "";
}
