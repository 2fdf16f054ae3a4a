/*
 * Turns program settings, table names and ids into SQL text, and turns what the server reports
 * about a table into decisions and phrases; nothing here talks to the server itself. Rows of
 * table_facts_query pass one by one through add_table_fact into a TableFacts, from which
 * rebuild_losses names what a fresh table would drop and rewrite_in_place chooses the way of
 * saving. definition_losses compares two full CREATE TABLE texts in the same spirit, and
 * merged_losses joins both lists. save_id_statement has to run before save_locks_query and
 * own_node_leftovers_query on the same connection, as both read user variables it sets.
 */
#include "statements.h"

#include "row_digest.h"

#include "db/sql_text.h"
#include "text/console.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <map>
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

// Needs at least one name: an empty list leaves the text ending after IF EXISTS, which the server
// rejects. Names go in without quotes, so they must be valid as bare identifiers.
std::string drop_table_statement(const std::vector<std::string> &tables) {
  std::string text = "DROP TABLE IF EXISTS ";
  for (size_t i = 0; i < tables.size(); i++) {
    if (i > 0)
      text += ", ";
    text += tables[i];
  }
  return text;
}

// The character set has to stand right behind the column's type, so it is inserted after the exact
// text "product CHAR(50)": latin1 gives "product CHAR(50) CHARACTER SET latin1". It goes in
// unquoted, hence the test for lower-case letters, digits and underscores. An empty or other name,
// or columns without that text, leave the definition as the program has it.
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

namespace {

// True (and the text written) when the cell of store column `column` goes
// back as it was read.
bool wrote_as_read(std::ostream &out, const char *const *as_read, int column) {
  // A null array or a null entry means there is no read text to reuse, and the caller then writes
  // the value from the row.
  if (!as_read || !as_read[column])
    return false;
  // Written raw, so an entry has to be a complete SQL literal already, with quotes and escapes
  // where the value needs them.
  out << as_read[column];
  return true;
}

} // namespace

// The column list and the values both follow p.has_flag, so they stay at three or four entries
// together. Each cell goes back as it was read where that text exists; otherwise the value comes
// from `row`, with the product escaped by append_sql_literal.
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
  // `what` is pasted in as SQL and must come from the program, while the table name is quoted as a
  // literal.
  return std::string("SELECT ") + what +
         " FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " +
         sql_literal(table.c_str());
}

} // namespace

// As an aggregate this gives one row even when the table is absent, holding 0.
std::string table_exists_query(const std::string &table) {
  return catalogue_query("COUNT(*)", table);
}

// Gives no row at all for an absent table, and NULL for a view.
std::string table_engine_query(const std::string &table) {
  return catalogue_query("ENGINE", table);
}

// Both renames go in one statement, so other clients do not meet a moment without the table. They
// are carried out from left to right: the old table has to move aside first to free its name.
// Without an old table that first rename would fail the whole statement, hence the shorter form.
std::string swap_statement(bool old_exists, const std::string &new_table,
                           const std::string &old_table) {
  if (old_exists)
    return "RENAME TABLE " SAVE_TABLE " TO " + old_table + ", " + new_table + " TO " SAVE_TABLE;
  return "RENAME TABLE " + new_table + " TO " SAVE_TABLE;
}

// The digits are the save's id, which leftover_tables_query reads back to find the lock of the
// same save. It takes the first run of digits in the name, so the prefix must hold none, and a
// change of this form needs the same change in the pattern there.
std::string save_new_table(unsigned long long id) {
  return SAVE_NAME_PREFIX + std::to_string(id) + "_new";
}

std::string save_old_table(unsigned long long id) {
  return SAVE_NAME_PREFIX + std::to_string(id) + "_old";
}

// The result lies between 1 and 2147483647: a checksum of 0 gives 1, and one of 2147483646 gives
// 2147483647. It is thus never 0, which stands for "no cluster", and it fits in 31 bits, so it can
// be shifted left by 32 without leaving the signed 64-bit range.
std::string node_tag_query() {
  return "SELECT CRC32(CONCAT(@@hostname, ':', @@port)) % 2147483647 + 1";
}

// DO discards the result of GET_LOCK, so a timeout is not reported by this statement.
std::string take_save_lock_statement(unsigned long long id, int seconds) {
  return "DO GET_LOCK('" SAVE_LOCK_PREFIX + std::to_string(id) + "', " + std::to_string(seconds) +
         ")";
}

std::string release_save_lock_statement(unsigned long long id) {
  return "DO RELEASE_LOCK('" SAVE_LOCK_PREFIX + std::to_string(id) + "')";
}

