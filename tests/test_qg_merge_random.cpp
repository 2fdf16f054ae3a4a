// querygrid's save next to a hostile second user, at random: a grid loaded
// under a condition (or none), with and without a primary key, on InnoDB,
// MyISAM and Aria; random edits through the real handlers (cells, NULL, a
// value set back, New, Delete, a row made a copy of another, undo and redo);
// random changes by another connection
// (UPDATE, DELETE, INSERT, identical rows, rows moved into or out of the
// condition); then the save. What the table, the grid and the question must
// be is computed from the rows alone (merge_model.h). Each round has a seed
// of its own; a failing round prints it with B, G, T and the tables expected
// and found. GRIDORA_MERGE_SEED and GRIDORA_MERGE_ROUNDS choose the first
// seed and the number of rounds (scripts/merge-random.sh runs longer).
#include "merge_grid.h"
#include "test_qg_support.h"

#include "save.h"

#include "ui/kept_values.h"
#include "ui/question.h"
#include "ui/undo.h"
#include "ui/unsaved.h"

#include <cstdlib>
#include <random>
#include <sstream>

using namespace gridora_test;
using namespace qg_test;
using namespace merge_model;

namespace {

// The questions asked during a save, answered as the round chose.
struct Answers {
  gint both = SAVE_RESPONSE_CANCEL;
  std::vector<std::string> titles;
};
Answers *answers = nullptr;

gint answer(const char *title, const std::string &, const std::string &) {
  answers->titles.push_back(title);
  if (std::string(title) == "Rows changed by both")
    return answers->both;
  if (std::string(title) == "Unsaved changes")
    return UNSAVED_RESPONSE_DISCARD;
  return GTK_RESPONSE_CANCEL;
}

const char *const kColumns = "products, no, price, flag";
const char *const kTexts[] = {"Pen", "Ink", "", "Pad", "Crème brûlée", "O'Neil"};
const int kPrices[] = {-1, 0, 3, 5, 42};

class GuiMergeRandom : public QgTest {
protected:
  void round(unsigned seed);
  void user_edits();
  std::string other_changes(); // what it ran
  // The user's side, on the real store and on `g`, the model of what the
  // save writes.
  void edit_text(size_t row, const std::string &v);
  void edit_number(size_t row, int column, int v);
  void toggle(size_t row);
  void set_null(size_t row, int column);
  void insert();
  void remove(size_t row);
  void copy_row(size_t row, size_t from);
  int fresh_key();

  std::mt19937 rng;
  bool keyed = false;
  Rows g;                                 // the grid, in its order, as the save writes it
  std::vector<std::optional<Row>> loaded; // each grid row as loaded (none: new)
  std::string log;                        // what the user did in this step
  std::string where;                      // the statement's condition
  const std::string select = std::string("SELECT ") + kColumns + " FROM test";
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  // The undo history as the model has it: the grid before each step that
  // changed it, and the steps taken back.
  struct Grid {
    Rows g;
    std::vector<std::optional<Row>> loaded;
  };
  std::vector<Grid> done, undone;
  Grid now() const { return {g, loaded}; }
  void record(const Grid &before) {
    if (before.g != g) {
      done.push_back(before);
      undone.clear();
    }
  }
  void undo_step(bool back);
};

void GuiMergeRandom::undo_step(bool back) {
  std::vector<Grid> &from = back ? done : undone, &to = back ? undone : done;
  EXPECT_EQ(back ? undo_last() : redo_last(), !from.empty());
  log += back ? " undo" : " redo";
  if (from.empty())
    return;
  to.push_back(now());
  g = from.back().g;
  loaded = from.back().loaded;
  from.pop_back();
}

void GuiMergeRandom::edit_text(size_t row, const std::string &v) {
  const Grid before = now();
  edit_cell(0, std::to_string(row).c_str(), v.c_str());
  if (!(g[row][0] && *g[row][0] == v))
    g[row][0] = v;
  log += " text(" + std::to_string(row) + "," + v + ")";
  record(before);
}

void GuiMergeRandom::edit_number(size_t row, int column, int v) {
  const Grid before = now();
  edit_cell(column, std::to_string(row).c_str(), std::to_string(v).c_str());
  g[row][(size_t)column] = std::to_string(v);
  log += " number(" + std::to_string(row) + "," + std::to_string(column) + "," + std::to_string(v) +
         ")";
  record(before);
}

void GuiMergeRandom::toggle(size_t row) {
  const Grid before = now();
  toggle_cell(3, std::to_string(row).c_str());
  g[row][3] = g[row][3] && *g[row][3] != "0" ? "0" : "1";
  log += " toggle(" + std::to_string(row) + ")";
  record(before);
}

void GuiMergeRandom::set_null(size_t row, int column) {
  const Grid before = now();
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(items_model, &iter, NULL, (gint)row));
  set_cell_null(items_model, &iter, column, "column");
  // A primary key's column takes no NULL: refused.
  if (!(keyed && column == 1))
    g[row][(size_t)column] = Cell();
  log += " null(" + std::to_string(row) + "," + std::to_string(column) + ")";
  record(before);
}

