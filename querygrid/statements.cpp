/*
 * Builds the SQL text for looking up a table's metadata and for inserting, deleting and locking
 * its rows, and judges whether a set of selected fields and a condition can serve a save. Nothing
 * here runs a statement or keeps state between calls. coverage_problem checks the fields against
 * the table's columns, while save_condition cuts the condition into tokens with next_token and
 * hands every call in it to function_problem. The text save_condition accepts is trimmed so that
 * check_statement can append to it. Metadata queries take names as string literals; the other
 * statements take them as identifiers, exactly as given.
 */
#include "statements.h"

#include "db/sql_text.h"

#include <glib.h>

#include <cctype>
#include <cstring>
#include <sstream>

// Both names are compared as values, so they must come without backquotes: a name that still
// carries them would match no row. DATABASE() is NULL while no default database is chosen, and the
// query then finds nothing.
std::string type_query(const std::string &table, const std::string &field) {
  return "SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE table_name = " +
         sql_literal(table.c_str()) + " AND COLUMN_NAME = " + sql_literal(field.c_str()) +
         " AND table_schema = DATABASE();";
}

// `cnt` is the index of the last field, not the number of fields: {"id", "name"} goes with cnt 1
// and gives "INSERT INTO t(id, name) VALUES (". The text stops inside the open parenthesis, so the
// caller appends the values in the order of the fields and closes it.
std::string insert_head(const std::string &table, const std::string *fields, int cnt) {
  // The names go in unchanged here, so one that needs backquotes must already have them.
  std::string s = "INSERT INTO " + table + "(";
  for (int i = 0; i <= cnt; i++) {
    if (i > 0)
      s += ", ";
    s += fields[i];
  }
  s += ") VALUES (";
  return s;
}

// The clause brings its own WHERE keyword. An empty clause leaves a statement that deletes every
// row of the table.
std::string delete_statement(const std::string &table, const std::string &where_clause) {
  std::string s = "DELETE FROM " + table;
  if (!where_clause.empty())
    s += " " + where_clause;
  return s;
}

namespace {

// The cast matters: isalnum is undefined for a negative value, which a plain char above 0x7F can
// be.
bool name_char(char c) {
  return std::isalnum((unsigned char)c) || c == '_' || c == '$';
}

} // namespace

// Searches the raw text without regard to quotes or comments, so the word inside a string literal
// counts as well. "LIMIT 5" and "(limit" match, while "limits" and "row_limit" do not, because a
// name character touches the word.
bool mentions_limit(const std::string &text) {
  // Adding 5 to `i` rather than subtracting it from the size keeps the unsigned arithmetic from
  // wrapping when the text is shorter than five characters.
  for (size_t i = 0; i + 5 <= text.size(); i++)
    if (g_ascii_strncasecmp(text.c_str() + i, "limit", 5) == 0 &&
        (i == 0 || !name_char(text[i - 1])) && (i + 5 == text.size() || !name_char(text[i + 5])))
      return true;
  return false;
}

// The LEFT JOIN keeps the row of an object whose ENGINE is NULL, as it is for a view. ENGINE and
// TRANSACTIONS then both arrive as NULL, so the reader of the result has to expect that.
std::string table_query(const std::string &table) {
  return "SELECT t.TABLE_TYPE, t.ENGINE, e.TRANSACTIONS FROM INFORMATION_SCHEMA.TABLES t "
         "LEFT JOIN INFORMATION_SCHEMA.ENGINES e ON e.ENGINE = t.ENGINE "
         "WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME = " +
         sql_literal(table.c_str());
}

// Rows come in the order in which the table declares its columns; without the ORDER BY the server
// promises none.
std::string columns_query(const std::string &table) {
  return "SELECT COLUMN_NAME, EXTRA, DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS "
         "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " +
         sql_literal(table.c_str()) + " ORDER BY ORDINAL_POSITION";
}