// Named locks end with the connection that holds them, so a free lock tells that the save which
// made the table is over; tables of a running save are left out.
std::string leftover_tables_query(unsigned long long node_tag) {
  std::string query =
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME REGEXP '^" SAVE_NAME_PREFIX "[0-9]+_(new|old)$' AND "
      "IS_FREE_LOCK(CONCAT('" SAVE_LOCK_PREFIX "', REGEXP_SUBSTR(TABLE_NAME, '[0-9]+'))) = 1";
  // A lock held on another node looks free here, so on a cluster just the tables of this node may
  // be judged. The tag sits above the low 32 bits of the id: tag 5 and connection 12 make
  // 21474836492, and DIV 4294967296 gives 5 again.
  if (node_tag != 0)
    query += " AND CAST(REGEXP_SUBSTR(TABLE_NAME, '[0-9]+') AS UNSIGNED) DIV 4294967296 = " +
             std::to_string(node_tag);
  return query;
}

// Gives an SQL expression, not a name: the server fills in the current schema. Named locks are
// shared by the whole server, so the schema has to be part of the name or saves in two schemas
// would block each other. The MD5 keeps the name at 46 characters however long the schema's name
// is.
std::string table_lock_name_sql() {
  return "CONCAT('gridora_table_', MD5(CONCAT(DATABASE(), '.', '" SAVE_TABLE "')))";
}

// The id keeps the connection id in its low 32 bits and the node's tag above them; off a cluster
// it is the plain connection id. The variables live as long as the connection, so the queries that
// use them must run on this one.
std::string save_id_statement() {
  // The tag is that of node_tag_query on a node of a cluster, else 0.
  return "SET @gridora_save_tag = IF(@@wsrep_on AND @@wsrep_provider <> 'none', "
         "CRC32(CONCAT(@@hostname, ':', @@port)) % 2147483647 + 1, 0), "
         "@gridora_save_id = (@gridora_save_tag << 32) + CONNECTION_ID()";
}

// The save lock is named after this connection's own id, so it is asked for without waiting; the
// table lock is the one other saves compete for, and it waits up to table_lock_seconds. GET_LOCK
// answers 1 when taken, 0 on timeout and NULL on an error, so both columns have to be read. The
// server must let one connection hold several named locks.
std::string save_locks_query(int table_lock_seconds) {
  return "SELECT @gridora_save_id, GET_LOCK(CONCAT('" SAVE_LOCK_PREFIX "', @gridora_save_id), 0), "
         "GET_LOCK(" +
         table_lock_name_sql() + ", " + std::to_string(table_lock_seconds) + ")";
}

// Releasing a lock that this connection does not hold raises no error, so this also suits a save
// that got just one of the two. The current schema must be the one in use when the locks were
// taken, because the name of the table lock is computed again.
std::string release_save_locks_statement(unsigned long long id) {
  return "DO RELEASE_LOCK('" SAVE_LOCK_PREFIX + std::to_string(id) + "'), RELEASE_LOCK(" +
         table_lock_name_sql() + ")";
}

// The server compares with @gridora_save_tag itself, so the client need not know the tag yet.
// While the variable is unset the condition is NULL and no table is returned.
std::string own_node_leftovers_query() {
  return leftover_tables_query() +
         " AND (@gridora_save_tag = 0 OR CAST(REGEXP_SUBSTR(TABLE_NAME, '[0-9]+') AS UNSIGNED) "
         "DIV 4294967296 = @gridora_save_tag)";
}

