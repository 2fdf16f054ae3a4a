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
//
// State kept here (row_digest.cpp): one MD5 checksum and the text of the
// row being hashed, reused from row to row (the main thread's only).
#ifndef PRODUCTGRID_ROW_DIGEST_H
#define PRODUCTGRID_ROW_DIGEST_H

#include <cstddef>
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

// One field of a row to hash: its bytes, or a null `data` for SQL NULL.
struct HashField {
  const char *data = nullptr;
  size_t size = 0;
};

// One row's hash; a null pointer stands for SQL NULL.
unsigned long long row_hash(const std::vector<const std::string *> &fields);
unsigned long long row_hash(const HashField *fields, size_t n);
// Test hook: adds one row to `d`.
void digest_add_row(RowDigest &d, const std::vector<const std::string *> &fields);

// The same hash as SQL, over the column expressions `columns`.
std::string row_hash_sql(const std::vector<std::string> &columns);
// The same hash as its 16 hex digits (what row_hash_sql turns into a
// number): cheaper for the server when it sends every row's hash.
std::string row_hash_hex_sql(const std::vector<std::string> &columns);
// The hash that the hex digits of row_hash_hex_sql give; 0 for a text
// that is not 16 hex digits (no row's hash is told by it then).
unsigned long long hash_of_hex(const std::string &hex);
// The 16 hex digits of `hash`, as row_hash_hex_sql gives them.
std::string hex_of_hash(unsigned long long hash);
// "COUNT(*)" and the sum of row_hash_sql, as two select items (the sum is 0
// for no rows).
std::string digest_select_items(const std::vector<std::string> &columns);

// How a save merges, from the rows' hashes alone: those of the rows as
// loaded (B, in any order), of the table now (T, in the order read) and of
// the grid (G, in its order), each a multiset. The user removed or changed
// R = B - G and added A = G - B; the others removed or changed B - T and
// added T - B. What is written is T - R + A: the grid's rows but those
// `dropped`, then the rows of T at `theirs`.
struct MergePlan {
  // Rows the user removed or changed that the others removed or changed too
  // (R and B - T, counted as multisets).
  long both_removed = 0;
  // Grid rows (from 0) that the user added and the others added too.
  std::vector<size_t> both_added;
  long others_removed = 0; // |B - T|
  long others_added = 0;   // |T - B|
  // Grid rows (from 0, ascending) not written: rows as loaded that the
  // others removed or changed.
  std::vector<size_t> dropped;
  // Rows of T (from 0, ascending, in the order read) that the others added.
  std::vector<size_t> theirs;
  RowDigest table; // the digest of T
};
MergePlan plan_merge(const std::vector<unsigned long long> &loaded,
                     const std::vector<unsigned long long> &table,
                     const std::vector<unsigned long long> &grid);

#endif
