// A product editor's save next to other clients: what they changed in table
// test since the load is kept, the user's changes are written, and only
// rows both changed are asked about. Each case's table after the save is
// compared with T - R + A (T the table before the save, R the rows as
// loaded that the user changed or removed, A the rows the user changed or
// added), and the grid then shows what was written: on a table rewritten in
// place and on each kind of table that is rebuilt.
#include "productgrid.h"
#include "save_attempt.h"
#include "save_attempt.h"
#include "statements.h"
#include "test_pg_support.h"

#include "ui/kept_values.h"
#include "ui/unsaved.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace gridora_test;
using namespace pg_test;

namespace {

// A row as "id|product|price|flag", N for NULL.
using Text = std::string;

std::vector<Text> sorted(std::vector<Text> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<Text> table_texts(Db &db) {
  std::vector<Text> rows;
  for (auto &r : db.rows("SELECT CONCAT_WS('|', IFNULL(id, 'N'), IFNULL(product, 'N'), "
                         "IFNULL(price, 'N'), IFNULL(flag, 'N')) FROM test"))
    rows.push_back(r[0].value_or(""));
  return sorted(rows);
}

Text row_text(gint number, const gchar *product, gint price, gboolean fixed, guint nulls) {
  auto cell = [&](int column, const std::string &v) {
    return (nulls & (1u << column)) ? std::string("N") : v;
  };
  return cell(COLUMN_ITEM_NUMBER, std::to_string(number)) + "|" +
         cell(COLUMN_ITEM_PRODUCT, product ? product : "") + "|" +
         cell(COLUMN_ITEM_PRICE, std::to_string(price)) + "|" +
         cell(COLUMN_ITEM_FIXED, fixed ? "1" : "0");
}

std::vector<Text> grid_texts(GtkTreeModel *model) {
  std::vector<Text> rows;
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gboolean fixed;
    gint number, price;
    gchar *product;
    guint nulls;
    gtk_tree_model_get(model, &iter, COLUMN_ITEM_FIXED, &fixed, COLUMN_ITEM_NUMBER, &number,
                       COLUMN_ITEM_PRODUCT, &product, COLUMN_ITEM_PRICE, &price, COLUMN_ITEM_NULLS,
                       &nulls, -1);
    rows.push_back(row_text(number, product, price, fixed, nulls));
    g_free(product);
  }
  return sorted(rows);
}

std::vector<Text> article_texts() {
  std::vector<Text> rows;
  for (guint i = 0; articles && i < articles->len; i++) {
    const Item &it = g_array_index(articles, Item, i);
    rows.push_back(row_text(it.number, it.product, it.price, it.fixed, it.nulls));
  }
  return sorted(rows);
}

// What the user does to the grid, by row position.
struct Step {
  enum Kind { price, remove, add } kind;
  int row;
  const char *text;
};

struct MergeCase {
  const char *name;
  std::vector<const char *> table; // rows of test at the load
  std::vector<Step> user;
  std::vector<const char *> other; // what another client runs before the save
  std::vector<Text> expected;      // T - R + A, or the table after Save Mine
  bool asks;                       // rows both changed: asked first
  long kept;                       // rows of the other client kept
};

const std::vector<const char *> kThree = {"(1, 'Ink', 3, 0)", "(2, 'Pen', 5, 1)",
                                          "(3, 'Pad', 4, 1)"};

const MergeCase kCases[] = {
    {"their UPDATE, my UPDATE",
     kThree,
     {{Step::price, 1, "6"}},
     {"UPDATE test SET price = 9 WHERE id = 1"},
     {"1|Ink|9|0", "2|Pen|6|1", "3|Pad|4|1"},
     false,
     1},
    {"their INSERT, my DELETE",
     kThree,
     {{Step::remove, 2, ""}},
     {"INSERT INTO test (id, product, price, flag) VALUES (7, 'Cup', 2, 0)"},
     {"1|Ink|3|0", "2|Pen|5|1", "7|Cup|2|0"},
     false,
     1},
    {"their DELETE, my INSERT",
     kThree,
     {{Step::add, 0, ""}},
     {"DELETE FROM test WHERE id = 1"},
     {"2|Pen|5|1", "3|Pad|4|1", "3|Description here|50|0"},
     false,
     1},
    {"my UPDATE back to the loaded value, their UPDATE of that row",
     kThree,
     {{Step::price, 1, "6"}, {Step::price, 1, "5"}},
     {"UPDATE test SET price = 8 WHERE id = 2"},
     {"1|Ink|3|0", "2|Pen|8|1", "3|Pad|4|1"},
     false,
     1},
    {"their UPDATE, DELETE and INSERT, my UPDATE of another row",
     kThree,
     {{Step::price, 0, "1"}},
     {"UPDATE test SET price = 7 WHERE id = 2", "DELETE FROM test WHERE id = 3",
      "INSERT INTO test (id, product, price, flag) VALUES (8, 'Mug', 6, 1)"},
     {"1|Ink|1|0", "2|Pen|7|1", "8|Mug|6|1"},
     false,
     2},
    {"duplicates: I remove one of two, they add a third",
     {"(1, 'Ink', 3, 0)", "(1, 'Ink', 3, 0)", "(2, 'Pen', 5, 1)"},
     {{Step::remove, 0, ""}},
     {"INSERT INTO test (id, product, price, flag) VALUES (1, 'Ink', 3, 0)"},
     {"1|Ink|3|0", "1|Ink|3|0", "2|Pen|5|1"},
     false,
     1},
    {"duplicates: they remove one of two, I change another row",
     {"(1, 'Ink', 3, 0)", "(1, 'Ink', 3, 0)", "(2, 'Pen', 5, 1)"},
     {{Step::price, 2, "6"}},
     {"DELETE FROM test WHERE id = 1 LIMIT 1"},
     {"1|Ink|3|0", "2|Pen|6|1"},
     false,
     1},
    {"NULLs: they write NULL, NULL is not 0 or ''",
     {"(1, 'Ink', 3, 0)", "(2, '', 0, 1)", "(3, NULL, NULL, NULL)"},
     {{Step::price, 0, "4"}},
     {"UPDATE test SET product = NULL, price = NULL WHERE id = 2",
      "UPDATE test SET product = '', price = 0, flag = 0 WHERE id = 3"},
     {"1|Ink|4|0", "2|N|N|1", "3||0|0"},
     false,
     2},
    {"both UPDATE the same row",
     kThree,
     {{Step::price, 1, "6"}},
     {"UPDATE test SET price = 8 WHERE id = 2"},
     {"1|Ink|3|0", "2|Pen|6|1", "2|Pen|8|1", "3|Pad|4|1"},
     true,
     1},
    {"both DELETE the same row, they INSERT another",
     kThree,
     {{Step::remove, 2, ""}},
     {"DELETE FROM test WHERE id = 3",
      "INSERT INTO test (id, product, price, flag) VALUES (9, 'Cap', 1, 0)"},
     {"1|Ink|3|0", "2|Pen|5|1", "9|Cap|1|0"},
     true,
     1},
    {"both INSERT the same row",
     kThree,
     {{Step::add, 0, ""}},
     {"INSERT INTO test (id, product, price, flag) VALUES (3, 'Description here', 50, 0)"},
     {"1|Ink|3|0", "2|Pen|5|1", "3|Pad|4|1", "3|Description here|50|0", "3|Description here|50|0"},
     true,
     1},
};

// The kinds of table test: as the program creates it (rewritten in place),
// and tables the save rebuilds.
struct TableKind {
  const char *name;
  const char *creating;
  bool rebuilt;
};

const TableKind kKinds[] = {
    {"as the program creates it",
     "CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)", false},
    {"MyISAM", "CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL) ENGINE=MyISAM",
     true},
    {"Aria", "CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL) ENGINE=Aria", true},
    {"a comment",
     "CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL) COMMENT 'kept'", true},
    {"a column more",
     "CREATE TABLE test(id INT, note CHAR(10) DEFAULT 'n', product CHAR(50), price INT, flag BOOL)",
     true},
};

class DbProductMerge : public ProgramTest {
protected:
  GtkTreeModel *load() {
    CoutCapture quiet;
    GtkTreeModel *items = create_items_model();
    view = GTK_WIDGET(g_object_ref_sink(gtk_tree_view_new_with_model(items)));
    return items;
  }
  void unload(GtkTreeModel *items) {
    g_object_unref(view);
    view = NULL;
    g_object_unref(items);
  }
  void apply(GtkTreeModel *items, const Step &s) {
    if (s.kind == Step::add) {
      add_item(NULL, items);
      return;
    }
    if (s.kind == Step::remove) {
      GtkTreePath *path = gtk_tree_path_new_from_indices(s.row, -1);
      gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), path);
      gtk_tree_path_free(path);
      remove_item(NULL, view);
      return;
    }
    GtkCellRenderer *cell = GTK_CELL_RENDERER(g_object_ref_sink(gtk_cell_renderer_text_new()));
    g_object_set_data(G_OBJECT(cell), "column", GINT_TO_POINTER(COLUMN_ITEM_PRICE));
    cell_edited(GTK_CELL_RENDERER_TEXT(cell), std::to_string(s.row).c_str(), s.text, items);
    g_object_unref(cell);
  }
  std::string save(GtkTreeModel *items, gint answer) {
    QuestionAnswers answers(answer);
    answers.by_title["Rebuild table"] = GTK_RESPONSE_YES;
    CoutCapture out;
    save_items(NULL, items);
    asked = answers.titles;
    return out.take();
  }
  void TearDown() override {
    merge_read_hook = nullptr;
    ProgramTest::TearDown();
  }
  GtkWidget *view = NULL;
  std::vector<std::string> asked;
};