// Every branch of the UNION returns the same eight columns, padded with '', and add_table_fact
// reads them by position: a column added or moved here has to be matched there. The first names
// the kind of fact. A missing default becomes the word NULL, which as_created and rebuild_losses
// test for. DISTINCT is needed because STATISTICS has one row for each column of an index. The
// order by k and p keeps the table's columns in their own order.
std::string table_facts_query(const std::string &table) {
  const std::string t = sql_literal(table.c_str());
  const std::string here = "= DATABASE() AND ";
  return "SELECT 'column' k, ORDINAL_POSITION p, COLUMN_NAME a, COLUMN_TYPE b, IS_NULLABLE c, "
         "IFNULL(COLUMN_DEFAULT, 'NULL') d, EXTRA e, IFNULL(CHARACTER_SET_NAME, '') f "
         "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA " +
         here + "TABLE_NAME = " + t +
         " UNION ALL SELECT 'constraint', 0, CONSTRAINT_NAME, CONSTRAINT_TYPE, '', '', '', '' "
         "FROM information_schema.TABLE_CONSTRAINTS WHERE CONSTRAINT_SCHEMA " +
         here + "TABLE_NAME = " + t +
         " AND CONSTRAINT_TYPE IN ('CHECK', 'FOREIGN KEY')"
         " UNION ALL SELECT DISTINCT 'index', 0, INDEX_NAME, NON_UNIQUE, '', '', '', '' "
         "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA " +
         here + "TABLE_NAME = " + t +
         " UNION ALL SELECT 'refby', 0, CONSTRAINT_NAME, TABLE_NAME, DELETE_RULE, '', '', '' "
         "FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE UNIQUE_CONSTRAINT_SCHEMA " +
         here + "REFERENCED_TABLE_NAME = " + t +
         " UNION ALL SELECT 'schema', 0, DEFAULT_CHARACTER_SET_NAME, '', '', '', '', '' "
         "FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = DATABASE()"
         " UNION ALL SELECT 'table', 0, IFNULL(ENGINE, ''), TABLE_COMMENT, TABLE_TYPE, "
         "IFNULL(CREATE_OPTIONS, ''), '', '' FROM information_schema.TABLES WHERE TABLE_SCHEMA " +
         here + "TABLE_NAME = " + t +
         " UNION ALL SELECT 'trigger', 0, TRIGGER_NAME, EVENT_MANIPULATION, '', '', '', '' "
         "FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA " +
         here + "EVENT_OBJECT_TABLE = " + t + " ORDER BY k, p";
}

// Lists are appended to, so `f` has to start out empty for each run of the query. Rows with fewer
// than eight fields and kinds not listed here are skipped. For an index the stored flag is turned
// round: NON_UNIQUE "0" becomes true, meaning unique.
void add_table_fact(TableFacts &f, const std::vector<std::string> &row) {
  if (row.size() < 8)
    return;
  const std::string &kind = row[0];
  if (kind == "column")
    f.columns.push_back({row[2], row[3], row[4], row[5], row[6], row[7]});
  else if (kind == "constraint")
    f.constraints.emplace_back(row[2], row[3]);
  else if (kind == "index")
    f.indexes.emplace_back(row[2], row[3] == "0");
  else if (kind == "refby")
    f.referenced_by.push_back({row[2], row[3], row[4]});
  else if (kind == "schema")
    f.schema_charset = row[2];
  else if (kind == "table") {
    // Set by the catalogue's table row alone, since the schema row arrives even when there is no
    // such table. A view has a table row too and is told apart by table_type.
    f.exists = true;
    f.engine = row[2];
    f.comment = row[3];
    f.table_type = row[4];
    f.create_options = row[5];
  } else if (kind == "trigger")
    f.triggers.push_back(row[2]);
}

namespace {

// Types are spelled as the catalogue gives them in COLUMN_TYPE, because as_created compares plain
// text: "int" would not equal "int(11)".
struct ProgramColumn {
  const char *name;
  const char *type;
  const char *other_type; // the type with the binary character set
};

std::vector<ProgramColumn> program_columns(const ProductProgram &p) {
  std::vector<ProgramColumn> columns = {
      {"id", "int(11)", NULL}, {"product", "char(50)", "binary(50)"}, {"price", "int(11)", NULL}};
  if (p.has_flag)
    columns.push_back({"flag", "tinyint(1)", NULL});
  return columns;
}

bool same_name(const std::string &a, const char *b) {
  return g_ascii_strcasecmp(a.c_str(), b) == 0;
}

// Whether column `c` is defined as the program creates `pc`.
bool as_created(const TableFacts::Column &c, const ProgramColumn &pc) {
  // A different character set is not counted here, as creating_statement can carry that of the
  // product over to the new table.
  bool type = c.type == pc.type || (pc.other_type && c.type == pc.other_type);
  return type && c.nullable == "YES" && c.default_value == "NULL" && c.extra.empty();
}

} // namespace

