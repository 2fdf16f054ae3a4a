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

// The lock that lets one save of table test of a schema run at a time (so
// that two saves never swap at once): its name is made from the schema's
// name on the server, which waits at most `seconds` for it.
std::string table_lock_name_sql();
// Sets the session's variables @gridora_save_tag (the node's tag on a node
// of a cluster, as node_tag_query, else 0) and @gridora_save_id (the save's
// id: the session's connection id, with that tag above its low 32 bits).
std::string save_id_statement();
// A query with one row: the save's id, 1 once it holds its save lock, and 1
// once it holds the table lock.
std::string save_locks_query(int table_lock_seconds);
// Gives back both locks of the save by `id`.
std::string release_save_locks_statement(unsigned long long id);
// The leftover scan of a save whose id is in the session's variable
// @gridora_save_id: leftover_tables_query with that id's node tag.
std::string own_node_leftovers_query();

// A query for what table `table` of the current schema is: rows of eight
// texts, (kind, position, a, b, c, d, e, f), ordered by kind and position:
//   "column"  ordinal, name, type, nullable, default ("NULL" for none),
//             extra, character set ("" for none)
//   "constraint" 0, name, type (CHECK, FOREIGN KEY)
//   "index"   0, name, non-unique (0 or 1)
//   "refby"   0, constraint name, referencing table, delete rule
//   "schema"  0, default character set
//   "table"   0, engine, comment, table type, create options
//   "trigger" 0, name, event
std::string table_facts_query(const std::string &table);

// What the catalogue says of table test.
struct TableFacts {
  struct Column {
    std::string name, type, nullable, default_value, extra, charset;
  };
  struct Reference {
    std::string name, table, delete_rule;
  };
  bool exists = false;
  std::string engine, comment, table_type, create_options, schema_charset;
  std::vector<Column> columns;
  std::vector<std::pair<std::string, bool>> indexes;            // name, unique
  std::vector<std::pair<std::string, std::string>> constraints; // name, type
  std::vector<std::string> triggers;
  std::vector<Reference> referenced_by;
};
// Adds one row of table_facts_query to `f`.
void add_table_fact(TableFacts &f, const std::vector<std::string> &row);

// What a rebuild by program `p` would lose of table test as `f` describes
// it: "the column note (with its data)", "the primary key", "the trigger
// audit", ...; empty when the table is just as the program creates it (but
// for its engine and product character set, which the rebuild keeps or
// needs not keep).
std::vector<std::string> rebuild_losses(const ProductProgram &p, const TableFacts &f);
// What a rebuild changes of table test besides the losses above, found by
// comparing the table's definition (`old_definition`, its SHOW CREATE
// TABLE) with that of the table the rebuild creates (`new_definition`),
// line by line and option by option: "the engine MyISAM (the rebuild
// creates InnoDB)", "the definition of column price (int(11) COMMENT
// 'x')", "the table option ROW_FORMAT=COMPRESSED", ... The collations map
// each column's name to its collation ("" for none), as the catalogue has
// them, so that a collation a definition leaves implicit is compared too.
using ColumnCollations = std::vector<std::pair<std::string, std::string>>;
std::vector<std::string> definition_losses(const std::string &old_definition,
                                           const std::string &new_definition,
                                           const ColumnCollations &old_collations,
                                           const ColumnCollations &new_collations);
// `losses` (of rebuild_losses) with those of definition_losses that it does
// not name yet; a column's definition as the second names it replaces the
// first's.
std::vector<std::string> merged_losses(const std::vector<std::string> &losses,
                                       const std::vector<std::string> &definition);
// A query of the columns of tables `a` and `b` of the current schema: rows
// of table name, column name and collation ("" for none).
std::string column_collations_query(const std::string &a, const std::string &b);

// Why table test cannot be saved at all, or "": another table references it
// (a rebuild would leave that reference on the old table, a rewrite in
// place would run its foreign key's actions), or it is a view.
std::string unsavable_table_problem(const TableFacts &f);
// The first column the program reads that table test lacks, or "".
std::string missing_program_column(const ProductProgram &p, const TableFacts &f);
// Whether the save may rewrite the rows of table test in place, in one
// transaction: it is as the program creates it, in InnoDB.
bool rewrite_in_place(const ProductProgram &p, const TableFacts &f);
// The product column's character set when it is not the schema's default
// ("" otherwise): the new table keeps it.
std::string kept_product_charset(const TableFacts &f);

// The expressions whose bytes the server sends for the columns the program
// reads of table test (id, product, price and, with the flag, flag), for
// the row digest: a text product column is converted to the connection's
// character set.
std::vector<std::string> digest_columns(const ProductProgram &p, const TableFacts &f);
// A compound statement that reads table test with locks (FOR UPDATE) and,
// unless it holds `count` rows of digest sum `sum`, signals the error 1644
// with a message that begins with CHANGED_TABLE_MESSAGE and tells the rows
// it has now.
#define CHANGED_TABLE_MESSAGE "table test changed since the grid was loaded"
std::string check_rows_statement(const std::vector<std::string> &columns, unsigned long long count,
                                 unsigned long long sum);
// A query with the digest (count, sum) of table `table` as the session sees
// it.
std::string digest_query(const std::vector<std::string> &columns,
                         const std::string &table = SAVE_TABLE);

// Why productgrid's data statement does not read all of table test as the
// program saves it ("" when it does: SELECT id, product, price, flag FROM
// test, with at most an ORDER BY of columns): "a WHERE condition",
// "LIMIT", "GROUP BY", "a join", "another table (name)", "fields other
// than id, product, price, flag", ...
std::string partial_statement_reason(const std::string &statement, bool with_flag);

#endif