std::string kept_line(long n) {
  return "\n#\t Records saved; " + std::to_string(n) + (n == 1 ? " row" : " rows") +
         " another client changed since the load " + (n == 1 ? "is" : "are") + " kept and shown\n";
}

} // namespace

TEST_F(DbProductMerge, OtherClientsChangesAreKeptAndTheUsersWritten) {
  // The rows other clients added are read again by their place in the read
  // of the hashes, or (as when the table is read in another order) by
  // their hashes.
  for (bool by_place : {true, false})
    for (const TableKind &kind : kKinds)
      for (const MergeCase &c : kCases) {
        for (gint answer : c.asks ? std::vector<gint>{GTK_RESPONSE_CANCEL, GTK_RESPONSE_YES}
                                  : std::vector<gint>{GTK_RESPONSE_CANCEL}) {
          merge_reads_by_place = by_place;
          SCOPED_TRACE(std::string(kind.name) + ": " + c.name +
                       (answer == GTK_RESPONSE_YES ? ", save mine" : "") +
                       (by_place ? "" : ", read by hash"));
          Db &db = schema.db();
          db.exec("DROP TABLE IF EXISTS test");
          db.exec(kind.creating);
          for (const char *row : c.table)
            db.exec(std::string("INSERT INTO test (id, product, price, flag) VALUES ") + row);
          open(productgrid_lite_program);
          GtkTreeModel *items = load();
          for (const Step &s : c.user)
            apply(items, s);
          const std::vector<Text> grid = grid_texts(items);
          for (const char *sql : c.other)
            db.exec(sql);
          const std::vector<Text> theirs = table_texts(db);
          const std::string definition = table_definition(db, "test");
          std::string out = save(items, answer);
          std::vector<std::string> questions;
          if (kind.rebuilt)
            questions.push_back("Rebuild table");
          if (c.asks)
            questions.push_back("Rows changed by both");
          EXPECT_EQ(asked, questions);
          // The rebuild leaves no table of its own.
          EXPECT_EQ(table_names(db), (std::vector<std::string>{"products", "test"}));
          if (c.asks && answer == GTK_RESPONSE_CANCEL) {
            // Nothing written; grid and edits stay.
            EXPECT_EQ(table_texts(db), theirs);
            EXPECT_EQ(table_definition(db, "test"), definition);
            EXPECT_EQ(grid_texts(items), grid);
            EXPECT_TRUE(has_unsaved_edits());
          } else {
            EXPECT_EQ(out, kept_line(c.kept));
            EXPECT_EQ(table_texts(db), sorted(c.expected));
            // Rebuilt: created as the program creates it.
            if (kind.rebuilt) {
              EXPECT_NE(table_definition(db, "test"), definition);
            }
            // The grid and the row array show what was written.
            EXPECT_EQ(grid_texts(items), sorted(c.expected));
            EXPECT_EQ(article_texts(), sorted(c.expected));
            EXPECT_EQ(counter, static_cast<int>(c.expected.size()));
            EXPECT_FALSE(has_unsaved_edits());
            // The next save compares with what was written.
            EXPECT_EQ(save(items, GTK_RESPONSE_CANCEL), "\n#\t Records saved\n");
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(table_texts(db), sorted(c.expected));
            db.exec("UPDATE test SET price = 99 WHERE price = 5 OR price = 4");
            const std::vector<Text> again = table_texts(db);
            save(items, GTK_RESPONSE_CANCEL);
            EXPECT_EQ(table_texts(db), again);
          }
          unload(items);
          close_program();
        }
      }
  merge_reads_by_place = true;
}