// Empty when a new table would hold all that these facts show, and also when there is no table
// yet. rewrite_in_place relies on the empty list, so a new kind of loss added here also moves
// tables that have it from the rewrite to the rebuild. The column phrases must keep the form "the
// definition of column NAME (", which merged_losses matches on.
std::vector<std::string> rebuild_losses(const ProductProgram &p, const TableFacts &f) {
  std::vector<std::string> losses;
  if (!f.exists)
    return losses;
  const std::vector<ProgramColumn> mine = program_columns(p);
  for (const TableFacts::Column &c : f.columns) {
    const ProgramColumn *match = NULL;
    for (const ProgramColumn &pc : mine)
      if (same_name(c.name, pc.name))
        match = &pc;
    if (!match)
      losses.push_back("the column " + c.name + " (with its data)");
    else if (!as_created(c, *match)) {
      // An id of int(11) that is NOT NULL with auto_increment reads "int(11) NOT NULL
      // auto_increment"; a default of NULL is left unsaid.
      std::string def = c.type + (c.nullable == "YES" ? "" : " NOT NULL");
      if (c.default_value != "NULL")
        def += " DEFAULT " + c.default_value;
      if (!c.extra.empty())
        def += " " + c.extra;
      losses.push_back("the definition of column " + c.name + " (" + def + ")");
    }
  }
  for (const auto &index : f.indexes) {
    if (index.first == "PRIMARY")
      losses.push_back("the primary key");
    else
      losses.push_back(std::string(index.second ? "the unique key " : "the index ") + index.first);
  }
  for (const auto &c : f.constraints)
    losses.push_back((c.second == "CHECK" ? "the check constraint " : "the foreign key ") +
                     c.first);
  for (const std::string &t : f.triggers)
    losses.push_back("the trigger " + t);
  if (!f.comment.empty())
    losses.push_back("the table comment");
  if (f.table_type == "SYSTEM VERSIONED")
    losses.push_back("the system versioning with its history rows");
  if (f.create_options.find("partitioned") != std::string::npos)
    losses.push_back("the partitioning");
  return losses;
}

namespace {

// The words of `text` split at blanks outside quotes ('...', "..." and
// `...`).
std::vector<std::string> definition_words(const std::string &text) {
  // Quotes stay in the words, so COMMENT='a b' ENGINE=InnoDB gives two words, the first with its
  // blank. A doubled quote closes and reopens at once, which does not split the word.
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (quote) {
      word += c;
      // A backslash takes the next character along, so an escaped quote does not end the text.
      // Between backquotes it is an ordinary character.
      if (c == '\\' && quote != '`' && i + 1 < text.size())
        word += text[++i];
      else if (c == quote)
        quote = 0;
    } else if (c == ' ') {
      if (!word.empty())
        words.push_back(word);
      word.clear();
    } else {
      if (c == '\'' || c == '"' || c == '`')
        quote = c;
      word += c;
    }
  }
  if (!word.empty())
    words.push_back(word);
  return words;
}

std::string joined(const std::vector<std::string> &words) {
  std::string text;
  for (const std::string &w : words)
    text += (text.empty() ? "" : " ") + w;
  return text;
}

// The name a definition line begins with in backticks, and the rest.
std::string backquoted_name(const std::string &line, std::string *rest) {
  // Starts at 1 because line[0] is taken to be the opening backquote. A doubled backquote stands
  // for one in the name, and `rest` begins after the closing one and the blank behind it: `id`
  // int(11) gives id and "int(11)".
  size_t j = 1;
  std::string name;
  for (; j < line.size(); j++) {
    if (line[j] == '`' && j + 1 < line.size() && line[j + 1] == '`')
      name += line[++j];
    else if (line[j] == '`')
      break;
    else
      name += line[j];
  }
  if (rest)
    *rest = j + 2 <= line.size() ? line.substr(std::min(line.size(), j + 2)) : "";
  return name;
}

// One definition cut in parts: its column lines by name, its other lines
// (keys, constraints), its table options and what follows them.
struct Definition {
  std::vector<std::pair<std::string, std::string>> columns; // name, the rest of its line
  std::vector<std::string> others;
  std::vector<std::pair<std::string, std::string>> options; // "ENGINE", "InnoDB"
  bool versioned = false;
  std::vector<std::string> after; // lines after the options (partitions)
};

