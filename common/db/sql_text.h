// Pure builders of SQL text: no server is needed to check them.
#ifndef GRIDORA_SQL_TEXT_H
#define GRIDORA_SQL_TEXT_H

#include <glib-object.h>

#include <ostream>
#include <string>

// Appends `text` as a string literal in single quotes, with a backslash
// before every single quote and every backslash. A null text gives ''.
void append_sql_literal(std::ostream &out, const char *text);
void append_sql_literal(std::string &out, const char *text);
std::string sql_literal(const char *text);

// TRUE for an optional minus sign followed by one or more decimal digits.
bool plain_number(const std::string &raw);

// How a value read from the server is written back unchanged when a grid
// cannot hold it exactly: the number as sent for a number or check box cell
// (G_TYPE_INT, G_TYPE_BOOLEAN), otherwise a string literal, or a hexadecimal
// literal for bytes that are not UTF-8 text.
std::string original_value(const std::string &raw, GType type);
// The bytes that such a text (or any number, string or hexadecimal literal
// of that form) writes: a number as it is, a literal decoded.
std::string raw_of_original(const std::string &sql);

#endif
