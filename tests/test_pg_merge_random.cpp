// productgrid-lite's save next to a hostile second user, at random, on a
// table rewritten in place (InnoDB, as the program creates it) and on
// tables the save rebuilds (MyISAM, Aria): random edits through the real
// handlers (cells, NULL, a value set back, New, Delete, a row made a copy of
// another), random changes by another connection (UPDATE, DELETE, INSERT,
// identical rows), then the save. What the table, the grid, `articles` and
// the question must be is computed from the rows alone (merge_model.h).
// GRIDORA_MERGE_SEED and GRIDORA_MERGE_ROUNDS choose the first seed and the
// number of rounds (scripts/merge-random.sh runs longer).
#include "merge_grid.h"
#include "productgrid.h"
#include "save_attempt.h"
#include "test_pg_support.h"

#include "ui/null_cells.h"
#include "ui/unsaved.h"

#include <random>
#include <sstream>

using namespace gridora_test;
using namespace pg_test;
using namespace merge_model;

namespace {

const char *const kProducts[] = {"Pen", "Ink", "", "Pad", "Crème brûlée", "O'Neil"};
const int kPrices[] = {-1, 0, 3, 5, 42};
// The store column of each table column: id, product, price, flag.
const gint kStoreColumn[] = {COLUMN_ITEM_NUMBER, COLUMN_ITEM_PRODUCT, COLUMN_ITEM_PRICE,
                             COLUMN_ITEM_FIXED};

const std::vector<gint> kStoreColumns(std::begin(kStoreColumn), std::end(kStoreColumn));
const char *const kSelect = "SELECT id, product, price, flag FROM test";

const char *const kKinds[] = {"", " ENGINE=MyISAM", " ENGINE=Aria"};

Row item_row(gint number, const gchar *product, gint price, gboolean fixed, guint nulls) {
  auto cell = [&](gint column, const std::string &v) {
    return (nulls & (1u << column)) ? Cell() : Cell(v);
  };
  return {cell(COLUMN_ITEM_NUMBER, std::to_string(number)),
          cell(COLUMN_ITEM_PRODUCT, product ? product : ""),
          cell(COLUMN_ITEM_PRICE, std::to_string(price)),
          cell(COLUMN_ITEM_FIXED, fixed ? "1" : "0")};
}

Rows articles_shown() {
  Rows rows;
  for (guint i = 0; articles && i < articles->len; i++) {
    const Item &it = g_array_index(articles, Item, i);
    rows.push_back(item_row(it.number, it.product, it.price, it.fixed, 0));
  }
  return sorted(rows);
}

// Rows as `articles` is compared: without the check box, and a NULL as
// the value its cell holds (the edits keep the NULL marks of the store's
// cells only).
Rows without_box(Rows rows) {
  for (Row &r : rows) {
    r.pop_back();
    for (size_t c = 0; c < r.size(); c++)
      if (!r[c])
        r[c] = c == 1 ? "" : "0";
  }
  return sorted(rows);
}

Cell random_cell(std::mt19937 &rng, int column) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  if (pick(6) == 0)
    return Cell();
  switch (column) {
  case 0:
    return std::to_string(pick(6));
  case 1:
    return std::string(kProducts[pick(6)]);
  case 2:
    return std::to_string(kPrices[pick(5)]);
  default:
    return std::to_string(pick(3));
  }
}

std::string where_row(const Row &r) {
  const char *names[] = {"id", "product", "price", "flag"};
  std::string w;
  for (int c = 0; c < 4; c++)
    w += std::string(c ? " AND " : "") + names[c] + " <=> " + sql_of(r[(size_t)c]);
  return w;
}

std::string values(const Row &r) {
  return "(" + sql_of(r[0]) + ", " + sql_of(r[1]) + ", " + sql_of(r[2]) + ", " + sql_of(r[3]) + ")";
}

class DbMergeRandom : public ProgramTest {
protected:
  void round(unsigned seed);
  void user_edits();
  std::string other_changes(); // what it ran
  void edit(size_t row, int column, const std::string &text);
  void toggle(size_t row);
  void set_null(size_t row, int column);
  void insert();
  void remove(size_t row);
  void copy_row(size_t row, size_t from);

  std::mt19937 rng;
  GtkTreeModel *items = NULL;
  GtkWidget *view = NULL;
  Rows g; // the grid, in its order, as the save writes it
  std::vector<std::optional<Row>> loaded;
  int next_number = 0; // the number New gives
  std::string log;
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
};

void DbMergeRandom::edit(size_t row, int column, const std::string &text) {
  GtkCellRenderer *cell = GTK_CELL_RENDERER(g_object_ref_sink(gtk_cell_renderer_text_new()));
  g_object_set_data(G_OBJECT(cell), "column", GINT_TO_POINTER(kStoreColumn[column]));
  cell_edited(GTK_CELL_RENDERER_TEXT(cell), std::to_string(row).c_str(), text.c_str(), items);
  g_object_unref(cell);
  Cell &c = g[row][(size_t)column];
  const std::string value = column == 1 ? text : std::to_string(std::atoi(text.c_str()));
  if (!(c && *c == value))
    c = value;
  log += " edit(" + std::to_string(row) + "," + std::to_string(column) + "," + text + ")";
}