// Expects the layout of SHOW CREATE TABLE: one definition a line, then a line starting with ")"
// that holds the options, then any partition lines.
Definition cut_definition(const std::string &text) {
  Definition d;
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // The first line holds the table's name, which is no part of the comparison.
  size_t i = 1;
  for (; i < lines.size() && (lines[i].empty() || lines[i][0] != ')'); i++) {
    std::string line = lines[i];
    size_t b = line.find_first_not_of(' ');
    line = b == std::string::npos ? "" : line.substr(b);
    // The last definition has no comma, so without this the same key would compare as different
    // when it stands in another place.
    if (!line.empty() && line.back() == ',')
      line.pop_back();
    if (line.empty())
      continue;
    if (line[0] == '`') {
      std::string rest;
      std::string name = backquoted_name(line, &rest);
      d.columns.emplace_back(name, rest);
    } else {
      d.others.push_back(line);
    }
  }
  if (i < lines.size()) {
    std::vector<std::string> words = definition_words(lines[i].substr(1));
    for (size_t k = 0; k < words.size(); k++) {
      const std::string &w = words[k];
      // These three words make one flag; left to the code below they would become three options.
      if (w == "WITH" && k + 2 < words.size() && words[k + 1] == "SYSTEM" &&
          words[k + 2] == "VERSIONING") {
        d.versioned = true;
        k += 2;
        continue;
      }
      std::string word = w;
      // "DEFAULT CHARSET=latin1" holds a blank, so its two words are joined again to give the key
      // "DEFAULT CHARSET" that option_loss looks for.
      if (w == "DEFAULT" && k + 1 < words.size())
        word = w + " " + words[++k];
      size_t eq = word.find('=');
      if (eq == std::string::npos)
        d.options.emplace_back(word, "");
      else
        d.options.emplace_back(word.substr(0, eq), word.substr(eq + 1));
    }
    for (i++; i < lines.size(); i++)
      if (lines[i].find_first_not_of(' ') != std::string::npos)
        d.after.push_back(lines[i]);
  }
  return d;
}

// A column's line without its character set and collation, which the
// catalogue's collations compare.
std::string without_collation(const std::string &rest) {
  // The server may leave a column's character set out of the definition when it equals the table's
  // default, so equal columns can differ in text and the other way round. "char(50) COLLATE
  // latin1_bin DEFAULT NULL" becomes "char(50) DEFAULT NULL".
  std::vector<std::string> words = definition_words(rest), kept;
  for (size_t k = 0; k < words.size(); k++) {
    if (words[k] == "CHARACTER" && k + 2 < words.size() && words[k + 1] == "SET")
      k += 2;
    else if (words[k] == "COLLATE" && k + 1 < words.size())
      k += 1;
    else
      kept.push_back(words[k]);
  }
  return joined(kept);
}

const std::string *find_value(const std::vector<std::pair<std::string, std::string>> &list,
                              const std::string &key) {
  for (const auto &e : list)
    if (e.first == key)
      return &e.second;
  return NULL;
}

// Ignores ASCII case, unlike find_value, as the server does for column names. Both return a
// pointer into `list`, or NULL when nothing matches, so the list must outlive its use.
const std::string *find_column(const std::vector<std::pair<std::string, std::string>> &list,
                               const std::string &name) {
  for (const auto &e : list)
    if (g_ascii_strcasecmp(e.first.c_str(), name.c_str()) == 0)
      return &e.second;
  return NULL;
}

// A closing DEFAULT NULL is dropped, and the collation is added when it differs and the text does
// not name one: "varchar(80) DEFAULT NULL" with latin1_bin reads "varchar(80), collation
// latin1_bin". The start of the phrase must stay that of rebuild_losses, or merged_losses lists
// the column twice.
std::string column_loss(const std::string &name, const std::string &rest,
                        const std::string &collation, bool collation_differs) {
  std::string def = rest;
  const std::string no_default = " DEFAULT NULL";
  if (def == "DEFAULT NULL")
    def.clear();
  size_t at = def.find(no_default);
  if (at != std::string::npos && at + no_default.size() == def.size())
    def.erase(at);
  if (collation_differs && def.find("COLLATE ") == std::string::npos)
    def += (def.empty() ? "collation " : ", collation ") + collation;
  return "the definition of column " + name + " (" + def + ")";
}

// How a key's or constraint's line is named.
std::string other_line_loss(const std::string &line) {
  // The phrases equal those of rebuild_losses, so that merged_losses sees the same key as one
  // loss: UNIQUE KEY `u` (`id`) gives "the unique key u". A line of no known form is quoted whole.
  std::vector<std::string> w = definition_words(line);
  auto name = [&](size_t k) {
    return k < w.size() && !w[k].empty() && w[k][0] == '`' ? backquoted_name(w[k], NULL)
                                                           : std::string();
  };
  if (w.size() >= 2 && w[0] == "PRIMARY" && w[1] == "KEY")
    return "the primary key";
  if (w.size() >= 3 && w[0] == "UNIQUE" && w[1] == "KEY")
    return "the unique key " + name(2);
  if (w.size() >= 2 && w[0] == "KEY")
    return "the index " + name(1);
  if (w.size() >= 3 && (w[0] == "FULLTEXT" || w[0] == "SPATIAL") && w[1] == "KEY")
    return "the index " + name(2);
  if (w.size() >= 3 && w[0] == "CONSTRAINT" && w[2] == "CHECK")
    return "the check constraint " + name(1);
  if (w.size() >= 3 && w[0] == "CONSTRAINT" && w[2] == "FOREIGN")
    return "the foreign key " + name(1);
  return "the definition \"" + line + "\"";
}

