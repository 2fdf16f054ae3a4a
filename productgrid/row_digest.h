// What a grid loaded, in a form the server can compute again: the count of
// the rows and the sum of a 64-bit hash of each (modulo 2^64). Two sets of
// rows with the same digest are, but for a hash collision, the same rows,
// however often each occurs: unlike an exclusive or of row hashes, a sum
// tells {A, A, B} from {B, C, C}.
//
// A row's hash is the first 16 hex digits of the MD5 of its fields joined
// by ",", each field as its byte length, ":" and its bytes, or "N" for SQL
// NULL. The client hashes the bytes the connector read; the server hashes
// the same bytes when each column is given as the expression that yields
// what it sends (a text column converted to the connection's character
// set, a binary one as it is).
#ifndef PRODUCTGRID_ROW_DIGEST_H
#define PRODUCTGRID_ROW_DIGEST_H

#include <string>
#include <vector>

struct RowDigest {
  unsigned long long count = 0;
  unsigned long long sum = 0;
};

bool operator==(const RowDigest &a, const RowDigest &b);
inline bool operator!=(const RowDigest &a, const RowDigest &b) {
  return !(a == b);
}

// One row's hash; a null pointer stands for SQL NULL.
unsigned long long row_hash(const std::vector<const std::string *> &fields);
// Test hook: adds one row to `d`.
void digest_add_row(RowDigest &d, const std::vector<const std::string *> &fields);

// The same hash as SQL, over the column expressions `columns`.
std::string row_hash_sql(const std::vector<std::string> &columns);
// "COUNT(*)" and the sum of row_hash_sql, as two select items (the sum is 0
// for no rows).
std::string digest_select_items(const std::vector<std::string> &columns);

#endif
