// The reports made here print this file's name: renaming it changes them.
// Saving the grid to table test, on the connection of saves, in few round
// trips (each text one of program-built statements, never a user's):
//  1. the cluster settings, the save's id and locks, the leftover scan and
//     what table test is, in one text, with no ping before it (it is sent
//     once more on a new connection when it finds the connection gone);
//  2. a table just as the program creates it is rewritten in place, in one
//     transaction: the check that it still holds the rows the grid loaded
//     (under locks), the DELETE and the first batch of INSERTs in one text,
//     then the other batches, the digest of what was written, and COMMIT
//     with the locks' release;
//  3. any other table is rebuilt: the drops, the new table, START
//     TRANSACTION and the first batch in one text, then the other batches
//     (the last with COMMIT), then the check, the swap, the drop of the old
//     table and the locks' release in one text.
// The table lock lets one save of table test run at a time, so two saves
// never swap at once. A failure before the COMMIT or the swap leaves table
// test as it was; only when the answer to either is lost is the outcome
// unknown until the server is asked.
#include "productgrid.h"
#include "save_attempt.h"
#include "statements.h"

#include "db/batch.h"
#include "db/sql_text.h"
#include "db/cancel.h"
#include "db/cluster.h"
#include "db/error_report.h"
#include "db/journal.h"
#include "db/row_check.h"
#include "ui/busy.h"
#include "ui/kept_values.h"
#include "ui/outcome.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

// How long a save waits for another save of the same table to end.
const int kTableLockSeconds = 20;

const char kNothingSaved[] = "Nothing saved: table test is as it was";

// Runs the program's `statements` on the connection of saves, as one text
// where they fit, handing each result with rows to `rows` by its index.
void run_text(const std::vector<std::string> &statements,
              const std::function<void(size_t, sql::ResultSet &)> &rows = nullptr) {
  run_statements(save_stmt, statements, [&](size_t k, sql::ResultSet *r) {
    if (r && rows)
      rows(k, *r);
  });
}

std::vector<std::string> row_texts(sql::ResultSet &r, unsigned int n) {
  std::vector<std::string> row;
  for (unsigned int i = 1; i <= n; i++)
    row.push_back(r.getString(i));
  return row;
}

// Sends `first`, the INSERT of every grid row into `table` and `last` in
// batches, each built just before it is sent; `last` begins a batch of its
// own from statement `cut` of it on (when `cut` is within it). A failed
// INSERT is noted in `a.failed_row`; the results of `first` and `last`
// with rows go to `rows` by their index among them.
void send_rows(SaveAttempt &a, const std::string &table, const std::vector<std::string> &first,
               const std::vector<std::string> &last, size_t cut,
               const std::function<void(bool in_first, size_t k, sql::ResultSet &r)> &rows) {
  // A merged save's rows, or the grid's.
  const bool listed = a.theirs != nullptr;
  const size_t n =
      listed ? a.written_rows.size() : (size_t)gtk_tree_model_iter_n_children(a.model, NULL);
  GtkTreeIter iter;
  bool more = listed ? n > 0 : gtk_tree_model_get_iter_first(a.model, &iter);
  // The grid's rows are hashed as their INSERTs are made: the next save
  // compares table test with them.
  if (!listed) {
    a.written_hashes.clear();
    a.written_hashes.reserve(n);
  }
  size_t next = 0;
  BatchRun run;
  run.max_bytes = batch_byte_limit(a.max_packet);
  run.next = [&](std::string &out) {
    size_t i = next++;
    if (i < first.size()) {
      out = first[i];
      return true;
    }
    if (i < first.size() + n && more) {
      RowInserts one = {table, {}};
      if (listed) {
        auto &row = a.written_rows[i - first.size()];
        foreach_func(row.first, NULL, &row.second, &one);
      } else {
        one.hashes = &a.written_hashes;
        foreach_func(a.model, NULL, &iter, &one);
        more = gtk_tree_model_iter_next(a.model, &iter);
      }
      out = std::move(one.statements.back());
      return true;
    }
    size_t k = i - first.size() - n;
    if (k < last.size()) {
      out = last[k];
      return true;
    }
    return false;
  };
  // The program's own statements do not move where the rows' batches are cut.
  run.counted = [&](size_t i) { return i >= first.size() && i < first.size() + n; };
  // Between batches the window tells how many rows are written (busy.h).
  run.before_batch = [&](const StatementBatch &b) {
    size_t written = b.first > first.size() ? b.first - first.size() : 0;
    busy_save_progress((long)std::min(written, n), (long)n);
  };
  if (cut < last.size())
    run.cut_before = first.size() + n + cut;
  run.on_result = [&](size_t i, sql::ResultSet *r) {
    if (!r || !rows)
      return;
    if (i < first.size())
      rows(true, i, *r);
    else if (i >= first.size() + n)
      rows(false, i - first.size() - n, *r);
  };
  size_t done = 0;
  try {
    run_streamed(save_stmt, run, done);
  } catch (sql::SQLException &) {
    if (done >= first.size() && done < first.size() + n)
      a.failed_row = (long)(done - first.size()) + 1;
    throw;
  }
}