// `new_value` is NULL when the new definition lacks the option; it is used for the engine alone,
// as in "the engine MyISAM (the rebuild creates InnoDB)".
std::string option_loss(const std::string &key, const std::string &value,
                        const std::string *new_value) {
  if (key == "ENGINE")
    return "the engine " + value + (new_value ? " (the rebuild creates " + *new_value + ")" : "");
  if (key == "COMMENT")
    return "the table comment";
  if (key == "DEFAULT CHARSET")
    return "the table's default character set " + value;
  if (key == "COLLATE")
    return "the table's collation " + value;
  return "the table option " + key + (value.empty() ? "" : "=" + value);
}

void add_once(std::vector<std::string> &list, const std::string &entry) {
  if (std::find(list.begin(), list.end(), entry) == list.end())
    list.push_back(entry);
}

// The "" for an unlisted column is also what column_collations_query gives for a column without
// collation, so number columns compare as equal.
std::string collation_of(const ColumnCollations &c, const std::string &name) {
  for (const auto &e : c)
    if (g_ascii_strcasecmp(e.first.c_str(), name.c_str()) == 0)
      return e.second;
  return "";
}

} // namespace

// Compares in one direction: what the old definition has and the new one lacks or has otherwise is
// a loss, while additions in the new one go unmentioned. Columns, keys and options are looked up
// rather than compared by position, so their order does not count.
std::vector<std::string> definition_losses(const std::string &old_definition,
                                           const std::string &new_definition,
                                           const ColumnCollations &old_collations,
                                           const ColumnCollations &new_collations) {
  const Definition was = cut_definition(old_definition);
  const Definition will = cut_definition(new_definition);
  std::vector<std::string> losses;
  for (const auto &c : was.columns) {
    const std::string *now = find_column(will.columns, c.first);
    if (!now) {
      add_once(losses, "the column " + c.first + " (with its data)");
      continue;
    }
    const std::string collation = collation_of(old_collations, c.first);
    bool collation_differs = collation != collation_of(new_collations, c.first);
    if (collation_differs || without_collation(c.second) != without_collation(*now))
      add_once(losses, column_loss(c.first, c.second, collation, collation_differs));
  }
  for (const std::string &line : was.others)
    if (std::find(will.others.begin(), will.others.end(), line) == will.others.end())
      add_once(losses, other_line_loss(line));
  for (const auto &o : was.options) {
    const std::string *now = find_value(will.options, o.first);
    if (!now || *now != o.second)
      add_once(losses, option_loss(o.first, o.second, now));
  }
  if (was.versioned && !will.versioned)
    add_once(losses, "the system versioning with its history rows");
  // Several partition lines may differ, but add_once leaves a single "the partitioning".
  for (const std::string &line : was.after)
    if (std::find(will.after.begin(), will.after.end(), line) == will.after.end())
      add_once(losses, line.find("PARTITION") != std::string::npos
                           ? std::string("the partitioning")
                           : "the definition \"" + line + "\"");
  return losses;
}

// Where both lists describe the same column, the text from the full definition takes the place of
// the catalogue's, as it can hold more, such as a column comment. Other entries are added unless
// the same phrase is already there.
std::vector<std::string> merged_losses(const std::vector<std::string> &losses,
                                       const std::vector<std::string> &definition) {
  std::vector<std::string> all = losses;
  const std::string column = "the definition of column ";
  for (const std::string &d : definition) {
    if (std::find(all.begin(), all.end(), d) != all.end())
      continue;
    bool replaced = false;
    if (d.compare(0, column.size(), column) == 0) {
      // The prefix runs through the " (" that column_loss writes after the name, so column a does
      // not match column ab.
      const std::string prefix = d.substr(0, d.find(" (", column.size()) + 2);
      for (std::string &l : all)
        if (l.compare(0, prefix.size(), prefix) == 0) {
          l = d;
          replaced = true;
        }
    }
    if (!replaced)
      all.push_back(d);
  }
  return all;
}

// One query serves both tables, so the caller has to sort the rows by TABLE_NAME; they come in no
// fixed order.
std::string column_collations_query(const std::string &a, const std::string &b) {
  return "SELECT TABLE_NAME, COLUMN_NAME, IFNULL(COLLATION_NAME, '') FROM "
         "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN (" +
         sql_literal(a.c_str()) + ", " + sql_literal(b.c_str()) + ")";
}

