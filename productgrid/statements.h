// Pure builders of the texts the product list editors print and send: no
// server is needed to check them.
#ifndef PRODUCTGRID_STATEMENTS_H
#define PRODUCTGRID_STATEMENTS_H

#include "globals.h"

#include <ostream>
#include <string>
#include <vector>

// The table every save rebuilds.
#define SAVE_TABLE "test"
// The rebuild fills a new table and swaps it with the old one under names
// of the form test_gridora_save_<id>_new and _old, <id> the connection id
// of the session that saves: the product editors keep these names for
// themselves. A save holds the named lock gridora_save_<id> while it runs,
// so that another save can tell the tables of a running save from those a
// broken one left behind. Connection ids and named locks belong to one
// server: on a node of a cluster (whose tables all nodes share) <id> also
// carries the node's tag, tag * 2^32 + connection id, and a save takes for
// leftovers only tables of its own node's tag.
#define SAVE_NAME_PREFIX SAVE_TABLE "_gridora_save_"
#define SAVE_LOCK_PREFIX "gridora_save_"
std::string save_new_table(unsigned long long id);
std::string save_old_table(unsigned long long id);
// A query whose one value is the tag of the session's cluster node: 31 bits
// of a checksum of its host name and port, never 0.
std::string node_tag_query();
// A query with one row: the save's id (the session's connection id, with
// `node_tag` when not 0), and 1 once it holds its save lock.
std::string save_lock_query(unsigned long long node_tag = 0);
// Takes the lock of the save by connection `id`, waiting at most `seconds`;
// gives it back.
std::string take_save_lock_statement(unsigned long long id, int seconds);
std::string release_save_lock_statement(unsigned long long id);
// A query for the tables of the current schema that a save left behind and
// no running save holds: names of the rebuild's form whose lock is free,
// and with a `node_tag` not 0, whose id carries that tag.
std::string leftover_tables_query(unsigned long long node_tag = 0);

// "\n", CONSOLE_PREFIX, "Running " and the statement, in single quotes when `quoted`; no
// line end.
std::string running_line(const std::string &statement, bool quoted);

// Why a save refuses to replace table test by the grid: nothing was loaded
// yet, the load failed, or it stopped after `read` of the `total` rows the
// data statement returned. No line end, no "Not saved: " prefix.
std::string no_load_problem();
std::string failed_load_problem();
std::string partial_load_problem(unsigned int read, int total);

// "DROP TABLE IF EXISTS " and the names, separated by ", ".
std::string drop_table_statement(const std::vector<std::string> &tables);

// The program's creating statement for a table named `table`; with a
// `charset`, the product column is made in that character set.
std::string creating_statement(const ProductProgram &p, const std::string &table,
                               const std::string &charset = "");

// A query with one row when table `table` of the current schema has a
// string column `product`: the column's character set ("binary" for a
// binary string type) and the schema's default character set.
std::string product_charset_query(const std::string &table);

// The values of one grid row as a save writes them.
struct SavedRow {
  gboolean fixed;
  gint number;
  const gchar *product;
  gint price;
};

// Writes the program's INSERT of `row` into table `table`. `as_read`, when
// given, holds per store column (COLUMN_ITEM_x) the SQL text of a cell
// written as it was read ("NULL", or a value the grid could not show), or
// null where the row's own value is written.
void write_insert(std::ostream &out, const ProductProgram &p, const std::string &table,
                  const SavedRow &row, const char *const *as_read = NULL);
std::string insert_statement(const ProductProgram &p, const std::string &table, const SavedRow &row,
                             const char *const *as_read = NULL);

// A query whose one value is 1 when the current schema has a table
// `table`, else 0.
std::string table_exists_query(const std::string &table);

// A query whose one value is the engine of table `table` of the current
// schema.
std::string table_engine_query(const std::string &table);

// Puts the filled new table in the place of table test in one step, moving
// the old one aside when there is one.
std::string swap_statement(bool old_exists, const std::string &new_table,
                           const std::string &old_table);

#endif