int GuiMergeRandom::fresh_key() {
  std::set<Cell> used = keys_of(g, 1);
  for (;;) {
    int k = pick(13);
    if (!used.count(std::to_string(k)))
      return k;
  }
}

void GuiMergeRandom::insert() {
  const Grid before = now();
  add_item(NULL, NULL);
  g.push_back({"***", "0", "0", "0"});
  loaded.push_back(std::nullopt);
  log += " insert";
  record(before);
  if (keyed)
    edit_number(g.size() - 1, 1, fresh_key());
}

void GuiMergeRandom::remove(size_t row) {
  GtkTreePath *path = gtk_tree_path_new_from_indices((gint)row, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(treeview)), path);
  gtk_tree_path_free(path);
  const Grid before = now();
  remove_item(NULL, NULL);
  g.erase(g.begin() + (long)row);
  loaded.erase(loaded.begin() + (long)row);
  record(before);
  log += " delete(" + std::to_string(row) + ")";
}

// Row `row` made equal to row `from`, cell by cell (with a key: but for it).
void GuiMergeRandom::copy_row(size_t row, size_t from) {
  log += " copy(" + std::to_string(row) + "<-" + std::to_string(from) + ")";
  const Row src = g[from];
  for (int c = 0; c < 4; c++) {
    if (keyed && c == 1)
      continue;
    if (!src[(size_t)c]) {
      set_null(row, c);
    } else if (c == 0) {
      edit_text(row, *src[0]);
    } else if (c == 3) {
      // A box holds 0 or 1 only.
      if ((*src[3] != "0") != (g[row][3] && *g[row][3] != "0"))
        toggle(row);
      if (*src[3] != "0" && *src[3] != "1")
        return;
    } else {
      edit_number(row, c, std::stoi(*src[(size_t)c]));
    }
  }
}

Cell random_cell(std::mt19937 &rng, int column, bool keyed) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  if (pick(6) == 0 && !(keyed && column == 1))
    return Cell();
  switch (column) {
  case 0:
    return std::string(kTexts[pick(6)]);
  case 1:
    return std::to_string(pick(keyed ? 10 : 6));
  case 2:
    return std::to_string(kPrices[pick(5)]);
  default:
    return std::to_string(pick(3));
  }
}

std::string values(const Row &r) {
  return "(" + sql_of(r[0]) + ", " + sql_of(r[1]) + ", " + sql_of(r[2]) + ", " + sql_of(r[3]) + ")";
}

std::string where_row(const Row &r) {
  const char *names[] = {"products", "no", "price", "flag"};
  std::string w;
  for (int c = 0; c < 4; c++)
    w += std::string(c ? " AND " : "") + names[c] + " <=> " + sql_of(r[(size_t)c]);
  return w;
}

void GuiMergeRandom::user_edits() {
  const int edits = 1 + pick(4);
  for (int e = 0; e < edits; e++) {
    const int what = pick(10);
    const size_t row = g.empty() ? 0 : (size_t)pick((int)g.size());
    if (what == 8 || what == 9) {
      undo_step(what == 8);
      continue;
    }
    if (g.empty() && what != 0)
      continue;
    switch (what) {
    case 0:
      insert();
      break;
    case 1:
      remove(row);
      break;
    case 2:
      edit_text(row, kTexts[pick(6)]);
      break;
    case 3: {
      int c = 1 + pick(2);
      if (c == 1 && keyed)
        edit_number(row, 1, fresh_key());
      else
        edit_number(row, c, c == 1 ? pick(6) : kPrices[pick(5)]);
      break;
    }
    case 4:
      toggle(row);
      break;
    case 5:
      set_null(row, pick(4));
      break;
    case 6:
      // A value set back to the one the grid stands for.
      if (loaded[row]) {
        const Row was = *loaded[row];
        edit_number(row, 2, 77);
        if (was[2])
          edit_number(row, 2, std::stoi(*was[2]));
        else
          set_null(row, 2);
      }
      break;
    default:
      insert();
      copy_row(g.size() - 1, row);
      break;
    }
  }
}

