#include "row_digest.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

bool operator==(const RowDigest &a, const RowDigest &b) {
  return a.count == b.count && a.sum == b.sum;
}

namespace {

// One checksum for every row: a new one per row would cost an allocation
// and its free, and the save hashes every grid row.
GChecksum *row_md5 = NULL;
// The joined fields of the row being hashed, kept for its capacity.
std::string row_text;

} // namespace

unsigned long long row_hash(const HashField *fields, size_t n) {
  row_text.clear();
  for (size_t i = 0; i < n; i++) {
    if (i > 0)
      row_text += ',';
    if (!fields[i].data) {
      row_text += 'N';
      continue;
    }
    char length[24];
    row_text.append(length, std::to_chars(length, length + sizeof length, fields[i].size).ptr);
    row_text += ':';
    row_text.append(fields[i].data, fields[i].size);
  }
  if (!row_md5)
    row_md5 = g_checksum_new(G_CHECKSUM_MD5);
  else
    g_checksum_reset(row_md5);
  g_checksum_update(row_md5, (const guchar *)row_text.data(), (gssize)row_text.size());
  guint8 digest[16];
  gsize size = sizeof digest;
  g_checksum_get_digest(row_md5, digest, &size);
  // The first 16 hex digits of the MD5 are its first 8 bytes, high first.
  unsigned long long hash = 0;
  for (int i = 0; i < 8; i++)
    hash = hash << 8 | digest[i];
  return hash;
}

unsigned long long row_hash(const std::vector<const std::string *> &fields) {
  std::vector<HashField> as_fields(fields.size());
  for (size_t i = 0; i < fields.size(); i++)
    if (fields[i])
      as_fields[i] = {fields[i]->data(), fields[i]->size()};
  return row_hash(as_fields.data(), as_fields.size());
}

void digest_add_row(RowDigest &d, const std::vector<const std::string *> &fields) {
  d.count++;
  d.sum += row_hash(fields);
}

std::string row_hash_hex_sql(const std::vector<std::string> &columns) {
  std::string joined = "CONCAT_WS(','";
  for (const std::string &c : columns)
    joined += ", IFNULL(CONCAT(LENGTH(" + c + "), ':', " + c + "), 'N')";
  joined += ")";
  return "LEFT(MD5(" + joined + "), 16)";
}

std::string row_hash_sql(const std::vector<std::string> &columns) {
  return "CAST(CONV(" + row_hash_hex_sql(columns) + ", 16, 10) AS UNSIGNED)";
}

unsigned long long hash_of_hex(const std::string &hex) {
  unsigned long long hash = 0;
  const char *end = hex.data() + hex.size();
  if (hex.size() != 16 || std::from_chars(hex.data(), end, hash, 16).ptr != end)
    return 0;
  return hash;
}

std::string digest_select_items(const std::vector<std::string> &columns) {
  // SUM does not wrap at 64 bits, so MOD by 2^64 repeats the wrap of d.sum.
  return "COUNT(*), IFNULL(MOD(SUM(" + row_hash_sql(columns) + "), 18446744073709551616), 0)";
}

std::string hex_of_hash(unsigned long long hash) {
  char hex[17];
  g_snprintf(hex, sizeof hex, "%016llx", hash);
  return hex;
}

namespace {

// How many times `h` occurs from `at` on in the sorted `v`; `at` moves past.
long run_of(const std::vector<unsigned long long> &v, size_t &at, unsigned long long h) {
  size_t from = at;
  while (at < v.size() && v[at] == h)
    at++;
  return (long)(at - from);
}

} // namespace

MergePlan plan_merge(const std::vector<unsigned long long> &loaded,
                     const std::vector<unsigned long long> &table,
                     const std::vector<unsigned long long> &grid) {
  MergePlan plan;
  std::vector<unsigned long long> b(loaded), t(table), g(grid);
  std::sort(b.begin(), b.end());
  std::sort(t.begin(), t.end());
  std::sort(g.begin(), g.end());
  // Per hash, how many grid rows are not written, and how many rows of T
  // the others added; the hashes of rows both added.
  std::unordered_map<unsigned long long, long> drop, added;
  std::unordered_set<unsigned long long> both_added;
  size_t i = 0, j = 0, k = 0;
  while (i < b.size() || j < t.size() || k < g.size()) {
    unsigned long long h = ~0ULL;
    if (i < b.size())
      h = std::min(h, b[i]);
    if (j < t.size())
      h = std::min(h, t[j]);
    if (k < g.size())
      h = std::min(h, g[k]);
    const long nb = run_of(b, i, h), nt = run_of(t, j, h), ng = run_of(g, k, h);
    plan.table.count += (unsigned long long)nt;
    plan.table.sum += h * (unsigned long long)nt;
    const long theirs_added = std::max(0L, nt - nb);
    plan.others_added += theirs_added;
    if (theirs_added > 0)
      added[h] = theirs_added;
    if (ng > nb && theirs_added > 0)
      both_added.insert(h);
    if (nb == 0)
      continue;
    const long removed = std::max(0L, nb - ng), theirs_removed = std::max(0L, nb - nt);
    plan.both_removed += std::min(removed, theirs_removed);
    plan.others_removed += theirs_removed;
    // T - R + A keeps max(0, nt - removed) of the rows as loaded, and the
    // grid's own additions: the grid's other rows of `h` are not written.
    const long written = std::max(0L, nt - removed) + std::max(0L, ng - nb);
    if (ng > written)
      drop[h] = ng - written;
  }
  for (size_t at = 0; at < grid.size(); at++) {
    auto d = drop.empty() ? drop.end() : drop.find(grid[at]);
    if (d != drop.end() && d->second > 0) {
      d->second--;
      plan.dropped.push_back(at);
    } else if (!both_added.empty() && both_added.count(grid[at])) {
      plan.both_added.push_back(at);
    }
  }
  for (size_t at = 0; at < table.size() && !added.empty(); at++) {
    auto a = added.find(table[at]);
    if (a != added.end() && a->second > 0) {
      a->second--;
      plan.theirs.push_back(at);
    }
  }
  return plan;
}