void DbMergeRandom::toggle(size_t row) {
  fixed_toggled(NULL, std::to_string(row).c_str(), items);
  g[row][3] = g[row][3] && *g[row][3] != "0" ? "0" : "1";
  log += " toggle(" + std::to_string(row) + ")";
}

void DbMergeRandom::set_null(size_t row, int column) {
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(items, &iter, NULL, (gint)row));
  set_cell_null(items, &iter, kStoreColumn[column], "column");
  g[row][(size_t)column] = Cell();
  log += " null(" + std::to_string(row) + "," + std::to_string(column) + ")";
}

void DbMergeRandom::insert() {
  add_item(NULL, items);
  g.push_back({std::to_string(next_number++), "Description here", "50", "0"});
  loaded.push_back(std::nullopt);
  log += " insert";
}

void DbMergeRandom::remove(size_t row) {
  GtkTreePath *path = gtk_tree_path_new_from_indices((gint)row, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), path);
  gtk_tree_path_free(path);
  remove_item(NULL, view);
  g.erase(g.begin() + (long)row);
  loaded.erase(loaded.begin() + (long)row);
  next_number--;
  log += " delete(" + std::to_string(row) + ")";
}

void DbMergeRandom::copy_row(size_t row, size_t from) {
  log += " copy(" + std::to_string(row) + "<-" + std::to_string(from) + ")";
  const Row src = g[from];
  for (int c = 0; c < 4; c++) {
    if (!src[(size_t)c])
      set_null(row, c);
    else if (c == 3) {
      if ((*src[3] != "0") != (g[row][3] && *g[row][3] != "0"))
        toggle(row);
    } else
      edit(row, c, *src[(size_t)c]);
  }
}

