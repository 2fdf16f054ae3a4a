// Pure builders of querygrid's SQL texts and the checks a save makes before
// it writes anything: no server is needed to test them.
#ifndef QUERYGRID_STATEMENTS_H
#define QUERYGRID_STATEMENTS_H

#include "db/sql_text.h"

#include <glib-object.h>

#include <string>
#include <vector>

// The catalogue query for the type of one field of `table` in the current
// schema; both names are string literals.
std::string type_query(const std::string &table, const std::string &field);
// "INSERT INTO table(f0, f1) VALUES (": the text every row's INSERT starts with.
std::string insert_head(const std::string &table, const std::string *fields, int cnt);
// The DELETE of the rows the data statement selected: the whole table, or
// the rows under its WHERE clause.
std::string delete_statement(const std::string &table, const std::string &where_clause);
// TRUE when the word LIMIT (any case) stands anywhere in `text`, quoted or
// not.
bool mentions_limit(const std::string &text);

// Catalogue queries of a save: the table's type, engine and whether the
// engine can roll back; its columns with their EXTRA text and DATA_TYPE,
// in order.
std::string table_query(const std::string &table);
std::string columns_query(const std::string &table);
// The foreign keys that change other rows when a row of `table` is deleted
// (ON DELETE CASCADE, SET NULL, SET DEFAULT): constraint and table names.
std::string cascades_query(const std::string &table);

// The foreign keys of other tables that refer to `table` and keep its rows
// from being deleted while theirs refer to them (RESTRICT, NO ACTION):
// constraint and table names.
std::string references_query(const std::string &table);
// The number of the triggers of `table` that run when a row is deleted or
// inserted.
std::string triggers_query(const std::string &table);
// The columns of the primary key of `table`, in key order.
std::string key_columns_query(const std::string &table);

struct TableColumn {
  std::string name;
  bool generated;        // the server computes it: a save need not write it
  std::string data_type; // as the catalogue names it ("int", "bit", ...)
};
// Why the fields cannot be written back to a table with these columns
// without losing values, or "" when they can: every field must name a
// column, no column twice, every column the server does not compute must
// be selected, and none may be a FLOAT (the server sends its values
// rounded). `field_types` receives the DATA_TYPE of every field.
std::string coverage_problem(const std::string &table, const std::string *fields, int cnt,
                             const std::vector<TableColumn> &columns,
                             std::vector<std::string> &field_types);
// TRUE for a column type whose values the server sends as numbers but takes
// back from a string literal as bytes (BIT): they are written bare.
bool written_bare(const std::string &data_type);
// TRUE for an EXTRA text of a column that the server computes.
bool generated_column(const std::string &extra);

// A name as the server reads it: without the backticks around it and with
// a doubled backtick inside them read as one; any other name as it is.
std::string unquoted_name(const std::string &name);

// The data statement's condition as the save runs it again.
struct SaveCondition {
  // The WHERE clause up to its last word: without a final ";" and the blanks
  // and comments around it. Empty for a statement without WHERE.
  std::string text;
  // The first word of the condition that may select other rows each time it
  // runs, or that is not a column, literal, operator or deterministic
  // function ("RAND", "@x", "SELECT", ...); empty when there is none.
  std::string word;
};
// Reads `where_clause` (the text from WHERE on) of a statement over `table`,
// whose columns are `columns`. A column may be written with backticks and
// with the table's name before it.
SaveCondition save_condition(const std::string &where_clause, const std::string &table,
                             const std::vector<std::string> &columns);
// The refusal of a condition whose `word` may select other rows.
std::string condition_problem(const std::string &word);

// The locking read of the rows a save is about to replace: the fields in
// statement order under the condition, FOR UPDATE.
std::string check_statement(const std::string &table, const std::string *fields, int cnt,
                            const std::string &condition);
// PREPARE of `statement` under `name`: the server reads the text as one
// statement only, so that a condition cannot carry another.
std::string prepare_statement(const std::string &name, const std::string &statement);

#endif
