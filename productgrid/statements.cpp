#include "statements.h"

#include "db/sql_text.h"
#include "text/console.h"

#include <sstream>

std::string running_line(const std::string &statement, bool quoted) {
  std::string line = "\n" CONSOLE_PREFIX "Running ";
  if (quoted)
    line += "'" + statement + "'";
  else
    line += statement;
  return line;
}

std::string no_load_problem() {
  return "no rows of table " SAVE_TABLE " are loaded yet; load them first";
}

std::string failed_load_problem() {
  return "the grid does not hold the rows of table " SAVE_TABLE " because its load failed";
}

std::string partial_load_problem(unsigned int read, int total) {
  return "the grid holds only " + std::to_string(read) + " of the " + std::to_string(total) +
         " rows of table " SAVE_TABLE " because its load stopped part-way";
}

std::string drop_table_statement(const std::vector<std::string> &tables) {
  std::string text = "DROP TABLE IF EXISTS ";
  for (size_t i = 0; i < tables.size(); i++) {
    if (i > 0)
      text += ", ";
    text += tables[i];
  }
  return text;
}

std::string creating_statement(const ProductProgram &p, const std::string &table,
                               const std::string &charset) {
  std::string columns = p.table_columns;
  const std::string product = "product CHAR(50)";
  size_t at = columns.find(product);
  bool name = !charset.empty() && charset.find_first_not_of(
                                      "abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
  if (name && at != std::string::npos)
    columns.insert(at + product.size(), " CHARACTER SET " + charset);
  return "CREATE TABLE " + table + columns;
}

std::string product_charset_query(const std::string &table) {
  return "SELECT IFNULL(c.CHARACTER_SET_NAME, 'binary'), s.DEFAULT_CHARACTER_SET_NAME "
         "FROM information_schema.COLUMNS c JOIN information_schema.SCHEMATA s "
         "ON s.SCHEMA_NAME = c.TABLE_SCHEMA WHERE c.TABLE_SCHEMA = DATABASE() AND c.TABLE_NAME = " +
         sql_literal(table.c_str()) +
         " AND c.COLUMN_NAME = 'product' AND c.DATA_TYPE IN ('char', 'varchar', 'tinytext', "
         "'text', 'mediumtext', 'longtext', 'binary', 'varbinary', 'tinyblob', 'blob', "
         "'mediumblob', 'longblob')";
}

namespace {

// True (and the text written) when the cell of store column `column` goes
// back as it was read.
bool wrote_as_read(std::ostream &out, const char *const *as_read, int column) {
  if (!as_read || !as_read[column])
    return false;
  out << as_read[column];
  return true;
}

} // namespace

void write_insert(std::ostream &out, const ProductProgram &p, const std::string &table,
                  const SavedRow &row, const char *const *as_read) {
  out << "INSERT INTO " << table
      << (p.has_flag ? "(id, product, price, flag) VALUES (" : "(id, product, price) VALUES (");
  if (!wrote_as_read(out, as_read, COLUMN_ITEM_NUMBER))
    out << row.number;
  out << p.value_separator;
  if (!wrote_as_read(out, as_read, COLUMN_ITEM_PRODUCT))
    append_sql_literal(out, row.product);
  out << p.value_separator;
  if (!wrote_as_read(out, as_read, COLUMN_ITEM_PRICE))
    out << row.price;
  if (p.has_flag) {
    out << p.value_separator;
    if (!wrote_as_read(out, as_read, COLUMN_ITEM_FIXED))
      out << (row.fixed ? 1 : 0);
  }
  out << ")";
}

std::string insert_statement(const ProductProgram &p, const std::string &table, const SavedRow &row,
                             const char *const *as_read) {
  std::ostringstream out;
  write_insert(out, p, table, row, as_read);
  return out.str();
}

namespace {

// `what` of the catalogue row of table `table` of the current schema.
std::string catalogue_query(const char *what, const std::string &table) {
  return std::string("SELECT ") + what +
         " FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " +
         sql_literal(table.c_str());
}

} // namespace

std::string table_exists_query(const std::string &table) {
  return catalogue_query("COUNT(*)", table);
}

std::string table_engine_query(const std::string &table) {
  return catalogue_query("ENGINE", table);
}

std::string swap_statement(bool old_exists, const std::string &new_table,
                           const std::string &old_table) {
  if (old_exists)
    return "RENAME TABLE " SAVE_TABLE " TO " + old_table + ", " + new_table + " TO " SAVE_TABLE;
  return "RENAME TABLE " + new_table + " TO " SAVE_TABLE;
}

std::string save_new_table(unsigned long long id) {
  return SAVE_NAME_PREFIX + std::to_string(id) + "_new";
}

std::string save_old_table(unsigned long long id) {
  return SAVE_NAME_PREFIX + std::to_string(id) + "_old";
}

std::string node_tag_query() {
  return "SELECT CRC32(CONCAT(@@hostname, ':', @@port)) % 2147483647 + 1";
}

std::string save_lock_query(unsigned long long node_tag) {
  if (node_tag == 0)
    return "SELECT CONNECTION_ID(), GET_LOCK(CONCAT('" SAVE_LOCK_PREFIX "', CONNECTION_ID()), 0)";
  const std::string id = std::to_string(node_tag << 32) + " + CONNECTION_ID()";
  return "SELECT " + id + ", GET_LOCK(CONCAT('" SAVE_LOCK_PREFIX "', " + id + "), 0)";
}

std::string take_save_lock_statement(unsigned long long id, int seconds) {
  return "DO GET_LOCK('" SAVE_LOCK_PREFIX + std::to_string(id) + "', " + std::to_string(seconds) +
         ")";
}

std::string release_save_lock_statement(unsigned long long id) {
  return "DO RELEASE_LOCK('" SAVE_LOCK_PREFIX + std::to_string(id) + "')";
}

std::string leftover_tables_query(unsigned long long node_tag) {
  std::string query =
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME REGEXP '^" SAVE_NAME_PREFIX "[0-9]+_(new|old)$' AND "
      "IS_FREE_LOCK(CONCAT('" SAVE_LOCK_PREFIX "', REGEXP_SUBSTR(TABLE_NAME, '[0-9]+'))) = 1";
  if (node_tag != 0)
    query += " AND CAST(REGEXP_SUBSTR(TABLE_NAME, '[0-9]+') AS UNSIGNED) DIV 4294967296 = " +
             std::to_string(node_tag);
  return query;
}