// "" means that neither a view nor a foreign key of another table stands in the way. One reference
// is enough to refuse, so just the first is named.
std::string unsavable_table_problem(const TableFacts &f) {
  if (f.table_type == "VIEW")
    return SAVE_TABLE " is a view, not a table";
  if (!f.referenced_by.empty()) {
    const TableFacts::Reference &r = f.referenced_by.front();
    return "table " + r.table + " references table " SAVE_TABLE " (foreign key " + r.name +
           ", ON DELETE " + r.delete_rule + "); a save would change or lose its rows";
  }
  return "";
}

// Gives the first missing name in the program's order, or "". Without a table the column list is
// empty and the answer is "id", so f.exists should be looked at first.
std::string missing_program_column(const ProductProgram &p, const TableFacts &f) {
  for (const ProgramColumn &pc : program_columns(p)) {
    bool found = false;
    for (const TableFacts::Column &c : f.columns)
      found = found || same_name(c.name, pc.name);
    if (!found)
      return pc.name;
  }
  return "";
}

// The engine has to be InnoDB because the rewrite runs in one transaction that must be able to
// roll back. The column count catches what rebuild_losses cannot, since that walks the table's own
// columns: a table with id and product alone has no losses, but 2 columns are not 3.
bool rewrite_in_place(const ProductProgram &p, const TableFacts &f) {
  if (!f.exists || g_ascii_strcasecmp(f.engine.c_str(), "InnoDB") != 0)
    return false;
  if (f.columns.size() != program_columns(p).size())
    return false;
  return rebuild_losses(p, f).empty();
}

// Gives the character set to name in creating_statement, or "" when none is needed: a column
// without one takes the default of the schema. A latin1 product in a utf8mb4 schema gives
// "latin1", in a latin1 schema "".
std::string kept_product_charset(const TableFacts &f) {
  // Matched as parts of the type, so varchar, longtext and varbinary count too.
  static const char *const string_types[] = {"char", "text", "binary", "blob"};
  for (const TableFacts::Column &c : f.columns) {
    if (!same_name(c.name, "product"))
      continue;
    bool string_type = false;
    for (const char *t : string_types)
      string_type = string_type || c.type.find(t) != std::string::npos;
    if (!string_type)
      return "";
    // A binary string column has no character set in the catalogue.
    std::string charset = c.charset.empty() ? "binary" : c.charset;
    return charset == f.schema_charset ? "" : charset;
  }
  return "";
}

std::vector<std::string> digest_columns(const ProductProgram &p, const TableFacts &f) {
  // Text is sent in the connection's character set; a binary string goes
  // as it is.
  std::string product = "CONVERT(product USING utf8mb4)";
  // A number column also has an empty character set, so the type is tested as well.
  for (const TableFacts::Column &c : f.columns)
    if (same_name(c.name, "product") && c.charset.empty() &&
        (c.type.find("binary") != std::string::npos || c.type.find("blob") != std::string::npos))
      product = "product";
  std::vector<std::string> columns = {"id", product, "price"};
  if (p.has_flag)
    columns.push_back("flag");
  return columns;
}

// FOR UPDATE locks the rows read, so they cannot change between this check and the rewrite; that
// holds only inside a transaction, as with autocommit the locks end with the statement. A mismatch
// is raised as an error, which keeps later statements of the same text from running. Equal counts
// with different sums fail too. The message is built in `m` first because SIGNAL takes a variable
// there but no expression.
std::string check_rows_statement(const std::vector<std::string> &columns, unsigned long long count,
                                 unsigned long long sum) {
  return "BEGIN NOT ATOMIC DECLARE n BIGINT UNSIGNED; DECLARE h DECIMAL(65, 0); "
         "DECLARE m VARCHAR(200); SELECT " +
         digest_select_items(columns) + " INTO n, h FROM " SAVE_TABLE " FOR UPDATE; IF n <> " +
         std::to_string(count) + " OR h <> " + std::to_string(sum) +
         " THEN SET m = CONCAT('" CHANGED_TABLE_MESSAGE ": it holds ', n, IF(n = 1, ' row', "
         "' rows'), ' now, the grid loaded " +
         std::to_string(count) + (count == 1 ? " row" : " rows") +
         "'); SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = m; END IF; END";
}

// A plain read that locks nothing, so the table may change right after it.
std::string digest_query(const std::vector<std::string> &columns, const std::string &table) {
  return "SELECT " + digest_select_items(columns) + " FROM " + table;
}

