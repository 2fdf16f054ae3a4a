// What a save that merges another client's changes must write, computed
// from the rows alone, apart from the programs' own code: for the random
// merge tests of querygrid and the product editors.
//
// B the rows as loaded, G the grid before the save, T the rows under the
// condition when the save starts, all multisets of rows (a cell is its SQL
// text, or none for NULL). The user removed or changed R = B - G and added
// A = G - B; the others removed or changed B - T and added T - B. Without a
// collision the save writes T - R + A. A collision is a row in both R and
// B - T, a row in both A and T - B, or (with a key column) a key of A that
// T - B has too.
#ifndef GRIDORA_TEST_MERGE_MODEL_H
#define GRIDORA_TEST_MERGE_MODEL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace merge_model {

using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;
using Rows = std::vector<Row>;

inline std::map<Row, long> counts(const Rows &rows) {
  std::map<Row, long> n;
  for (const Row &r : rows)
    n[r]++;
  return n;
}

inline Rows from_counts(const std::map<Row, long> &n) {
  Rows rows;
  for (const auto &e : n)
    for (long i = 0; i < e.second; i++)
      rows.push_back(e.first);
  return rows;
}

inline Rows sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// a - b, as multisets (never below none of a row).
inline Rows minus(const Rows &a, const Rows &b) {
  std::map<Row, long> n = counts(a);
  for (const Row &r : b) {
    auto it = n.find(r);
    if (it != n.end() && it->second > 0)
      it->second--;
  }
  return from_counts(n);
}

inline Rows plus(Rows a, const Rows &b) {
  a.insert(a.end(), b.begin(), b.end());
  return sorted(a);
}

inline Rows common(const Rows &a, const Rows &b) {
  return minus(a, minus(a, b));
}

// The rows of `rows` whose key (cell `key`) is, or is not, in `keys`.
inline Rows with_keys(const Rows &rows, int key, const std::set<Cell> &keys, bool in) {
  Rows out;
  for (const Row &r : rows)
    if ((keys.count(r[(size_t)key]) > 0) == in)
      out.push_back(r);
  return out;
}

inline std::set<Cell> keys_of(const Rows &rows, int key) {
  std::set<Cell> k;
  for (const Row &r : rows)
    k.insert(r[(size_t)key]);
  return k;
}

struct Expected {
  bool collision = false;
  long both = 0;       // rows in R and B - T, plus rows in A and T - B
  std::set<Cell> keys; // with a key: the keys of the colliding rows
  Rows merged;         // T - R + A
  Rows mine;           // Save Mine: no key, T - R + A; a key, G's rows of those keys
  Rows theirs;         // Keep Theirs (a key only): T's rows of those keys
  bool others = false; // T differs from B
};

// `key`: the key column, or -1 for a table without a primary key.
inline Expected expect(const Rows &b, const Rows &g, const Rows &t, int key) {
  Expected e;
  const Rows r = minus(b, g), a = minus(g, b), gone = minus(b, t), come = minus(t, b);
  e.others = !gone.empty() || !come.empty();
  const Rows removed_both = common(r, gone), added_both = common(a, come);
  e.both = (long)(removed_both.size() + added_both.size());
  e.collision = e.both > 0;
  e.merged = plus(minus(t, r), a);
  if (key < 0) {
    e.mine = e.merged;
    return e;
  }
  e.keys = keys_of(removed_both, key);
  for (const Cell &k : keys_of(added_both, key))
    e.keys.insert(k);
  const std::set<Cell> theirs_added = keys_of(come, key);
  for (const Cell &k : keys_of(a, key))
    if (theirs_added.count(k)) {
      e.keys.insert(k);
      e.collision = true;
    }
  const Rows rest = with_keys(e.merged, key, e.keys, false);
  e.mine = plus(rest, with_keys(g, key, e.keys, true));
  e.theirs = plus(rest, with_keys(t, key, e.keys, true));
  return e;
}

inline std::string text(const Row &r) {
  std::string s = "(";
  for (size_t i = 0; i < r.size(); i++)
    s += (i ? ", " : "") + (r[i] ? "'" + *r[i] + "'" : std::string("NULL"));
  return s + ")";
}

inline std::string text(const Rows &rows) {
  std::string s;
  for (const Row &r : rows)
    s += (s.empty() ? "" : " ") + text(r);
  return "[" + s + "]";
}

// Whether two rows of `rows` share their key.
inline bool keys_repeat(const Rows &rows, int key) {
  return key >= 0 && keys_of(rows, key).size() < rows.size();
}

// A cell as the SQL of a statement.
inline std::string sql_of(const Cell &c) {
  if (!c)
    return "NULL";
  std::string s = "'";
  for (char ch : *c)
    s += ch == '\'' ? std::string("''") : std::string(1, ch);
  return s + "'";
}

// A row as a grid shows it: the check box of cell `box` ticked for any
// number but 0.
inline Rows shown(const Rows &rows, size_t box) {
  Rows out;
  for (Row r : rows) {
    if (r[box])
      r[box] = *r[box] == "0" ? "0" : "1";
    out.push_back(r);
  }
  return sorted(out);
}

// The rows of `query` on a test connection (fixture.h's Db).
template <class Db> Rows rows_of(Db &db, const std::string &query) {
  Rows out;
  for (const auto &r : db.rows(query))
    out.push_back(Row(r.begin(), r.end()));
  return out;
}

// The number in environment variable `name`, or `fallback`.
inline unsigned env_number(const char *name, unsigned fallback) {
  const char *v = getenv(name);
  return v && *v ? (unsigned)std::strtoul(v, nullptr, 10) : fallback;
}

// The checks of one save of a round: each failure names what differs and
// the round's replay text (its seed, B, G, T...).
struct SaveCheck {
  std::string replay;
  bool failed = false;
  void same(const char *what, const Rows &expected, const Rows &got) {
    if (expected == got)
      return;
    failed = true;
    ADD_FAILURE() << what << " differs\n  expected " << text(expected) << "\n  found    "
                  << text(got) << "\n"
                  << replay;
  }
  // Whether the question about rows both changed came when it must.
  bool asked_right(bool collision, bool asked, const Rows &expected, const Rows &found) {
    if (collision == asked)
      return true;
    failed = true;
    ADD_FAILURE() << (collision ? "no question for rows both changed"
                                : "asked although no row was changed by both")
                  << "\n  expected table " << text(expected) << "\n  found " << text(found) << "\n"
                  << replay;
    return false;
  }
  // Whether the console says that rows of another client were kept when
  // `others` changed rows.
  void kept_told(bool others, const std::string &console) {
    const bool kept = console.find("another client changed since the load") != std::string::npos;
    if (kept == others)
      return;
    failed = true;
    ADD_FAILURE() << "the console " << (others ? "does not say" : "says")
                  << " that rows of another client were kept\n"
                  << replay;
  }
};

} // namespace merge_model

#endif