void DbMergeRandom::user_edits() {
  const int edits = 1 + pick(4);
  for (int e = 0; e < edits; e++) {
    const int what = pick(g.empty() ? 1 : 8);
    const size_t row = g.empty() ? 0 : (size_t)pick((int)g.size());
    switch (what) {
    case 0:
      insert();
      break;
    case 1:
      remove(row);
      break;
    case 2:
      edit(row, 1, kProducts[pick(6)]);
      break;
    case 3: {
      const int c = pick(2) * 2;
      edit(row, c, std::to_string(c == 0 ? pick(6) : kPrices[pick(5)]));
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
        edit(row, 2, "77");
        if (was[2])
          edit(row, 2, *was[2]);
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

std::string DbMergeRandom::other_changes() {
  Db &db = schema.db();
  const int changes = pick(4);
  std::string other;
  for (int k = 0; k < changes; k++) {
    const Rows now = rows_of(db, kSelect);
    const Row r = now.empty() ? Row{} : now[(size_t)pick((int)now.size())];
    const int what = now.empty() ? 2 : pick(5);
    std::string s;
    if (what == 0) {
      const int c = pick(4);
      const char *names[] = {"id", "product", "price", "flag"};
      s = std::string("UPDATE test SET ") + names[c] + " = " + sql_of(random_cell(rng, c)) +
          " WHERE " + where_row(r) + " LIMIT 1";
    } else if (what == 1) {
      s = "DELETE FROM test WHERE " + where_row(r) + " LIMIT 1";
    } else {
      Row add;
      for (int c = 0; c < 4; c++)
        add.push_back(random_cell(rng, c));
      if (what > 2)
        add = r;
      s = "INSERT INTO test VALUES " + values(add);
    }
    db.exec(s);
    other += " " + s + ";";
  }
  return other;
}

void DbMergeRandom::round(unsigned seed) {
  rng.seed(seed);
  const int kind = pick(3);
  merge_reads_by_place = pick(4) != 0;
  Db &db = schema.db();
  db.exec("DROP TABLE IF EXISTS test");
  db.exec(std::string("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)") +
          kKinds[kind]);
  const int n = 2 + pick(pick(4) ? 5 : 30);
  Rows start;
  for (int i = 0; i < n; i++) {
    Row r;
    for (int c = 0; c < 4; c++)
      r.push_back(random_cell(rng, c));
    if (i > 0 && pick(4) == 0)
      r = start[(size_t)pick(i)];
    start.push_back(r);
    db.exec("INSERT INTO test VALUES " + values(r));
  }
  open(productgrid_lite_program);
  {
    CoutCapture quiet;
    items = create_items_model();
  }
  ASSERT_NE(items, nullptr);
  view = GTK_WIDGET(g_object_ref_sink(gtk_tree_view_new_with_model(items)));
  Rows b = rows_of(db, kSelect);
  g = grid_as_written(items, kStoreColumns);
  ASSERT_EQ(sorted(g), sorted(b));
  next_number = (int)g.size();
  std::string history;
  const int steps = 1 + pick(3);
  for (int step = 0; step < steps; step++) {
    log.clear();
    loaded.assign(g.begin(), g.end());
    user_edits();
    const std::string other = other_changes();

    const Rows t = rows_of(db, kSelect);
    const Rows grid_before = sorted(grid_as_written(items, kStoreColumns));
    const Expected e = expect(b, g, t, -1);
    const gint answer = pick(2) ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_YES;
    std::string out;
    std::vector<std::string> titles;
    {
      QuestionAnswers answers(answer);
      answers.by_title["Rebuild table"] = GTK_RESPONSE_YES;
      CoutCapture capture;
      save_items(NULL, items);
      out = capture.take();
      titles = answers.titles;
    }
    const bool asked = std::count(titles.begin(), titles.end(), "Rows changed by both") > 0;
    const Rows found = sorted(rows_of(db, kSelect));
    const Rows grid = sorted(grid_as_written(items, kStoreColumns));

    std::ostringstream replay;
    replay << "seed " << seed << ", table test" << (kind ? kKinds[kind] : " InnoDB")
           << (merge_reads_by_place ? "" : ", read by hash") << ", step " << step + 1 << history
           << "\n  user:" << log << "\n  other:" << other << "\n  B " << text(sorted(b)) << "\n  G "
           << text(sorted(g)) << "\n  T " << text(sorted(t)) << "\n  asked " << asked << " (answer "
           << answer << ")\n  console: " << out;
    history += "\n  step " + std::to_string(step + 1) + ": user" + log + "; other" + other;
    SaveCheck check{replay.str()};
    if (!check.asked_right(e.collision, asked, e.merged, found)) {
      break;
    }
    if (e.collision && answer == GTK_RESPONSE_CANCEL) {
      check.same("table after Cancel", sorted(t), found);
      check.same("grid after Cancel", grid_before, grid);
      EXPECT_TRUE(has_unsaved_edits()) << check.replay;
      if (check.failed)
        break;
      continue;
    }
    const Rows written = e.collision ? e.mine : e.merged;
    check.same("table", written, found);
    check.same("grid", written, grid);
    // `articles` follows the grid row by row, but for the check box, which
    // changes only the store, and the NULL marks.
    check.same("articles", without_box(written), without_box(articles_shown()));
    const int number = e.others ? (int)written.size() : next_number;
    if (counter != number) {
      check.failed = true;
      ADD_FAILURE() << "counter " << counter << ", expected " << number << "\n" << check.replay;
    }
    check.kept_told(e.others, out);
    EXPECT_FALSE(has_unsaved_edits()) << check.replay;
    if (check.failed)
      break;
    b = found;
    g = grid_as_written(items, kStoreColumns);
    next_number = counter;
  }
  g_object_unref(view);
  view = NULL;
  g_object_unref(items);
  items = NULL;
  close_program();
  merge_reads_by_place = true;
}

} // namespace

// A fixed first seed and a bounded number of rounds; every failing round
// prints its seed, to be run again alone with GRIDORA_MERGE_SEED=seed
// GRIDORA_MERGE_ROUNDS=1.
TEST_F(DbMergeRandom, SavesNextToAnotherClientWriteWhatTheMergePromises) {
  const unsigned first = env_number("GRIDORA_MERGE_SEED", 29001);
  const unsigned rounds = env_number("GRIDORA_MERGE_ROUNDS", 60);
  for (unsigned k = 0; k < rounds; k++) {
    round(first + k);
    if (HasFatalFailure())
      return;
  }
}

// A value the table stores otherwise than typed (CHAR drops trailing
// spaces): after the save the grid's row differs from the table's, and the
// next save, when another client changed another row, must not take the
// row for one both changed (Save Mine would then write it twice).
TEST_F(DbMergeRandom, AValueTheTableStoresOtherwiseIsNoRowAnotherClientChanged) {
  Db &db = schema.db();
  db.exec("DROP TABLE test");
  db.exec("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)");
  db.exec("INSERT INTO test VALUES (1, 'Ink', 3, 0), (2, 'Pen', 5, 1)");
  open(productgrid_lite_program);
  {
    CoutCapture quiet;
    items = create_items_model();
  }
  ASSERT_NE(items, nullptr);
  auto save = [&](std::vector<std::string> &titles) {
    QuestionAnswers answers(GTK_RESPONSE_YES);
    answers.by_title["Table changed"] = GTK_RESPONSE_CANCEL;
    CoutCapture capture;
    save_items(NULL, items);
    titles = answers.titles;
    return capture.take();
  };
  std::vector<std::string> titles;
  g = grid_as_written(items, kStoreColumns);
  edit(0, 1, "Ink ");
  EXPECT_EQ(save(titles), "\n#\t Records saved\n");
  db.exec("UPDATE test SET price = 9 WHERE id = 2");
  const Rows theirs = sorted(rows_of(db, kSelect));
  edit(0, 2, "4");
  save(titles);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Rows changed by both"), 0);
  EXPECT_EQ(sorted(rows_of(db, kSelect)), theirs);
  g_object_unref(items);
  items = NULL;
}