std::string GuiMergeRandom::other_changes() {
  const int changes = pick(4);
  std::string other;
  for (int k = 0; k < changes; k++) {
    const Rows now = rows_of(db(), select);
    const Row r = now.empty() ? Row{} : now[(size_t)pick((int)now.size())];
    const int what = now.empty() ? 2 : pick(5);
    std::string s;
    const char *ignore = keyed ? " IGNORE" : "";
    if (what == 0) {
      const int c = pick(4);
      const char *names[] = {"products", "no", "price", "flag"};
      s = std::string("UPDATE") + ignore + " test SET " + names[c] + " = " +
          sql_of(random_cell(rng, c, keyed)) + " WHERE " + where_row(r) + " LIMIT 1";
    } else if (what == 1) {
      s = "DELETE FROM test WHERE " + where_row(r) + " LIMIT 1";
    } else {
      // A new row, or a copy of one (the key apart).
      Row add;
      for (int c = 0; c < 4; c++)
        add.push_back(random_cell(rng, c, keyed));
      if (what == 3 || (what == 4 && !keyed))
        add = r;
      if (what == 3 && keyed)
        add[1] = std::to_string(pick(13));
      s = std::string("INSERT") + ignore + " INTO test VALUES " + values(add);
    }
    db().exec(s);
    other += " " + s + ";";
  }
  return other;
}