// Off a cluster, on a table the save rebuilds (MyISAM): a change that comes
// between the merge's read of table test and the swap is merged again, the
// new table changed only where the merges differ; one that comes every
// time ends with nothing saved after the merge and three more.
TEST_F(DbProductMerge, AChangeBeforeTheSwapOfARebuildIsMergedAgain) {
  Db &db = schema.db();
  db.exec("DROP TABLE test");
  db.exec("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL) ENGINE=MyISAM");
  db.exec("INSERT INTO test VALUES (1, 'Ink', 3, 0), (2, 'Pen', 5, 1), (2, 'Pen', 5, 1), "
          "(3, 'Pad', 4, 1)");
  open(productgrid_lite_program);
  GtkTreeModel *items = load();
  apply(items, {Step::price, 1, "6"});
  db.exec("UPDATE test SET price = 9 WHERE id = 1");
  int reads = 0;
  merge_read_hook = [&] {
    if (reads++ == 0) {
      db.exec("DELETE FROM test WHERE id = 3");
      db.exec("INSERT INTO test VALUES (7, 'Cup', 2, 0), (2, 'Pen', 5, 1)");
    }
  };
  EXPECT_EQ(save(items, GTK_RESPONSE_CANCEL), kept_line(3));
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(asked, std::vector<std::string>{"Rebuild table"});
  const std::vector<Text> merged =
      sorted({"1|Ink|9|0", "2|Pen|6|1", "2|Pen|5|1", "2|Pen|5|1", "7|Cup|2|0"});
  EXPECT_EQ(table_texts(db), merged);
  EXPECT_EQ(grid_texts(items), merged);
  EXPECT_EQ(article_texts(), merged);
  EXPECT_EQ(table_names(db), (std::vector<std::string>{"products", "test"}));

  db.exec("ALTER TABLE test ENGINE=MyISAM");
  apply(items, {Step::remove, 4, ""});
  reads = 0;
  merge_read_hook = [&] {
    reads++;
    db.exec("UPDATE test SET price = price + 1 WHERE id = 1");
  };
  const std::vector<Text> grid = grid_texts(items);
  db.exec("UPDATE test SET price = 8 WHERE id = 1");
  EXPECT_EQ(save(items, GTK_RESPONSE_CANCEL),
            "\n#\t Nothing saved: table test changed again each time the save merged what other "
            "clients changed (4 times); it is as they left it\n");
  merge_read_hook = nullptr;
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(table_texts(db),
            sorted({"1|Ink|12|0", "2|Pen|6|1", "2|Pen|5|1", "2|Pen|5|1", "7|Cup|2|0"}));
  EXPECT_NE(table_definition(db, "test").find("ENGINE=MyISAM"), std::string::npos);
  EXPECT_EQ(table_names(db), (std::vector<std::string>{"products", "test"}));
  EXPECT_EQ(grid_texts(items), grid);
  EXPECT_TRUE(has_unsaved_edits());
  unload(items);
}