// Finds the foreign keys through which a delete from `table` changes other rows, that is those
// with CASCADE, SET NULL or SET DEFAULT. `table` is the referenced side; the TABLE_NAME in the
// result is the table that holds the key.
std::string cascades_query(const std::string &table) {
  return "SELECT CONSTRAINT_NAME, TABLE_NAME FROM INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS "
         "WHERE UNIQUE_CONSTRAINT_SCHEMA = DATABASE() AND REFERENCED_TABLE_NAME = " +
         sql_literal(table.c_str()) + " AND DELETE_RULE NOT IN ('RESTRICT', 'NO ACTION')";
}

// The counterpart of cascades_query: the same keys, but with the two rules that make the server
// refuse to delete a row still referenced. The filters complement each other, so a key with a
// known rule turns up in exactly one of the two; change them together.
std::string references_query(const std::string &table) {
  return "SELECT CONSTRAINT_NAME, TABLE_NAME FROM INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS "
         "WHERE UNIQUE_CONSTRAINT_SCHEMA = DATABASE() AND REFERENCED_TABLE_NAME = " +
         sql_literal(table.c_str()) + " AND DELETE_RULE IN ('RESTRICT', 'NO ACTION')";
}

// COUNT(*) yields one row even when there are no triggers, with 0 in it. Triggers on UPDATE are
// left out of the count.
std::string triggers_query(const std::string &table) {
  return "SELECT COUNT(*) FROM INFORMATION_SCHEMA.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = DATABASE() "
         "AND EVENT_OBJECT_TABLE = " +
         sql_literal(table.c_str()) + " AND EVENT_MANIPULATION IN ('INSERT', 'DELETE')";
}

// The server gives every primary key the constraint name PRIMARY, so a table without one yields no
// rows. The columns of a composite key come in key order, which can differ from their order in the
// table.
std::string key_columns_query(const std::string &table) {
  return "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = "
         "DATABASE() AND TABLE_NAME = " +
         sql_literal(table.c_str()) + " AND CONSTRAINT_NAME = 'PRIMARY' ORDER BY ORDINAL_POSITION";
}

// Looks for substrings because EXTRA can hold several words, and in upper case so that the
// spelling the server uses does not matter.
bool generated_column(const std::string &extra) {
  // g_ascii_strup returns newly allocated memory; it is copied into a std::string first so that it
  // can be freed before the tests below return.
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
  // Both folded copies belong to this function and are freed after the comparison. Folding works
  // on UTF-8, so accented letters match across case too, which an ASCII comparison would miss.
  gchar *fa = g_utf8_casefold(a.c_str(), -1);
  gchar *fb = g_utf8_casefold(b.c_str(), -1);
  bool same = g_strcmp0(fa, fb) == 0;
  g_free(fa);
  g_free(fb);
  return same;
}

} // namespace

// An exact, case-sensitive match: it relies on the lower-case type names that DATA_TYPE holds, and
// "BIT" would give false.
bool written_bare(const std::string &data_type) {
  return data_type == "bit";
}

// Returns "" when the fields cover the table, otherwise the first problem found. Fields are
// checked in their own order, then the table's columns for gaps. With columns id, name and a
// generated total, the fields {"id", "name"} pass and leave two entries in `field_types`; {"id"}
// alone fails on name. After a failure `field_types` may be only partly filled and must not be
// used. `cnt` is again the last index.
std::string coverage_problem(const std::string &table, const std::string *fields, int cnt,
                             const std::vector<TableColumn> &columns,
                             std::vector<std::string> &field_types) {
  // One counter per column, in step with `columns`: it exposes a column selected twice, and
  // afterwards those not selected at all.
  std::vector<int> uses(columns.size(), 0);
  field_types.clear();
  for (int i = 0; i <= cnt; i++) {
    // A field may be written in backquotes while `columns` holds plain names, hence the unquoting
    // before the comparison. `c` reaching columns.size() means that no column matched, which also
    // covers expressions and aliases.
    size_t c = 0;
    while (c < columns.size() && !same_name(unquoted_name(fields[i]), columns[c].name))
      c++;
    if (c == columns.size())
      return "field " + fields[i] + " is not a column of table " + table;
    // The count must be raised here even when all is well, because the loop over the columns below
    // reads it.
    if (++uses[c] > 1)
      return "column " + columns[c].name + " is selected twice";
    if (columns[c].data_type == "float")
      return "column " + columns[c].name +
             " is a FLOAT, whose values the server sends rounded: a save would change them";
    // Every earlier way out of the loop body returns, so entry i of `field_types` belongs to
    // fields[i].
    field_types.push_back(columns[c].data_type);
  }
  // A generated column may be missing, since the server computes its value again; any other column
  // left out is a problem.
  for (size_t c = 0; c < columns.size(); c++)
    if (!uses[c] && !columns[c].generated)
      return "the statement does not select column " + columns[c].name + " of table " + table +
             ", whose values a save would lose";
  return "";
}