void GuiMergeRandom::round(unsigned seed) {
  rng.seed(seed);
  keyed = pick(2) == 0;
  const bool condition = pick(4) != 0;
  where = condition ? " WHERE no <= 3" : "";
  const std::string outside = condition ? " WHERE NOT (no <= 3) OR no IS NULL" : " WHERE FALSE";
  db().exec("DROP TABLE IF EXISTS test");
  // Over MyISAM and Aria the save runs without a transaction: the same
  // rows, but a failed save cannot be undone.
  const char *engines[] = {"InnoDB", "MyISAM", "Aria"};
  const char *engine = engines[pick(4) == 0 ? 1 + pick(2) : 0];
  db().exec(std::string("CREATE TABLE test(products CHAR(50), no INT") +
            (keyed ? " NOT NULL PRIMARY KEY" : "") + ", price INT, flag BOOL) ENGINE=" + engine);
  const int n = 3 + pick(5);
  Rows start;
  for (int i = 0; i < n; i++) {
    Row r;
    for (int c = 0; c < 4; c++)
      r.push_back(random_cell(rng, c, keyed));
    if (!keyed && i > 0 && pick(4) == 0)
      r = start[(size_t)pick(i)];
    start.push_back(r);
    db().exec(std::string(keyed ? "INSERT IGNORE" : "INSERT") + " INTO test VALUES " + values(r));
  }
  ASSERT_EQ(load(select + where), "");
  ASSERT_NE(items_model, nullptr);
  Rows b = rows_of(db(), select + where);
  g = grid_as_written(items_model, {0, 1, 2, 3});
  ASSERT_EQ(sorted(g), sorted(b));
  done.clear();
  undone.clear();
  // Whether the grid holds the rows its statement selects after the last
  // save (a row the user moved out of the condition is written, and the
  // grid then stands for no rows of the table until it is loaded again).
  bool stands = true;
  std::string history;
  const int steps = 1 + pick(3);
  for (int step = 0; step < steps; step++) {
    log.clear();
    loaded.assign(g.begin(), g.end());
    user_edits();
    const std::string other = other_changes();

    const Rows t = rows_of(db(), select + where);
    const Rows o = rows_of(db(), select + outside);
    const Rows before = sorted(rows_of(db(), select));
    const Rows grid_before = sorted(grid_as_written(items_model, {0, 1, 2, 3}));
    const Expected e = expect(b, g, t, keyed ? 1 : -1);

    // The answer to the question, when there is one.
    std::vector<gint> choices = {SAVE_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT,
                                 SAVE_RESPONSE_MINE, SAVE_RESPONSE_RELOAD};
    if (keyed)
      choices.push_back(SAVE_RESPONSE_THEIRS);
    // A known fault: with a primary key, Keep Theirs and Save Mine do not
    // know the key of a row the user changed or removed that another client
    // removed or changed too (the load keeps no keys), unless the user's
    // changed row and one of theirs share it. Such rounds answer only Cancel,
    // closing or Reload, unless GRIDORA_MERGE_KNOWN_FAULTS is set.
    if (keyed && !getenv("GRIDORA_MERGE_KNOWN_FAULTS")) {
      const std::set<Cell> named = [&] {
        std::set<Cell> k, theirs = keys_of(minus(t, b), 1);
        for (const Cell &c : keys_of(minus(g, b), 1))
          if (theirs.count(c))
            k.insert(c);
        return k;
      }();
      for (const Cell &k : keys_of(common(minus(b, g), minus(b, t)), 1))
        if (!named.count(k)) {
          choices = {SAVE_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT, SAVE_RESPONSE_RELOAD};
          break;
        }
    }
    Answers asked;
    asked.both = choices[(size_t)pick((int)choices.size())];
    std::string out;
    {
      answers = &asked;
      question_answerer = answer;
      out = save();
      question_answerer = NULL;
      answers = nullptr;
    }
    const bool asked_both = std::count(asked.titles.begin(), asked.titles.end(),
                                       std::string("Rows changed by both")) > 0;
    const Rows found = sorted(rows_of(db(), select));
    const Rows grid = sorted(grid_as_written(items_model, {0, 1, 2, 3}));

    std::ostringstream replay;
    replay << "seed " << seed << ", " << engine << (keyed ? ", primary key no" : ", no key")
           << (condition ? ", WHERE no <= 3" : ", no condition") << ", step " << step + 1 << history
           << "\n  user:" << log << "\n  other:" << other << "\n  B " << text(sorted(b)) << "\n  G "
           << text(sorted(g)) << "\n  T " << text(sorted(t)) << "\n  outside " << text(sorted(o))
           << "\n  asked " << asked_both << " (answer " << asked.both << ")\n  console: " << out;
    history += "\n  step " + std::to_string(step + 1) + ": user" + log + "; other" + other;
    SaveCheck check{replay.str()};
    if (!stands) {
      // Refused: the grid must be loaded again first.
      check.same("table after a refusal", before, found);
      check.same("grid after a refusal", grid_before, grid);
      if (out.find("load the grid again") == std::string::npos)
        ADD_FAILURE() << "not refused\n" << check.replay;
      return;
    }
    if (!check.asked_right(e.collision, asked_both, plus(o, e.merged), found))
      return;
    Rows written = e.merged;
    if (e.collision) {
      if (asked.both == SAVE_RESPONSE_CANCEL || asked.both == GTK_RESPONSE_DELETE_EVENT) {
        check.same("table after Cancel", before, found);
        check.same("grid after Cancel", grid_before, grid);
        EXPECT_TRUE(has_unsaved_edits()) << check.replay;
        if (check.failed)
          return;
        continue;
      }
      if (asked.both == SAVE_RESPONSE_RELOAD) {
        check.same("table after Reload", before, found);
        check.same("grid after Reload", sorted(t), grid);
        if (check.failed)
          return;
        b = t;
        g = grid_as_written(items_model, {0, 1, 2, 3});
        done.clear();
        undone.clear();
        continue;
      }
      written = asked.both == SAVE_RESPONSE_MINE ? e.mine : e.theirs;
    }
    if (keys_repeat(plus(o, written), 1) && keyed) {
      // Rows of one key: the server refuses the save, nothing is written
      // (what could be undone, on InnoDB).
      if (std::string(engine) == "InnoDB")
        check.same("table after a refused key", before, found);
      if (out.find(std::string(engine) == "InnoDB" ? "Nothing saved" : "Save failed part-way") ==
          std::string::npos)
        ADD_FAILURE() << "no failure told\n" << check.replay;
      return;
    }
    check.same("table", sorted(plus(o, written)), found);
    check.same("grid", sorted(written), grid);
    check.kept_told(e.others, out);
    EXPECT_FALSE(has_unsaved_edits()) << check.replay;
    if (check.failed)
      return;
    // The grid now stands for what the condition selects after the write.
    b = rows_of(db(), select + where);
    g = grid_as_written(items_model, {0, 1, 2, 3});
    stands = b.size() == g.size();
    // A save empties the history.
    done.clear();
    undone.clear();
  }
}

} // namespace

// A fixed first seed and a bounded number of rounds; every failing round
// prints its seed, to be run again alone with GRIDORA_MERGE_SEED=seed
// GRIDORA_MERGE_ROUNDS=1.
TEST_F(GuiMergeRandom, SavesNextToAnotherClientWriteWhatTheMergePromises) {
  const unsigned first = env_number("GRIDORA_MERGE_SEED", 29001);
  const unsigned rounds = env_number("GRIDORA_MERGE_ROUNDS", 100);
  for (unsigned k = 0; k < rounds; k++) {
    round(first + k);
    if (HasFatalFailure())
      return;
  }
}