// The first round trip: cluster settings, id, locks, leftovers, and what
// table test is. Returns false when the table lock could not be had.
bool begin_save(SaveAttempt &a) {
  bool table_locked = false, save_locked = false;
  run_text({cluster_settings_query(), save_id_statement(), save_locks_query(kTableLockSeconds),
            own_node_leftovers_query(), table_facts_query(SAVE_TABLE),
            "SELECT @@max_allowed_packet"},
           [&](size_t k, sql::ResultSet &r) {
             if (k == 0) {
               a.node = read_cluster_node(&r);
             } else if (k == 2 && r.next()) {
               a.id = r.getUInt64(1);
               save_locked = r.getInt(2) == 1;
               table_locked = r.getInt(3) == 1;
             } else if (k == 3) {
               while (r.next())
                 a.leftovers.push_back(r.getString(1));
             } else if (k == 4) {
               while (r.next())
                 add_table_fact(a.facts, row_texts(r, 8));
             } else if (k == 5 && r.next()) {
               a.max_packet = static_cast<unsigned long>(r.getUInt64(1));
             }
           });
  a.new_table = save_new_table(a.id);
  a.old_table = save_old_table(a.id);
  a.locked = save_locked || table_locked;
  if (!table_locked)
    return false;
  return true;
}

void release_locks(SaveAttempt &a, const std::vector<std::string> &before = {}) {
  std::vector<std::string> text = before;
  if (a.locked)
    text.push_back(release_save_locks_statement(a.id));
  if (!text.empty())
    run_text(text);
  a.locked = false;
}

// Whether `e` is the check's signal that table test changed.
bool changed_table(const sql::SQLException &e) {
  return e.getErrorCode() == 1644 &&
         std::string(e.what()).compare(0, sizeof CHANGED_TABLE_MESSAGE - 1,
                                       CHANGED_TABLE_MESSAGE) == 0;
}

std::vector<std::string> drops(const SaveAttempt &a, bool own) {
  std::vector<std::string> tables = a.leftovers;
  if (own) {
    tables.insert(tables.begin(), a.old_table);
    tables.insert(tables.begin(), a.new_table);
  }
  if (tables.empty())
    return {};
  return {drop_table_statement(tables)};
}

RowDigest digest_of(sql::ResultSet &r) {
  RowDigest d;
  if (r.next()) {
    d.count = r.getUInt64(1);
    d.sum = std::strtoull(std::string(r.getString(2)).c_str(), NULL, 10);
  }
  return d;
}

SaveOutcome ending(SaveEnd end, const ActionOutcome &told) {
  SaveOutcome o;
  o.end = end;
  o.told = told;
  return o;
}

SaveOutcome refused(const std::string &line) {
  return ending(SAVE_REFUSED, outcome_refused(line));
}

SaveOutcome conflict(const std::string &how) {
  return ending(SAVE_ASK_CONFLICT, outcome_refused("Not saved: " + how));
}

std::string kept_rows_text(long n) {
  return std::to_string(n) + (n == 1 ? " row" : " rows") +
         " another client changed since the load " + (n == 1 ? "is" : "are") + " kept and shown";
}

SaveOutcome saved(const SaveAttempt &a) {
  return ending(
      SAVE_DONE,
      outcome_done("Records saved", row_count_text(gtk_tree_model_iter_n_children(a.model, NULL)) +
                                        " saved to " SAVE_TABLE));
}

// The hash (row_hash) of the row that an INSERT of `row` writes (with
// `as_read` as foreach_func gives write_insert), as the server reads it
// back: the same fields, in the order of the data statement (id, product,
// price, flag), as the load hashes them.
unsigned long long written_row_hash(const SavedRow &row, const char *const *as_read) {
  static const int columns[] = {COLUMN_ITEM_NUMBER, COLUMN_ITEM_PRODUCT, COLUMN_ITEM_PRICE,
                                COLUMN_ITEM_FIXED};
  const size_t n = program->has_flag ? 4 : 3;
  // Numbers as text, and values as read decoded, live here while hashed.
  std::string values[4];
  HashField fields[4];
  for (size_t k = 0; k < n; k++) {
    const int c = columns[k];
    const char *read = as_read ? as_read[c] : NULL;
    if (read && std::strcmp(read, "NULL") == 0)
      continue;
    if (read)
      values[k] = raw_of_original(read);
    else if (c == COLUMN_ITEM_PRODUCT)
      fields[k] = {row.product ? row.product : "", row.product ? std::strlen(row.product) : 0};
    else
      values[k] = std::to_string(c == COLUMN_ITEM_NUMBER  ? row.number
                                 : c == COLUMN_ITEM_PRICE ? row.price
                                                          : (row.fixed ? 1 : 0));
    if (!fields[k].data)
      fields[k] = {values[k].data(), values[k].size()};
  }
  return row_hash(fields, n);
}