// A rebuilt table whose product column keeps trailing blanks that the new
// table's CHAR drops: a row another client removed is found in the new
// table by its stored value, not by the hash of the value as read, and is
// not written back.
TEST_F(DbProductMerge, ARowAnotherClientRemovedIsNotWrittenBackWhereTheNewTableStoresItOtherwise) {
  Db &db = schema.db();
  db.exec("DROP TABLE test");
  db.exec("CREATE TABLE test(id INT, product VARCHAR(50), price INT, flag BOOL)");
  db.exec("INSERT INTO test VALUES (1, 'Ink  ', 3, 0), (2, 'Pen', 5, 1)");
  open(productgrid_lite_program);
  GtkTreeModel *items = load();
  apply(items, {Step::price, 1, "6"});
  db.exec("DELETE FROM test WHERE id = 1");
  EXPECT_EQ(save(items, GTK_RESPONSE_CANCEL), kept_line(1));
  EXPECT_EQ(asked, std::vector<std::string>{"Rebuild table"});
  EXPECT_EQ(table_texts(db), std::vector<Text>{"2|Pen|6|1"});
  EXPECT_EQ(grid_texts(items), std::vector<Text>{"2|Pen|6|1"});
  EXPECT_EQ(table_names(db), (std::vector<std::string>{"products", "test"}));
  unload(items);
}
