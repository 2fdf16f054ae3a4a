// What a grid loaded, kept so that a save can make sure, inside its
// transaction and holding the rows, that the rows it is about to replace are
// still exactly the rows the grid was loaded from: values as read, NULLs
// included, whatever another client did in between.
//
// Each row is reduced to a 64-bit hash of its fields as the connector gave
// them (the bytes getString returned, or NULL). The load keeps one hash per
// row (8 bytes a row, never a copy of the rows); the save reads the same
// fields again with a locking read over the same kind of connection and
// compares as the rows stream in. Equal rows give equal hashes whatever
// their order; a different row gives another hash but for a chance of one
// in 2^64.
#ifndef GRIDORA_ROW_CHECK_H
#define GRIDORA_ROW_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sql {
class ResultSet;
}

// The hash of one row of `n` fields: `values[i]` the bytes of field i as
// read, a null pointer for SQL NULL.
uint64_t row_hash(const std::string *const *values, size_t n);
// The hash of columns 1 to `n` of the current row of `rs`, read with
// getString (the same bytes a loader reads).
uint64_t result_row_hash(sql::ResultSet *rs, unsigned n);

// The rows a load read (or a save left), as hashes in no particular order.
struct LoadedRows {
  std::vector<uint64_t> hashes;
  bool sorted = false; // kept by compare_rows
};
void note_loaded_row(LoadedRows &rows, uint64_t hash);
void forget_loaded_rows(LoadedRows &rows);

// How the rows read now differ from the rows loaded.
struct RowDifference {
  long now = 0;     // rows read now
  long changed = 0; // rows read now that the load did not read (new or changed)
  long gone = 0;    // rows loaded that are not among those read now
  // The keys of the first rows read now that the load did not read, as
  // "no = 2" (several key columns: "a = 1, b = x"), at most three.
  std::vector<std::string> first_keys;
  bool same() const { return changed == 0 && gone == 0; }
  // How many rows differ: a row changed counts once.
  long differing() const { return changed > gone ? changed : gone; }
};

// Reads every row of `rs` (columns 1 to `n`, as result_row_hash) and
// compares them with `loaded`. `key_columns` (0-based, with their names in
// `key_names`) pick the fields that name a row in first_keys; empty for a
// table without primary key. When `now` is given, it receives the rows read.
RowDifference compare_rows(sql::ResultSet *rs, unsigned n, LoadedRows &loaded,
                           const std::vector<unsigned> &key_columns,
                           const std::vector<std::string> &key_names, LoadedRows *now = nullptr);
// Reads every row of `rs` into `rows` (emptied first).
void read_loaded_rows(sql::ResultSet *rs, unsigned n, LoadedRows &rows);

// Whether a save that merged other clients' changes, and whose COMMIT the
// server of `s` refused with error `code`, is to merge once more instead of
// failing: on a Galera node a locking read holds on that node only, and a
// commit through another node wins the certification (1213). It is, at most
// kMergeRetries times (`done` those so far), while the node is in its
// cluster's primary component (a node that left it is told as such, see
// cluster.h); the session's read wait makes the next merge see that commit.
const int kMergeRetries = 3;
struct Session;
bool merge_again(const Session &s, int code, int done);

#endif