// Grid row `iter` as its INSERT writes it: cells nobody edited go back as
// they were read. Holds the row's texts until it goes.
struct GridRowRead {
  SavedRow row;
  const char *as_read[NUM_ITEM_COLUMNS];
  gchar *product = NULL;
  gchar **kept = NULL;

  GridRowRead(GtkTreeModel *model, GtkTreeIter *iter) {
    guint nulls = 0;
    gtk_tree_model_get(model, iter, COLUMN_ITEM_FIXED, &row.fixed, COLUMN_ITEM_NUMBER, &row.number,
                       COLUMN_ITEM_PRODUCT, &product, COLUMN_ITEM_PRICE, &row.price,
                       COLUMN_ITEM_NULLS, &nulls, COLUMN_ITEM_KEPT, &kept, -1);
    row.product = product;
    for (int i = 0; i < NUM_ITEM_COLUMNS; i++)
      as_read[i] = value_as_read(nulls, kept, i);
  }
  ~GridRowRead() {
    g_free(product);
    g_strfreev(kept);
  }
  GridRowRead(const GridRowRead &) = delete;
  GridRowRead &operator=(const GridRowRead &) = delete;
};

// The hash of the row that the INSERT of grid row `iter` writes.
unsigned long long grid_row_hash(GtkTreeModel *model, GtkTreeIter *iter) {
  GridRowRead r(model, iter);
  return written_row_hash(r.row, r.as_read);
}

std::vector<unsigned long long> grid_hashes(GtkTreeModel *model) {
  std::vector<unsigned long long> hashes;
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter))
    hashes.push_back(grid_row_hash(model, &iter));
  return hashes;
}

// A grid row as the question about it names it.
std::string grid_row_text(GtkTreeModel *model, GtkTreeIter *iter) {
  gint number = 0, price = 0;
  gchar *product = NULL;
  guint nulls = 0;
  gtk_tree_model_get(model, iter, COLUMN_ITEM_NUMBER, &number, COLUMN_ITEM_PRODUCT, &product,
                     COLUMN_ITEM_PRICE, &price, COLUMN_ITEM_NULLS, &nulls, -1);
  auto shown = [&](int column, const std::string &value) {
    return (nulls & (1u << column)) ? std::string("NULL") : value;
  };
  std::string text = shown(COLUMN_ITEM_NUMBER, std::to_string(number)) + ", " +
                     shown(COLUMN_ITEM_PRODUCT, product ? product : "") + ", " +
                     shown(COLUMN_ITEM_PRICE, std::to_string(price));
  g_free(product);
  return text;
}

// The hashes of the rows of table test, 16 hex digits each, in the order
// the server reads them, under lock.
std::string row_hashes_query(const std::vector<std::string> &columns) {
  return "SELECT " + row_hash_hex_sql(columns) + " FROM " SAVE_TABLE " FOR UPDATE";
}

// Reads the result of row_hashes_query into `hashes`.
void read_row_hashes(sql::ResultSet &r, std::vector<unsigned long long> &hashes) {
  hashes.clear();
  hashes.reserve(r.rowsCount());
  while (r.next())
    hashes.push_back(hash_of_hex(r.getString(1)));
}

// The rows of table test that the read of `t`, the hash of each of its rows
// in the order read, had at the places `at` (from 0, ascending), appended
// to `store` with their hashes in `hashes`. They are read again in the same
// order, in the same transaction that holds them, counted by a variable of
// the connection, so that the server hashes only those rows; a row whose
// hash is not the one read at its place (the table read in another order)
// makes them all read by their hashes instead.
void read_rows_at(const std::vector<std::string> &columns, const std::vector<unsigned long long> &t,
                  const std::vector<size_t> &at, GtkListStore *store,
                  std::vector<unsigned long long> &hashes) {
  if (at.empty())
    return;
  const std::string hash = row_hash_hex_sql(columns);
  const std::string fields =
      std::string(program->has_flag ? "id, product, price, flag" : "id, product, price") + ", ";
  const unsigned int hash_at = program->has_flag ? 5 : 4;
  std::string places;
  for (size_t k : at)
    places += (places.empty() ? "" : ", ") + std::to_string(k + 1);
  std::vector<Item> items;
  bool in_order = merge_reads_by_place;
  // The IN goes inside IF: a long list of values at the top of WHERE is
  // made a join by the server, which would count once, not row by row.
  const std::string by_place =
      "SELECT " + fields + hash +
      " FROM " SAVE_TABLE " WHERE IF((@gridora_row := @gridora_row + 1) IN (" + places + "), 1, 0)";
  if (in_order)
    run_text({"SET @gridora_row = 0", by_place}, [&](size_t, sql::ResultSet &r) {
      while (r.next()) {
        if (items.size() >= at.size() || hash_of_hex(r.getString(hash_at)) != t[at[items.size()]]) {
          in_order = false;
          break;
        }
        items.push_back(read_loaded_item(&r));
      }
    });
  if (!in_order || items.size() != at.size()) {
    for (Item &item : items)
      release_item(item);
    items.clear();
    std::map<unsigned long long, long> left;
    for (size_t k : at)
      left[t[k]]++;
    std::string list;
    for (const auto &e : left)
      list += (list.empty() ? "'" : ", '") + hex_of_hash(e.first) + "'";
    run_text(
        {"SELECT " + fields + hash + " FROM " SAVE_TABLE " WHERE " + hash + " IN (" + list + ")"},
        [&](size_t, sql::ResultSet &r) {
          while (r.next()) {
            unsigned long long h = hash_of_hex(r.getString(hash_at));
            auto l = left.find(h);
            if (l == left.end() || l->second <= 0)
              continue;
            l->second--;
            items.push_back(read_loaded_item(&r));
            hashes.push_back(h);
          }
        });
  } else {
    for (size_t k : at)
      hashes.push_back(t[k]);
  }
  for (Item &item : items) {
    append_item_row(store, item);
    release_item(item);
  }
}