// Leaves a name without a backquote at both ends as it is, and otherwise strips the pair and turns
// each doubled backquote inside into one: `a``b` becomes a`b. A lone backquote is too short to be
// a pair and comes back unchanged.
std::string unquoted_name(const std::string &name) {
  if (name.size() < 2 || name.front() != '`' || name.back() != '`')
    return name;
  std::string s;
  for (size_t i = 1; i + 1 < name.size(); i++) {
    s += name[i];
    // The bound i + 2 < size keeps the closing backquote from being taken for the second half of a
    // doubled one.
    if (name[i] == '`' && i + 2 < name.size() && name[i + 1] == '`')
      i++;
  }
  return s;
}

namespace {

// Words that may stand in a condition besides the table's columns.
const char *const kConditionWords[] = {
    "WHERE",   "AND",       "OR",       "NOT",      "XOR",      "IS",          "NULL",    "TRUE",
    "FALSE",   "UNKNOWN",   "LIKE",     "ESCAPE",   "BETWEEN",  "IN",          "REGEXP",  "RLIKE",
    "SOUNDS",  "DIV",       "MOD",      "COLLATE",  "BINARY",   "CASE",        "WHEN",    "THEN",
    "ELSE",    "END",       "INTERVAL", "AS",       "ORDER",    "BY",          "ASC",     "DESC",
    "CHAR",    "CHARACTER", "SET",      "CHARSET",  "SIGNED",   "UNSIGNED",    "INTEGER", "INT",
    "DECIMAL", "DOUBLE",    "DATE",     "DATETIME", "TIME",     "MICROSECOND", "SECOND",  "MINUTE",
    "HOUR",    "DAY",       "WEEK",     "MONTH",    "QUARTER",  "YEAR",        "USING",   "BOTH",
    "LEADING", "TRAILING",  "FROM",     "FOR",      "TIMESTAMP"};

// Functions whose result depends on their arguments alone.
const char *const kDeterministicFunctions[] = {"ABS",
                                               "ACOS",
                                               "ASIN",
                                               "ATAN",
                                               "ATAN2",
                                               "CEIL",
                                               "CEILING",
                                               "COS",
                                               "COT",
                                               "CRC32",
                                               "DEGREES",
                                               "EXP",
                                               "FLOOR",
                                               "LN",
                                               "LOG",
                                               "LOG10",
                                               "LOG2",
                                               "MOD",
                                               "PI",
                                               "POW",
                                               "POWER",
                                               "RADIANS",
                                               "ROUND",
                                               "SIGN",
                                               "SIN",
                                               "SQRT",
                                               "TAN",
                                               "TRUNCATE",
                                               "CONV",
                                               "BIN",
                                               "HEX",
                                               "UNHEX",
                                               "OCT",
                                               "ASCII",
                                               "ORD",
                                               "BIT_LENGTH",
                                               "CHAR",
                                               "CHAR_LENGTH",
                                               "CHARACTER_LENGTH",
                                               "CONCAT",
                                               "CONCAT_WS",
                                               "ELT",
                                               "FIELD",
                                               "FIND_IN_SET",
                                               "INSERT",
                                               "INSTR",
                                               "LCASE",
                                               "LEFT",
                                               "LENGTH",
                                               "LOCATE",
                                               "LOWER",
                                               "LPAD",
                                               "LTRIM",
                                               "MID",
                                               "OCTET_LENGTH",
                                               "POSITION",
                                               "QUOTE",
                                               "REPEAT",
                                               "REPLACE",
                                               "REVERSE",
                                               "RIGHT",
                                               "RPAD",
                                               "RTRIM",
                                               "SPACE",
                                               "STRCMP",
                                               "SUBSTR",
                                               "SUBSTRING",
                                               "SUBSTRING_INDEX",
                                               "TRIM",
                                               "UCASE",
                                               "UPPER",
                                               "SOUNDEX",
                                               "MD5",
                                               "SHA",
                                               "SHA1",
                                               "SHA2",
                                               "TO_BASE64",
                                               "FROM_BASE64",
                                               "COALESCE",
                                               "GREATEST",
                                               "LEAST",
                                               "IF",
                                               "IFNULL",
                                               "NULLIF",
                                               "ISNULL",
                                               "INTERVAL",
                                               "CAST",
                                               "CONVERT",
                                               "BINARY",
                                               "DATE",
                                               "YEAR",
                                               "MONTH",
                                               "DAY",
                                               "DAYOFMONTH",
                                               "DAYOFWEEK",
                                               "DAYOFYEAR",
                                               "WEEKDAY",
                                               "HOUR",
                                               "MINUTE",
                                               "SECOND",
                                               "MICROSECOND",
                                               "QUARTER",
                                               "WEEK",
                                               "YEARWEEK",
                                               "TO_DAYS",
                                               "FROM_DAYS",
                                               "DATEDIFF",
                                               "DATE_ADD",
                                               "DATE_SUB",
                                               "ADDDATE",
                                               "SUBDATE",
                                               "ADDTIME",
                                               "SUBTIME",
                                               "TIMEDIFF",
                                               "TIMESTAMPADD",
                                               "TIMESTAMPDIFF",
                                               "MAKEDATE",
                                               "MAKETIME",
                                               "LAST_DAY",
                                               "TIME",
                                               "TIMESTAMP",
                                               "STR_TO_DATE",
                                               "EXTRACT",
                                               "TIME_TO_SEC",
                                               "SEC_TO_TIME",
                                               "PERIOD_ADD",
                                               "PERIOD_DIFF",
                                               "JSON_EXTRACT",
                                               "JSON_VALUE",
                                               "JSON_UNQUOTE",
                                               "JSON_CONTAINS",
                                               "JSON_LENGTH",
                                               "REGEXP_REPLACE",
                                               "REGEXP_SUBSTR",
                                               "REGEXP_INSTR",
                                               "IN",
                                               "NOT",
                                               "AND",
                                               "OR",
                                               "XOR",
                                               "WHERE",
                                               "DECIMAL",
                                               "DATETIME",
                                               "DATE_FORMAT",
                                               "MONTHNAME",
                                               "DAYNAME",
                                               "FORMAT",
                                               "CONVERT_TZ",
                                               "JSON_QUERY",
                                               "JSON_CONTAINS_PATH",
                                               "UNIX_TIMESTAMP",
                                               "FROM_UNIXTIME",
                                               "NATURAL_SORT_KEY",
                                               "TO_CHAR"};

// Functions of the list above that the server knows by their bare name
// only, as a keyword: written in quotes, the name calls a stored function.
const char *const kKeywordFunctions[] = {"ADDDATE",
                                         "AND",
                                         "ASCII",
                                         "BINARY",
                                         "CAST",
                                         "CHAR",
                                         "CONVERT",
                                         "DATE",
                                         "DATE_ADD",
                                         "DATE_SUB",
                                         "DATETIME",
                                         "DAY",
                                         "DECIMAL",
                                         "EXTRACT",
                                         "HOUR",
                                         "IF",
                                         "IN",
                                         "INSERT",
                                         "INTERVAL",
                                         "LEFT",
                                         "MID",
                                         "MINUTE",
                                         "MONTH",
                                         "NOT",
                                         "OR",
                                         "POSITION",
                                         "REPEAT",
                                         "REPLACE",
                                         "RIGHT",
                                         "SECOND",
                                         "SUBDATE",
                                         "SUBSTR",
                                         "SUBSTRING",
                                         "TIME",
                                         "TIMESTAMP",
                                         "TIMESTAMPADD",
                                         "TIMESTAMPDIFF",
                                         "TRIM",
                                         "TRUNCATE",
                                         "WHERE",
                                         "XOR",
                                         "YEAR"};

// Functions of the list that read the clock when called without arguments.
const char *const kClockWithoutArguments[] = {"UNIX_TIMESTAMP"};

// Compares whole words, ignoring ASCII case. `n` is the number of entries, which callers compute
// with sizeof; that works only while the list is an array in scope, not a pointer.
bool listed(const std::string &word, const char *const *list, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (g_ascii_strcasecmp(word.c_str(), list[i]) == 0)
      return true;
  return false;
}

// Bytes from 0x80 up count as part of a word, so a name with UTF-8 letters stays one token instead
// of being split in the middle of a character.
bool word_char(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

// One piece of a condition's text.
enum TokenKind { TOKEN_WORD, TOKEN_NAME, TOKEN_LITERAL, TOKEN_OTHER, TOKEN_END };
// `end` is one past the last byte, so end - begin is the length. A TOKEN_END is empty and has both
// at the place where reading stopped.
struct Token {
  TokenKind kind;
  size_t begin, end; // its bytes in the text
};

// Skips blanks and comments from `i`; "" or the comment that must not be
// skipped (one the server runs as code).
std::string skip_blanks(const std::string &s, size_t &i) {
  // Blanks and comments can alternate, so the loop goes on until neither is found. On a comment
  // that the server runs, `i` stays at its first byte and the return value is only its opening
  // mark.
  while (i < s.size()) {
    unsigned char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      i++;
    } else if (c == '#' || (c == '-' && s.compare(i, 2, "--") == 0 &&
                            (i + 2 == s.size() || (unsigned char)s[i + 2] <= ' '))) {
      // Reached for # and for -- followed by a blank, a control character or the end of the text.
      // Without that condition "5--3", a subtraction of a negative number, would lose everything
      // after the 5.
      size_t eol = s.find('\n', i);
      i = eol == std::string::npos ? s.size() : eol + 1;
    } else if (c == '/' && s.compare(i, 2, "/*") == 0) {
      if (s.compare(i, 3, "/*!") == 0 || s.compare(i, 4, "/*M!") == 0)
        return s.substr(i, s[i + 2] == '!' ? 3 : 4);
      size_t close = s.find("*/", i + 2);
      i = close == std::string::npos ? s.size() : close + 2;
    } else {
      break;
    }
  }
  return "";
}

// The end of the quoted text that begins at `i` with `quote`.
size_t quoted_end(const std::string &s, size_t i, char quote) {
  // Returns the index just past the closing quote: for 'it''s' starting at 0 the doubled quote is
  // stepped over and the result is 7. Text that is never closed reaches to the end of `s`.
  for (size_t j = i + 1; j < s.size(); j++) {
    // A backslash hides the next character, even a quote, but inside backquotes it is an ordinary
    // character of the name.
    if (s[j] == '\\' && quote != '`')
      j++;
    else if (s[j] == quote) {
      if (j + 1 < s.size() && s[j + 1] == quote)
        j++;
      else
        return j + 1;
    }
  }
  return s.size();
}

// The token at `i` (after blanks); `problem` receives a comment the server
// would run.
Token next_token(const std::string &s, size_t &i, std::string &problem) {
  // TOKEN_END has two meanings: with `problem` empty the text is used up, otherwise a comment that
  // the server runs stands at `i`. A caller has to look at `problem` before it takes the end as
  // reached.
  problem = skip_blanks(s, i);
  if (!problem.empty() || i >= s.size())
    return {TOKEN_END, i, i};
  size_t b = i;
  unsigned char c = s[i];
  if (c == '\'' || c == '"') {
    i = quoted_end(s, i, (char)c);
    return {TOKEN_LITERAL, b, i};
  }
  if (c == '`') {
    i = quoted_end(s, i, '`');
    return {TOKEN_NAME, b, i};
  }
  // Numbers such as 12, .5 and 1.5e-3. A sign belongs to the number only straight after an e, so
  // "1+2" gives three tokens. Reading s[i - 1] is in range because the first character is a digit
  // or a point, never a sign.
  if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit((unsigned char)s[i + 1]))) {
    while (i < s.size() && (word_char((unsigned char)s[i]) || s[i] == '.' ||
                            ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
      i++;
    return {TOKEN_LITERAL, b, i};
  }
  // The word is read first and the quote checked afterwards: x'41' and _utf8'abc' become one
  // literal, whereas a longer word without the leading underscore ends before the quote and stays
  // a word.
  if (word_char(c)) {
    while (i < s.size() && word_char((unsigned char)s[i]))
      i++;
    // X'..', B'..', N'..' and a character set's _name before a literal.
    if (i < s.size() && s[i] == '\'' &&
        (i - b == 1 ? std::strchr("xXbBnN", s[b]) != NULL : s[b] == '_')) {
      i = quoted_end(s, i, '\'');
      return {TOKEN_LITERAL, b, i};
    }
    return {TOKEN_WORD, b, i};
  }
  // Operators: one or more of these characters.
  static const char ops[] = "=<>!+-*/%&|^~(),.";
  // strchr also finds the terminating zero of its string, so the extra test of `c` keeps a zero
  // byte from passing as an operator; the test of s[i] below does the same.
  if (std::strchr(ops, c) && c) {
    // Must come before the two-character rule, which would split this operator into "<=" and ">".
    if (s.compare(i, 3, "<=>") == 0) {
      i += 3;
      return {TOKEN_OTHER, b, i};
    }
    i++;
    // A second character of a two-character operator.
    if (i < s.size() && std::strchr("=<>&|", s[i]) && s[i] && c != '(' && c != ')' && c != ',')
      i++;
    return {TOKEN_OTHER, b, i};
  }
  // "@x", "?", ":=", ";", "{" and anything else: stands alone.
  i++;
  // Takes the whole variable, such as @@session.sql_mode, so that save_condition can name it in
  // full when it refuses it.
  if (c == '@') {
    while (i < s.size() && (word_char((unsigned char)s[i]) || s[i] == '@' || s[i] == '.'))
      i++;
  } else if (c == ':' && i < s.size() && s[i] == '=') {
    i++;
  }
  return {TOKEN_OTHER, b, i};
}

// The name of a function called in quotes: "f" (ANSI_QUOTES) or `f`.
std::string quoted_function_name(const std::string &text) {
  // A backquoted name follows the rules of unquoted_name; for double quotes the loop drops the
  // outer pair and keeps one of each doubled quote.
  if (text[0] == '`')
    return unquoted_name(text);
  std::string name;
  for (size_t j = 1; j + 1 < text.size(); j++) {
    name += text[j];
    if (text[j] == text[0])
      j++;
  }
  return name;
}

// What refuses the call of the function named by token `t`, whose "(" ends
// at `open` in `s`: the function's text (with the schema before it, from
// `chain_begin`, when `qualified`), or "" for a built-in function whose
// result depends on its arguments alone.
std::string function_problem(const std::string &s, const Token &t, size_t open, bool qualified,
                             size_t chain_begin) {
  // The tests go from the form of the call to its name: first a schema before it, then single
  // quotes, then the lists. A name on no list is refused, so a function is accepted only once it
  // has been entered there.
  std::string text = s.substr(t.begin, t.end - t.begin);
  // A schema's name before it: a stored function.
  if (qualified)
    return s.substr(chain_begin, t.end - chain_begin);
  // 'f'( is no call the server takes.
  if (text[0] == '\'')
    return text;
  bool quoted = t.kind != TOKEN_WORD;
  std::string name = quoted ? quoted_function_name(text) : text;
  // Any word before "(" comes here, not only function names. That is why the list also holds
  // WHERE, AND, OR, NOT and IN: in "WHERE (a = 1)" the first word looks like a call.
  if (!listed(name, kDeterministicFunctions,
              sizeof kDeterministicFunctions / sizeof *kDeterministicFunctions))
    return text;
  // `ABS`(x) passes, but `LEFT`(x, 1) does not, although LEFT without quotes is accepted.
  if (quoted &&
      listed(name, kKeywordFunctions, sizeof kKeywordFunctions / sizeof *kKeywordFunctions))
    return text;
  if (listed(name, kClockWithoutArguments,
             sizeof kClockWithoutArguments / sizeof *kClockWithoutArguments)) {
    // Looks at the first token after the parenthesis: UNIX_TIMESTAMP( ) is refused,
    // UNIX_TIMESTAMP(created) is not. `p` can be ignored, as save_condition reaches the same place
    // itself and stops at such a comment.
    std::string p;
    size_t k = open;
    Token arg = next_token(s, k, p);
    if (arg.kind == TOKEN_OTHER && s[arg.begin] == ')')
      return text;
  }
  return "";
}

// `name` must already be unquoted, and `columns` has to hold plain names. Only ASCII letters are
// compared without regard to case.
bool is_column(const std::string &name, const std::vector<std::string> &columns) {
  for (const std::string &c : columns)
    if (g_ascii_strcasecmp(c.c_str(), name.c_str()) == 0)
      return true;
  return false;
}

} // namespace

