/*
 * Hashes and sums rows on the client and builds the SQL that gets the same numbers from the
 * server. row_hash and row_hash_sql must change together, since one differing byte changes the
 * hash.
 */
#include "row_digest.h"

#include <glib.h>

#include <cstdlib>

bool operator==(const RowDigest &a, const RowDigest &b) {
  return a.count == b.count && a.sum == b.sum;
}

unsigned long long row_hash(const std::vector<const std::string *> &fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); i++) {
    if (i > 0)
      text += ',';
    if (!fields[i]) {
      text += 'N';
      continue;
    }
    // The length keeps fields apart: a,b becomes 3:a,b and the text N becomes 1:N, unlike the bare
    // N of NULL.
    text += std::to_string(fields[i]->size());
    text += ':';
    text += *fields[i];
  }
  gchar *md5 =
      g_compute_checksum_for_data(G_CHECKSUM_MD5, (const guchar *)text.data(), text.size());
  std::string first(md5, 16);
  g_free(md5);
  return std::strtoull(first.c_str(), NULL, 16);
}

void digest_add_row(RowDigest &d, const std::vector<const std::string *> &fields) {
  d.count++;
  d.sum += row_hash(fields);
}

std::string row_hash_sql(const std::vector<std::string> &columns) {
  // CONCAT with a NULL column is NULL, which IFNULL turns into N.
  std::string joined = "CONCAT_WS(','";
  for (const std::string &c : columns)
    joined += ", IFNULL(CONCAT(LENGTH(" + c + "), ':', " + c + "), 'N')";
  joined += ")";
  return "CAST(CONV(LEFT(MD5(" + joined + "), 16), 16, 10) AS UNSIGNED)";
}

std::string digest_select_items(const std::vector<std::string> &columns) {
  // SUM does not wrap at 64 bits, so MOD by 2^64 repeats the wrap of d.sum.
  return "COUNT(*), IFNULL(MOD(SUM(" + row_hash_sql(columns) + "), 18446744073709551616), 0)";
}