// Table test no longer has the digest of the rows as loaded (B): reads the
// hash of each of its rows (T) under lock (inside the rewrite's
// transaction), and then only the rows of T - B, and lists in `a` the rows
// T - R + A to write, R the rows as loaded that the grid no longer has and
// A the grid's rows that were not loaded (all as multisets, by hash); `now`
// gets T's digest. When a row the user changed or removed was changed or
// removed by another client too, or both added the same row, nothing is
// listed and the question comes back (the caller gives up its locks).
std::optional<SaveOutcome> merge_plan(SaveAttempt &a, const std::vector<std::string> &columns,
                                      RowDigest &now) {
  std::vector<unsigned long long> t;
  run_text({row_hashes_query(columns)}, [&](size_t, sql::ResultSet &r) { read_row_hashes(r, t); });
  const std::vector<unsigned long long> grid = grid_hashes(a.model);
  const MergePlan plan = plan_merge(*a.loaded_hashes, t, grid);
  // The rows both changed: removed by both (R and B - T), or added by both
  // (A and T - B).
  SaveOutcome both = ending(SAVE_ASK_BOTH, outcome_refused(""));
  both.both_count = plan.both_removed;
  for (size_t k : plan.both_added) {
    if (both.both.size() >= 5)
      break;
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_nth_child(a.model, &iter, NULL, (gint)k))
      continue;
    const std::string text = grid_row_text(a.model, &iter);
    if (std::find(both.both.begin(), both.both.end(), text) == both.both.end()) {
      both.both.push_back(text);
      both.both_count++;
    }
  }
  now = plan.table;
  if (both.both_count > 0 && !a.collisions_accepted) {
    both.told =
        outcome_refused("Not saved: " + std::to_string(both.both_count) +
                        (both.both_count == 1 ? " row you changed was" : " rows you changed were") +
                        " changed by another client too; table test is as the other left it");
    return both;
  }
  // The rows to write: the grid's in its order, but as many of each row as
  // loaded as another client removed, then the rows other clients added.
  a.written_rows.clear();
  a.written_hashes.clear();
  a.dropped.clear();
  GtkTreeIter iter;
  size_t k = 0, d = 0;
  for (gboolean more = gtk_tree_model_get_iter_first(a.model, &iter); more;
       more = gtk_tree_model_iter_next(a.model, &iter), k++) {
    if (d < plan.dropped.size() && plan.dropped[d] == k) {
      d++;
      a.dropped.push_back((guint)k);
      continue;
    }
    a.written_rows.emplace_back(a.model, iter);
    a.written_hashes.push_back(grid[k]);
  }
  std::shared_ptr<GtkListStore> theirs(new_items_list_store(), g_object_unref);
  read_rows_at(columns, t, plan.theirs, theirs.get(), a.written_hashes);
  GtkTreeIter row;
  for (gboolean more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(theirs.get()), &row); more;
       more = gtk_tree_model_iter_next(GTK_TREE_MODEL(theirs.get()), &row))
    a.written_rows.emplace_back(GTK_TREE_MODEL(theirs.get()), row);
  a.theirs = theirs;
  a.others_kept = std::max(plan.others_removed, plan.others_added);
  return std::nullopt;
}

SaveOutcome merged_saved(const SaveAttempt &a) {
  const std::string line = "Records saved; " + kept_rows_text(a.others_kept);
  return ending(SAVE_DONE, outcome_done(line, line));
}