// Accepts a condition only if every token is known to be harmless to repeat. On success `text`
// holds the condition without its final semicolon and trailing comments; on refusal `word` holds
// the offending piece, ready for condition_problem, and `text` is not set. An empty clause leaves
// both unset. "WHERE id > 5; -- old" gives "WHERE id > 5", while "WHERE d < NOW()" is refused with
// NOW.
SaveCondition save_condition(const std::string &where_clause, const std::string &table,
                             const std::vector<std::string> &columns) {
  SaveCondition r;
  const std::string &s = where_clause;
  const std::string bare_table = unquoted_name(table);
  // `last_end` is the end of the last token kept, and `chain_begin` the start of the current
  // dotted name, so that a call like db.f(x) can be reported as db.f.
  size_t i = 0, last_end = 0, chain_begin = 0;
  std::string problem;
  bool after_collate = false, after_dot = false;
  std::string foreign_qualifier;
  for (Token t = next_token(s, i, problem); t.kind != TOKEN_END; t = next_token(s, i, problem)) {
    std::string text = s.substr(t.begin, t.end - t.begin);
    if (t.kind == TOKEN_OTHER && text == ";") {
      // Only blanks and comments may follow the final semicolon.
      size_t rest = i;
      std::string p;
      // Looks ahead with a copy of the position. A second statement, or a comment that the server
      // runs, makes the semicolon itself the refused word.
      if (next_token(s, rest, p).kind == TOKEN_END && p.empty())
        break;
      r.word = ";";
      return r;
    }
    last_end = t.end;
    // Both flags describe the token just before this one, so each is read before it is reset. They
    // last for a single token.
    bool named = after_collate;
    after_collate = false;
    bool qualified = after_dot;
    after_dot = t.kind == TOKEN_OTHER && text == ".";
    if (!qualified && !after_dot)
      chain_begin = t.begin;
    // Numbers and prefixed literals such as x'41' begin with neither quote; they match none of the
    // branches below and are accepted as they are. Plain quoted text goes on, because in front of
    // "(" it may be a function's name.
    bool quoted_text = t.kind == TOKEN_LITERAL && (text[0] == '\'' || text[0] == '"');
    if (t.kind == TOKEN_WORD || t.kind == TOKEN_NAME || quoted_text) {
      // The look ahead must not move `i`, or the next token would be skipped. What it reports in
      // `p` can be dropped, since the loop meets the same comment on its next round.
      size_t peek = i;
      std::string p;
      Token after = next_token(s, peek, p);
      char follows = after.kind == TOKEN_OTHER ? s[after.begin] : 0;
      // A backquoted name is compared without its quotes, but `text` keeps them for the message.
      std::string name = t.kind == TOKEN_NAME ? unquoted_name(text) : text;
      if (follows == '(') {
        // A function call, however its name is written.
        std::string problem_word = function_problem(s, t, peek, qualified, chain_begin);
        // The call is judged before all other cases, so neither COLLATE before it nor a column of
        // the same name lets an unlisted function through.
        if (!problem_word.empty()) {
          r.word = problem_word;
          return r;
        }
      } else if (!foreign_qualifier.empty()) {
        // A name of something else than the table before a column.
        r.word = foreign_qualifier;
        return r;
      } else if (quoted_text || named) {
        // A literal (or, with ANSI_QUOTES, a name in double quotes); a
        // collation's or a character set's name.
      } else if (follows == '.' && g_ascii_strcasecmp(name.c_str(), bare_table.c_str()) == 0) {
        // The table's name before one of its columns.
      } else if (follows == '.' && !qualified) {
        // Another table's or a schema's name: what follows tells which.
        foreign_qualifier = text;
        // The verdict waits for the name after the dot: db.f(x) is reported as db.f by the call
        // test, other.id as other. Both end in a refusal.
        continue;
      } else if (!is_column(name, columns) &&
                 (t.kind == TOKEN_NAME ||
                  !listed(text, kConditionWords,
                          sizeof kConditionWords / sizeof *kConditionWords))) {
        // Reached by a name that is neither a column nor, when unquoted, a condition word. It
        // stops CURRENT_DATE, which reads the clock without parentheses, as well as SELECT and
        // LIMIT. A backquoted name gets no help from the word list, as quotes make it an
        // identifier.
        r.word = text;
        return r;
      }
      // The next token is then the name of a collation or character set, such as utf8mb4_bin,
      // which would otherwise be refused as an unknown column.
      if (t.kind == TOKEN_WORD && (g_ascii_strcasecmp(text.c_str(), "COLLATE") == 0 ||
                                   g_ascii_strcasecmp(text.c_str(), "SET") == 0 ||
                                   g_ascii_strcasecmp(text.c_str(), "CHARSET") == 0 ||
                                   g_ascii_strcasecmp(text.c_str(), "USING") == 0))
        after_collate = true;
    } else if (t.kind == TOKEN_OTHER) {
      // The accepted operators are listed, so whatever next_token makes of other characters is
      // refused here: variables, placeholders, ":=" and "->".
      static const char *const ops[] = {
          "=", "<", ">", "!",  "+",  "-",  "*",  "/",  "%",  "&",  "|",  "^",   "~", "(",
          ")", ",", ".", "<=", ">=", "<>", "!=", "<<", ">>", "&&", "||", "<=>", "=="};
      if (!listed(text, ops, sizeof ops / sizeof *ops) || text == "==") {
        r.word = text;
        return r;
      }
    }
  }
  // The loop also ends at a comment that the server runs, which `problem` then holds, and at a
  // text that breaks off after "other.", where no later name has settled the qualifier.
  if (!problem.empty() || !foreign_qualifier.empty()) {
    r.word = problem.empty() ? foreign_qualifier : problem;
    return r;
  }
  // Cutting at the last token matters for check_statement: a trailing "-- note" left in place
  // would swallow the FOR UPDATE appended after it. Comments between tokens stay.
  r.text = s.substr(0, last_end);
  return r;
}

