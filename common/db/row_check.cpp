/*
 * Rows are reduced to 64-bit hashes, and two sets of rows are compared as multisets of those
 * hashes. A load collects hashes through note_loaded_row or read_loaded_rows; compare_rows later
 * sorts them once and looks up each row it streams. The hash paths share mix_field, the same start
 * value and finish, so hashes from a load and from a save can be compared.
 */
#include "db/row_check.h"
#include "db/cluster.h"
#include "db/session.h"

#include <cppconn/resultset.h>

#include <algorithm>
#include <memory>

namespace {

const uint64_t kPrime = 0x100000001b3ULL;

uint64_t mix_byte(uint64_t h, unsigned char c) {
  return (h ^ c) * kPrime;
}

uint64_t mix_word(uint64_t h, uint64_t w) {
  // Lowest byte first by shifting, so the result does not depend on the machine's byte order.
  for (int i = 0; i < 8; i++)
    h = mix_byte(h, (unsigned char)(w >> (8 * i)));
  return h;
}

// The field's length (or the NULL mark) first, so that no two rows of
// other fields run together into the same bytes.
uint64_t mix_field(uint64_t h, const std::string *value) {
  // NULL is mixed as a length no string can have, which keeps it apart from an empty string, mixed
  // as length 0.
  if (!value)
    return mix_word(h, ~0ULL);
  h = mix_word(h, value->size());
  for (unsigned char c : *value)
    h = mix_byte(h, c);
  return h;
}

// Spreads the bits of the last bytes over the whole word.
uint64_t finish(uint64_t h) {
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

const uint64_t kBasis = 0xcbf29ce484222325ULL;

std::string key_text(const std::vector<std::string> &values, const std::vector<bool> &nulls,
                     const std::vector<unsigned> &key_columns,
                     const std::vector<std::string> &key_names) {
  std::string s;
  for (size_t k = 0; k < key_columns.size(); k++) {
    unsigned c = key_columns[k];
    // A column without a name is shown by its 1-based position: column 0 holding 5 gives "1 = 5".
    s += (k ? ", " : "") + (k < key_names.size() ? key_names[k] : std::to_string(c + 1)) + " = " +
         (nulls[c] ? std::string("NULL") : values[c]);
  }
  return s;
}

} // namespace

uint64_t row_hash(const std::string *const *values, size_t n) {
  uint64_t h = kBasis;
  for (size_t i = 0; i < n; i++)
    h = mix_field(h, values[i]);
  return finish(h);
}

uint64_t result_row_hash(sql::ResultSet *rs, unsigned n) {
  uint64_t h = kBasis;
  std::string value;
  for (unsigned i = 1; i <= n; i++) {
    rs->getString(i)->swap(value);
    // wasNull speaks of the column read last, so it must follow its getString directly.
    h = mix_field(h, rs->wasNull() ? nullptr : &value);
  }
  return finish(h);
}

void note_loaded_row(LoadedRows &rows, uint64_t hash) {
  rows.hashes.push_back(hash);
  rows.sorted = false;
}

void forget_loaded_rows(LoadedRows &rows) {
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<uint64_t>().swap(rows.hashes);
  rows.sorted = false;
}

RowDifference compare_rows(sql::ResultSet *rs, unsigned n, LoadedRows &loaded,
                           const std::vector<unsigned> &key_columns,
                           const std::vector<std::string> &key_names, LoadedRows *now) {
  if (!loaded.sorted) {
    std::sort(loaded.hashes.begin(), loaded.hashes.end());
    loaded.sorted = true;
  }
  // `now` must be another object than `loaded`, because it is emptied before the comparison
  // starts.
  if (now)
    forget_loaded_rows(*now);
  const std::vector<uint64_t> &h = loaded.hashes;
  std::vector<bool> matched(h.size(), false);
  RowDifference d;
  std::vector<std::string> values(n);
  std::vector<bool> nulls(n);
  while (rs->next()) {
    uint64_t hash = kBasis;
    for (unsigned i = 0; i < n; i++) {
      rs->getString(i + 1)->swap(values[i]);
      nulls[i] = rs->wasNull();
      hash = mix_field(hash, nulls[i] ? nullptr : &values[i]);
    }
    hash = finish(hash);
    d.now++;
    if (now)
      now->hashes.push_back(hash);
    size_t at = std::lower_bound(h.begin(), h.end(), hash) - h.begin();
    // Each loaded hash can be matched once, so duplicates count. With 5, 5, 9 loaded and 5, 5, 5
    // read, the third 5 steps past both matches and stops at 9: one row changed, and 9 is left
    // over as gone.
    while (at < h.size() && h[at] == hash && matched[at])
      at++;
    if (at < h.size() && h[at] == hash) {
      matched[at] = true;
      continue;
    }
    d.changed++;
    if (!key_columns.empty() && d.first_keys.size() < 3)
      d.first_keys.push_back(key_text(values, nulls, key_columns, key_names));
  }
  d.gone = (long)std::count(matched.begin(), matched.end(), false);
  return d;
}

void read_loaded_rows(sql::ResultSet *rs, unsigned n, LoadedRows &rows) {
  forget_loaded_rows(rows);
  while (rs->next())
    rows.hashes.push_back(result_row_hash(rs, n));
}

bool merge_again(const Session &s, int code, int done) {
  // `done` counts from 0, so the values 0, 1 and 2 allow another merge and 3 ends them.
  return code == 1213 && done < kMergeRetries && s.identity.galera && !node_left_cluster(s, code);
}