// The rewrite in place merged with what other clients changed (merge_plan),
// in the transaction that holds table test's rows.
SaveOutcome merge_rows(SaveAttempt &a, const std::vector<std::string> &columns) {
  RowDigest now;
  if (std::optional<SaveOutcome> ask = merge_plan(a, columns, now)) {
    release_locks(a, {"ROLLBACK"});
    return *ask;
  }
  if (merge_read_hook)
    merge_read_hook();
  send_rows(a, SAVE_TABLE, {"DELETE FROM " SAVE_TABLE}, {digest_query(columns)}, 1,
            [&](bool in_first, size_t, sql::ResultSet &r) {
              if (!in_first)
                a.written = digest_of(r);
            });
  a.commit_sent = true;
  CancelStageScope too_late(CANCEL_TOO_LATE);
  run_text({"COMMIT", release_save_locks_statement(a.id)});
  a.locked = false;
  return merged_saved(a);
}

// Rewrites the rows of table test in place.
SaveOutcome rewrite_rows(SaveAttempt &a) {
  const std::vector<std::string> columns = digest_columns(*program, a.facts);
  std::vector<std::string> first = drops(a, false);
  first.push_back("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
  first.push_back("START TRANSACTION");
  if (a.check)
    first.push_back(check_rows_statement(columns, a.loaded.count, a.loaded.sum));
  first.push_back("DELETE FROM " SAVE_TABLE);
  // The digest of what was written goes before the COMMIT, which is sent
  // in a text of its own: when its answer is lost, the digest tells
  // whether the server committed.
  try {
    send_rows(a, SAVE_TABLE, first, {digest_query(columns)}, 1,
              [&](bool in_first, size_t, sql::ResultSet &r) {
                if (!in_first)
                  a.written = digest_of(r);
              });
  } catch (sql::SQLException &e) {
    if (!changed_table(e))
      throw;
    // The transaction goes on: its locks are held, nothing is written yet.
    if (a.loaded_hashes && a.loaded_hashes->size() == a.loaded.count)
      return merge_rows(a, columns);
    release_locks(a, {"ROLLBACK"});
    return conflict(e.what());
  }
  a.commit_sent = true;
  CancelStageScope too_late(CANCEL_TOO_LATE);
  run_text({"COMMIT", release_save_locks_statement(a.id)});
  a.locked = false;
  return saved(a);
}

// Fills a new table with the rows to write: the grid's, or those a merge
// listed. A refusal when the cluster would not replicate it.
std::optional<SaveOutcome> fill_new_table(SaveAttempt &a) {
  std::vector<std::string> first = drops(a, true);
  a.leftovers.clear();
  first.push_back(creating_statement(*program, a.new_table, kept_product_charset(a.facts)));
  size_t engine_at = first.size();
  if (a.node.on)
    first.push_back(table_engine_query(a.new_table));
  first.push_back("START TRANSACTION");
  std::string engine;
  // The new table's rows as the server reads them are what the next save
  // compares table test with.
  send_rows(a, a.new_table, first,
            {digest_query(digest_columns(*program, a.facts), a.new_table), "COMMIT"}, 2,
            [&](bool in_first, size_t k, sql::ResultSet &r) {
              if (in_first && k == engine_at && r.next())
                engine = r.getString(1);
              if (!in_first && k == 0)
                a.written = digest_of(r);
            });
  if (a.node.on) {
    // The new table gets the server's default engine.
    std::string problem = unreplicated_problem(SAVE_TABLE, engine, a.node.mode);
    if (!problem.empty()) {
      release_locks(a, {drop_table_statement({a.new_table})});
      return ending(SAVE_REFUSED, outcome_refused("Not saved: " + problem));
    }
  }
  return std::nullopt;
}

// The digest of rows of the hashes `hashes`.
RowDigest digest_of_hashes(const std::vector<unsigned long long> &hashes) {
  RowDigest d;
  for (unsigned long long h : hashes) {
    d.count++;
    d.sum += h;
  }
  return d;
}

// Off a cluster, makes the new table, which holds the rows of `in_new` (by
// hash), hold those a merge listed instead: the rows of each hash it holds
// more of go, those the merge wants more of come (and those of the first
// kind that stay come back), not every row again. On a cluster node the
// other nodes would apply that DELETE row by row, each with a scan of the
// whole table: the new table is filled anew there. False when the new
// table then does not hold the rows listed (their digest): a column of
// another type than table test's stored a value otherwise than it was
// read, so that a hash did not find its row.
bool adjust_new_table(SaveAttempt &a, const std::vector<unsigned long long> &in_new) {
  using Counts = std::map<unsigned long long, long>;
  auto counted = [](const std::vector<unsigned long long> &hashes) {
    Counts n;
    for (unsigned long long h : hashes)
      n[h]++;
    return n;
  };
  auto count_of = [](const Counts &n, unsigned long long h) {
    auto it = n.find(h);
    return it == n.end() ? 0L : it->second;
  };
  const Counts have = counted(in_new), want = counted(a.written_hashes);
  std::string cleared;
  Counts need;
  for (const auto &e : have)
    if (count_of(want, e.first) < e.second) {
      cleared += (cleared.empty() ? "'" : ", '") + hex_of_hash(e.first) + "'";
      need[e.first] = count_of(want, e.first);
    }
  for (const auto &e : want)
    if (need.find(e.first) == need.end() && e.second > count_of(have, e.first))
      need[e.first] = e.second - count_of(have, e.first);
  std::vector<std::pair<GtkTreeModel *, GtkTreeIter>> rows;
  for (size_t i = 0; i < a.written_rows.size(); i++) {
    auto n = need.find(a.written_hashes[i]);
    if (n != need.end() && n->second > 0) {
      n->second--;
      rows.push_back(a.written_rows[i]);
    }
  }
  const std::vector<std::string> columns = digest_columns(*program, a.facts);
  std::vector<std::string> first = {"START TRANSACTION"};
  if (!cleared.empty())
    first.push_back("DELETE FROM " + a.new_table + " WHERE " + row_hash_hex_sql(columns) + " IN (" +
                    cleared + ")");
  std::swap(a.written_rows, rows);
  try {
    send_rows(a, a.new_table, first, {digest_query(columns, a.new_table), "COMMIT"}, 2,
              [&](bool in_first, size_t k, sql::ResultSet &r) {
                if (!in_first && k == 0)
                  a.written = digest_of(r);
              });
  } catch (...) {
    std::swap(a.written_rows, rows);
    throw;
  }
  std::swap(a.written_rows, rows);
  return a.written == digest_of_hashes(a.written_hashes);
}

// Sends the swap, with the check that table test has the digest
// `expected` first when `checked`, in a text of its own, so that a lost
// answer leaves no doubt whether it was sent. When it fails, `done` is the
// index of the statement that failed (0: the check).
void send_swap(SaveAttempt &a, bool checked, const RowDigest &expected, size_t &done) {
  std::vector<std::string> swap;
  if (checked)
    swap.push_back(
        check_rows_statement(digest_columns(*program, a.facts), expected.count, expected.sum));
  swap.push_back(swap_statement(a.facts.exists, a.new_table, a.old_table));
  swap.push_back(drop_table_statement({a.old_table}));
  swap.push_back(release_save_locks_statement(a.id));
  // With a journal, the text also gives the identity of the swap's commit.
  const size_t identity_at = swap.size();
  if (a.node.on && journal_on())
    swap.push_back(JOURNAL_COMMIT_QUERY);
  BatchRun run;
  size_t next = 0;
  run.next = [&](std::string &out) {
    if (next >= swap.size())
      return false;
    out = swap[next++];
    return true;
  };
  run.on_result = [identity_at](size_t k, sql::ResultSet *r) {
    if (k == identity_at && r && r->next())
      journal_commit_read(r->getString(1));
  };
  a.swap_sent = true;
  CancelStageScope too_late(CANCEL_TOO_LATE);
  run_streamed(save_stmt, run, done);
}

// Builds a new table, fills it and swaps it with table test. When the
// swap's check finds table test changed since the load, the new table is
// made to hold the rows merge_plan lists instead, and swapped when table test
// still holds what the merge read. Nothing holds the rows of table test
// meanwhile (a rebuild runs outside a transaction), so a change that comes
// before the swap is merged again, at most kMergeRetries times; so is a
// check that a cluster node rolled back (1213) to apply a commit through
// another node (merge_again).
SaveOutcome rebuild_table(SaveAttempt &a) {
  const bool checked = a.check && a.facts.exists;
  const bool mergeable = a.loaded_hashes && a.loaded_hashes->size() == a.loaded.count;
  RowDigest expected = a.loaded;
  int merges_again = 0;
  // The hashes of the new table's rows once it is filled.
  std::vector<unsigned long long> in_new;
  for (;;) {
    if (in_new.empty() || a.node.on || !adjust_new_table(a, in_new)) {
      if (std::optional<SaveOutcome> refusal = fill_new_table(a))
        return *refusal;
    }
    // Changed in the next round only while it holds the rows as hashed.
    in_new.clear();
    if (a.written == digest_of_hashes(a.written_hashes))
      in_new = a.written_hashes;
    size_t done = 0;
    try {
      send_swap(a, checked, expected, done);
      break;
    } catch (sql::SQLException &e) {
      // The check refused: the swap after it did not run.
      if (!checked || done != 0 || !(changed_table(e) || e.getErrorCode() == 1213))
        throw;
      a.swap_sent = false;
      const bool merged = a.theirs != nullptr;
      if (!changed_table(e) && !merge_again(save_session, e.getErrorCode(), merges_again))
        throw;
      if (!mergeable) {
        if (!changed_table(e))
          throw;
        release_locks(a, {drop_table_statement({a.new_table})});
        return conflict(e.what());
      }
      if (merged && merges_again >= kMergeRetries) {
        release_locks(a, {drop_table_statement({a.new_table})});
        return refused("Nothing saved: table test changed again each time the save merged "
                       "what other clients changed (" +
                       std::to_string(kMergeRetries + 1) + " times); it is as they left it");
      }
      if (merged)
        merges_again++;
    }
    if (std::optional<SaveOutcome> ask =
            merge_plan(a, digest_columns(*program, a.facts), expected)) {
      release_locks(a, {drop_table_statement({a.new_table})});
      return *ask;
    }
    if (merge_read_hook)
      merge_read_hook();
  }
  a.locked = false;
  if (a.theirs)
    return merged_saved(a);
  return saved(a);
}

// Removes what a failed save left; a second failure (a lost connection)
// is not reported again: the connection is opened again for the check
// that follows, which removes the rest.
void discard_save(SaveAttempt &a) {
  if (save_session.lost)
    return;
  try {
    std::vector<std::string> text = {"ROLLBACK"};
    if (!a.in_place && !a.new_table.empty() && a.id != 0)
      text.push_back(drop_table_statement({a.new_table}));
    release_locks(a, text);
  } catch (sql::SQLException &e) {
    note_session_error(save_session, e);
  }
}

// Whether the connection of `s` is there and answers a round trip.
bool connection_answers(Session &s) {
  if (s.lost || !*s.con)
    return false;
  try {
    return (*s.con)->isValid();
  } catch (sql::SQLException &) {
    return false;
  }
}

bool table_exists(const std::string &table) {
  std::unique_ptr<sql::ResultSet> result(stmt->executeQuery(table_exists_query(table)));
  return result->next() && result->getInt(1) > 0;
}

// After a lost connection, on the program's connection: removes the tables
// the rebuild used. Returns whether the new table had been swapped in;
// throws when the server cannot tell.
bool swapped_and_cleaned(const SaveAttempt &a) {
  // The lost session's lock keeps another save from taking its tables for
  // leftovers meanwhile.
  stmt->execute(take_save_lock_statement(a.id, 5));
  bool swapped = !table_exists(a.new_table);
  stmt->execute(drop_table_statement({a.new_table, a.old_table}));
  stmt->execute(release_save_lock_statement(a.id));
  return swapped;
}

// After a lost answer to the rewrite's COMMIT: whether table test holds
// the rows written (the digest the server gave before the COMMIT).
std::string committed_rewrite_line(const SaveAttempt &a) {
  std::unique_ptr<sql::ResultSet> r(
      stmt->executeQuery(digest_query(digest_columns(*program, a.facts))));
  RowDigest now = digest_of(*r);
  if (now == a.written)
    return "Save not confirmed: the answer was lost, but table test holds the saved rows";
  if (now == a.loaded)
    return "Save not confirmed: the answer was lost, and table test is as it was";
  return "Save not confirmed: load the grid again to see what table test holds";
}

// What table test holds after a failed save (see after_failed_save). A
// report made on the way takes the place of `report`.
std::string what_table_test_holds(SaveAttempt &a, bool lost, ErrorReport &report) {
  discard_save(a);
  // The clean-up may have found a connection gone too.
  lost = lost || session.lost || save_session.lost;
  const bool sent = a.swap_sent || a.commit_sent;
  // Table test changes only by the swap or the COMMIT, in one step: a
  // failure before it, or one the server reported, leaves it as it was.
  if (!lost)
    return kNothingSaved;
  // A connection broke. The server may have swapped the tables or committed
  // before the answer was lost: ask it over the program's connection
  // (opened again when it broke too), and remove what the save left.
  if (!connection_answers(session) && !reopen_session(session, &report))
    return sent ? "Save not confirmed: the server cannot be reached to see what table test holds"
                : kNothingSaved;
  try {
    if (a.in_place)
      return a.commit_sent ? committed_rewrite_line(a) : kNothingSaved;
    if (a.id == 0)
      return kNothingSaved;
    bool swapped = swapped_and_cleaned(a);
    if (!a.swap_sent)
      return kNothingSaved;
    return swapped ? "Save not confirmed: the answer was lost, but table test holds the saved rows"
                   : "Save not confirmed: the answer was lost, and table test is as it was";
  } catch (sql::SQLException &e) {
    note_session_error(session, e);
    report = REPORT_SQL_EXCEPTION(NL, e);
    return sent ? "Save not confirmed: load the grid again to see what table test holds"
                : kNothingSaved;
  }
}

// `losses` with what comparing the definition of table test with that of
// the table the rebuild creates finds besides: that table is created under
// the new table's name, described and dropped again, in one text.
std::vector<std::string> with_definition_losses(const SaveAttempt &a,
                                                const std::vector<std::string> &losses) {
  std::string was, will;
  ColumnCollations was_collations, will_collations;
  run_text({drop_table_statement({a.new_table}),
            creating_statement(*program, a.new_table, kept_product_charset(a.facts)),
            "SHOW CREATE TABLE " SAVE_TABLE, "SHOW CREATE TABLE " + a.new_table,
            column_collations_query(SAVE_TABLE, a.new_table), drop_table_statement({a.new_table})},
           [&](size_t k, sql::ResultSet &r) {
             if (k == 2 && r.next())
               was = r.getString(2);
             else if (k == 3 && r.next())
               will = r.getString(2);
             else if (k == 4)
               while (r.next())
                 (std::string(r.getString(1)) == SAVE_TABLE ? was_collations : will_collations)
                     .emplace_back(r.getString(2), r.getString(3));
           });
  return merged_losses(losses, definition_losses(was, will, was_collations, will_collations));
}

// Why a grid row cannot be sent at all, its INSERT into `table` longer than
// the server takes in one packet (batch.h), or "". Checked before anything
// is written.
std::string too_long_row(const SaveAttempt &a, const std::string &table) {
  GtkTreeIter iter;
  long row = 0;
  for (gboolean ok = gtk_tree_model_get_iter_first(a.model, &iter); ok;
       ok = gtk_tree_model_iter_next(a.model, &iter)) {
    RowInserts one = {table, {}};
    foreach_func(a.model, NULL, &iter, &one);
    std::string problem = too_long_row_problem(++row, one.statements.back().size(), a.max_packet);
    if (!problem.empty())
      return problem;
  }
  return "";
}

} // namespace