// `word` is the piece that save_condition refused; the result is a message for the user, not SQL.
std::string condition_problem(const std::string &word) {
  return "the condition uses " + word +
         ", which may select other rows when the save runs it than when the grid was loaded; a "
         "condition of the table's columns, literals, operators and deterministic functions saves";
}

// Fields {"id", "name"} with cnt 1, table t and "WHERE id > 5" give "SELECT id, name FROM t WHERE
// id > 5 FOR UPDATE". The condition brings its own WHERE and must not end in a semicolon or an
// open line comment. FOR UPDATE asks the server to lock the rows read, which lasts only as long as
// the transaction around it.
std::string check_statement(const std::string &table, const std::string *fields, int cnt,
                            const std::string &condition) {
  std::string s = "SELECT ";
  for (int i = 0; i <= cnt; i++)
    s += (i ? ", " : "") + fields[i];
  s += " FROM " + table;
  if (!condition.empty())
    s += " " + condition;
  return s + " FOR UPDATE";
}

// The statement travels as a string literal inside another statement, so its own quotes have to be
// escaped by sql_literal. `name` goes in unchanged and has to be a valid identifier.
std::string prepare_statement(const std::string &name, const std::string &statement) {
  return "PREPARE " + name + " FROM " + sql_literal(statement.c_str());
}