// A row the last save moved out of the condition is in the grid, but the
// condition no longer selects it: when another client then changes a row,
// the save must not merge (it would write that row a second time) but say
// that the grid must be loaded again, as it does when nobody else wrote.
TEST_F(GuiMergeRandom, ARowTheLastSaveMovedOutOfTheConditionIsNotWrittenAgain) {
  const std::string all = "SELECT products, no, price, flag FROM test ORDER BY no";
  ASSERT_EQ(load("SELECT products, no, price, flag FROM test WHERE no <= 3"), "");
  edit_cell(1, "0", "9");
  EXPECT_TRUE(matches(save(), "(INSERT INTO test[^\n]*\n){3}\n#\t Records saved\n"));
  db().exec("UPDATE test SET price = 222 WHERE no = 2");
  const auto theirs = table_rows(db(), all);
  EXPECT_EQ(save(), "\n#\t Not saved: the grid stands for 3 rows of table test, but the "
                    "statement now selects 2; load the grid again\n");
  EXPECT_EQ(table_rows(db(), all), theirs);
  EXPECT_EQ(table_rows(db(), "SELECT COUNT(*) FROM test WHERE no = 9"),
            (std::vector<TextRow>{{"1"}}));
}

// Known fault, not mended: with a primary key, Keep Theirs and Save Mine
// act on the keys of the rows the user changed or added only, as the load
// keeps no keys of its rows. A row the user changed that another client
// removed comes back with Keep Theirs; a row the user removed that another
// client changed stays with Save Mine. Run with
// --gtest_also_run_disabled_tests (and the random test with
// GRIDORA_MERGE_KNOWN_FAULTS=1) to see it.
TEST_F(GuiMergeRandom, DISABLED_KeepTheirsAndSaveMineActOnRowsTheUserChangedOrRemoved) {
  struct Case {
    const char *name;
    void (*user)();
    const char *other;
    gint answer;
    std::vector<TextRow> expected; // ORDER BY no
  };
  const std::vector<Case> cases = {
      {"I change a row they remove; Keep Theirs",
       [] { edit_cell(2, "0", "42"); },
       "DELETE FROM test WHERE no = 1",
       SAVE_RESPONSE_THEIRS,
       {{"Ink", "2", "3", "0"}, {"Pad", "3", "12", "0"}, {"Crème brûlée", "4", "7", "1"}}},
      {"I remove a row they change; Save Mine",
       [] {
         GtkTreePath *path = gtk_tree_path_new_from_indices(0, -1);
         gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(treeview)), path);
         gtk_tree_path_free(path);
         remove_item(NULL, NULL);
       },
       "UPDATE test SET price = 9 WHERE no = 1",
       SAVE_RESPONSE_MINE,
       {{"Ink", "2", "3", "0"}, {"Pad", "3", "12", "0"}, {"Crème brûlée", "4", "7", "1"}}},
  };
  db().exec("ALTER TABLE test ADD PRIMARY KEY (no)");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    db().exec("DELETE FROM test");
    db().exec(std::string("INSERT INTO test VALUES ") + kSampleRows);
    ASSERT_EQ(load("SELECT products, no, price, flag FROM test WHERE no <= 3"), "");
    c.user();
    db().exec(c.other);
    Answers asked;
    asked.both = c.answer;
    answers = &asked;
    question_answerer = answer;
    save();
    question_answerer = NULL;
    answers = nullptr;
    EXPECT_EQ(asked.titles, (std::vector<std::string>{"Rows changed by both"}));
    EXPECT_EQ(table_rows(db(), "SELECT products, no, price, flag FROM test ORDER BY no"),
              c.expected);
  }
}

// Known fault, not mended: the grid keeps the text the user typed, and the
// table stores it otherwise (CHAR drops trailing spaces); the next save
// then counts the row as changed by the user, so a change another client
// makes to it is asked about, and Save Mine writes the row as the grid has
// it beside theirs.
TEST_F(GuiMergeRandom, DISABLED_AValueTheTableStoresOtherwiseIsNoRowTheUserChanged) {
  ASSERT_EQ(load("SELECT products, no, price, flag FROM test"), "");
  edit_cell(0, "0", "Pen ");
  EXPECT_TRUE(matches(save(), "(INSERT INTO test[^\n]*\n){4}\n#\t Records saved\n"));
  db().exec("UPDATE test SET price = 9 WHERE no = 1");
  const auto theirs = table_rows(db(), "SELECT products, no, price, flag FROM test ORDER BY no");
  Answers asked;
  asked.both = SAVE_RESPONSE_MINE;
  answers = &asked;
  question_answerer = answer;
  save();
  question_answerer = NULL;
  answers = nullptr;
  EXPECT_TRUE(asked.titles.empty());
  EXPECT_EQ(table_rows(db(), "SELECT products, no, price, flag FROM test ORDER BY no"), theirs);
}