std::function<void()> merge_read_hook;
bool merge_reads_by_place = true;

SaveOutcome write_table(SaveAttempt &a) {
  // The first text only reads and takes locks that a lost connection gives
  // up, so no ping goes before it: when it finds the connection of saves
  // gone, it is sent once more on a new one.
  const SaveAttempt fresh = a;
  bool table_locked = false;
  if (!first_statements(save_session, [&] {
        a = fresh;
        table_locked = begin_save(a);
      }))
    return ending(SAVE_REFUSED, outcome_connection_lost());
  if (!table_locked) {
    release_locks(a);
    return refused("Not saved: another save of table test did not end within " +
                   std::to_string(kTableLockSeconds) + " seconds; table test is as it was");
  }
  std::string problem = unsavable_table_problem(a.facts);
  if (!problem.empty()) {
    release_locks(a);
    return refused("Not saved: " + problem);
  }
  // A table without the columns the load read is not the table loaded.
  const std::string missing = missing_program_column(*program, a.facts);
  if (a.check && (!a.facts.exists || !missing.empty())) {
    release_locks(a);
    return conflict(CHANGED_TABLE_MESSAGE ": " + (a.facts.exists
                                                      ? "it has no column " + missing + " now"
                                                      : std::string("it no longer exists")));
  }
  // On a cluster node the table is rebuilt: the other nodes would apply a
  // DELETE of a table without a primary key row by row, each with a scan
  // of the whole table.
  a.in_place = !a.node.on && rewrite_in_place(*program, a.facts);
  if (!a.in_place) {
    SaveOutcome o;
    o.losses = rebuild_losses(*program, a.facts);
    if (a.facts.exists)
      o.losses = with_definition_losses(a, o.losses);
    if (!o.losses.empty() && losses_text(o.losses) != a.losses_accepted) {
      release_locks(a);
      o.end = SAVE_ASK_LOSSES;
      return o;
    }
  }
  problem = too_long_row(a, a.in_place ? std::string(SAVE_TABLE) : a.new_table);
  if (!problem.empty()) {
    release_locks(a);
    return refused("Not saved: " + problem);
  }
  return a.in_place ? rewrite_rows(a) : rebuild_table(a);
}