namespace {

// The words and signs of a statement, outside quoted texts: names and
// keywords in lower case (a name in backquotes without them), every other
// sign by itself, a quoted text as "'".
std::vector<std::string> statement_words(const std::string &s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    if (std::isspace(c)) {
      i++;
    } else if (std::isalnum(c) || c == '_' || c == '$' || c >= 0x80) {
      size_t start = i;
      while (i < s.size() && (std::isalnum((unsigned char)s[i]) || s[i] == '_' || s[i] == '$' ||
                              (unsigned char)s[i] >= 0x80))
        i++;
      std::string w = s.substr(start, i - start);
      for (char &ch : w)
        ch = (char)std::tolower((unsigned char)ch);
      words.push_back(w);
    } else if (c == '`') {
      // Without a closing backquote the rest of the statement becomes the name.
      size_t end = s.find('`', i + 1);
      std::string w = s.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      for (char &ch : w)
        ch = (char)std::tolower((unsigned char)ch);
      words.push_back(w);
      i = end == std::string::npos ? s.size() : end + 1;
    } else if (c == '\'' || c == '"') {
      size_t j = i + 1;
      // Steps over a backslash together with the character behind it, so an escaped quote does not
      // end the text. `j` can pass the end here, which simply ends the outer loop.
      while (j < s.size() && s[j] != (char)c)
        j += s[j] == '\\' ? 2 : 1;
      words.push_back("'");
      i = j + 1;
    } else {
      words.push_back(std::string(1, (char)c));
      i++;
    }
  }
  // Closing semicolons are dropped so that they do not count as something after the table.
  while (!words.empty() && words.back() == ";")
    words.pop_back();
  return words;
}

bool has_word(const std::vector<std::string> &w, size_t from, const char *word) {
  for (size_t i = from; i < w.size(); i++)
    if (w[i] == word)
      return true;
  return false;
}

} // namespace

// Returns "" when the statement reads all rows of the table with exactly the program's fields,
// else a phrase for what stands against it. The order of the tests decides which phrase is given
// when several fit, so the specific ones come before the general ones at the end.
std::string partial_statement_reason(const std::string &statement, bool with_flag) {
  const std::vector<std::string> w = statement_words(statement);
  size_t from = 0;
  while (from < w.size() && w[from] != "from")
    from++;
  // Field list: the words between SELECT and FROM.
  std::vector<std::string> fields(w.begin() + (w.empty() ? 0 : 1), w.begin() + from);
  std::vector<std::string> mine = {"id", ",", "product", ",", "price"};
  if (with_flag) {
    mine.push_back(",");
    mine.push_back("flag");
  }
  // Also met when there is no FROM, as `from` then stops at the end of the words.
  if (from + 1 >= w.size())
    return "a statement without a table";
  const std::string &table = w[from + 1];
  size_t after = from + 2;
  // Has to come before the test of the name, because `table` holds the schema in this case.
  if (after < w.size() && w[after] == ".") // schema.table
    return "a table named with its schema (" + table + "." +
           (after + 1 < w.size() ? w[after + 1] : "") + ")";
  if (has_word(w, after, "join") || (after < w.size() && w[after] == ","))
    return "a join";
  if (table != SAVE_TABLE)
    return "another table (" + table + ")";
  if (has_word(w, after, "where"))
    return "a WHERE condition";
  // DISTINCT stands before the fields, so it is searched for from the start of the statement.
  if (has_word(w, after, "group") || has_word(w, after, "having") || has_word(w, 0, "distinct"))
    return "GROUP BY";
  if (has_word(w, after, "limit"))
    return "LIMIT";
  if (has_word(w, 0, "union") || has_word(w, 0, "("))
    return "a subquery or UNION";
  // Names, number and order must all agree; an asterisk or an alias is refused as well.
  if (fields != mine)
    return with_flag ? "fields other than id, product, price, flag"
                     : "fields other than id, product, price";
  // What may follow: ORDER BY names, commas, ASC and DESC.
  if (after == w.size())
    return "";
  if (after + 1 >= w.size() || w[after] != "order" || w[after + 1] != "by")
    return "more than a table after FROM";
  // Only the words are checked, not their order, which is left to the server. Sorting is allowed
  // because it leaves no row out; an expression such as price + 1 is refused at its plus sign.
  for (size_t i = after + 2; i < w.size(); i++) {
    const std::string &x = w[i];
    if (x == "," || x == "asc" || x == "desc" || x == "id" || x == "product" || x == "price" ||
        x == "flag")
      continue;
    return "more than a table after FROM";
  }
  return "";
}