gboolean foreach_func(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *iter, gpointer data) {
  RowInserts *inserts = static_cast<RowInserts *>(data);
  GridRowRead r(model, iter);
  sql_str.str("");
  sql_str.clear();
  write_insert(sql_str, *program, inserts->table, r.row, r.as_read);
  if (inserts->hashes)
    inserts->hashes->push_back(written_row_hash(r.row, r.as_read));
  inserts->statements.push_back(sql_str.str());
  return FALSE;
}

std::string losses_text(const std::vector<std::string> &losses) {
  std::string text;
  for (const std::string &l : losses)
    text += l + "\n";
  return text;
}

SaveOutcome after_cancelled_save(SaveAttempt &a) {
  // The ROLLBACK of many rows takes the server a while: the window does
  // not wait for it.
  const SaveAttempt begun = a;
  undo_in_background(save_session, [begun] {
    SaveAttempt undone = begun;
    discard_save(undone);
  });
  return refused(save_cancelled_text(SAVE_TABLE));
}

SaveOutcome after_failed_save(SaveAttempt &a, ErrorReport report) {
  std::string line;
  if (!report.lost && report.code == 4165) {
    discard_save(a);
    line = std::string(kNothingSaved) + ": " + refused_table_reason(SAVE_TABLE, a.node.mode);
  } else {
    line = what_table_test_holds(a, report.lost, report);
  }
  const std::string consequence = line == kNothingSaved ? "nothing was done" : "";
  // A node outside its cluster's primary component answers with a lock
  // wait, a deadlock or "not ready": that, and not the error, is told.
  if (node_left_cluster(save_session, report.code))
    line = left_cluster_text(save_session.identity.url) + "; " + line;
  return ending(SAVE_FAILED, outcome_after_report_saying(report, line, consequence));
}
