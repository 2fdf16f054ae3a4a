// The texts the product list editors print and send, byte for byte.
#include "globals.h"
#include "statements.h"

#include <gtest/gtest.h>

namespace {

struct InsertCase {
  const ProductProgram *program;
  SavedRow row;
  const char *text;
};

} // namespace

TEST(PureProductStatements, RunningLines) {
  EXPECT_EQ(running_line(productgrid_lite_program.data_statement(),
                         productgrid_lite_program.quoted_running),
            "\n#\t Running 'SELECT id, product, price, flag FROM test ORDER BY id ASC'");
  EXPECT_EQ(running_line(productgrid_lite_program.lookup_statement(),
                         productgrid_lite_program.quoted_running),
            "\n#\t Running 'SELECT product FROM products ORDER BY product ASC'");
  EXPECT_EQ(running_line(pricegrid_program.data_statement(), pricegrid_program.quoted_running),
            "\n#\t Running 'SELECT id, product, price FROM test ORDER BY id ASC'");
  EXPECT_EQ(pricegrid_program.lookup_statement, nullptr);
  // productgrid shows the dialog's statement as it stands.
  EXPECT_EQ(running_line(EXAMPLE_QUERY_1, productgrid_program.quoted_running),
            "\n#\t Running SELECT id, product, price, flag FROM test ORDER BY id ASC");
  EXPECT_STREQ(EXAMPLE_QUERY_1, "SELECT id, product, price, flag FROM test ORDER BY id ASC");
  EXPECT_STREQ(EXAMPLE_QUERY_2, "SELECT product FROM products ORDER BY product ASC");
}

TEST(PureProductStatements, DropAndCreate) {
  EXPECT_EQ(drop_table_statement({"test"}), "DROP TABLE IF EXISTS test");
  EXPECT_EQ(drop_table_statement({"a", "b"}), "DROP TABLE IF EXISTS a, b");
  for (const ProductProgram *p : {&productgrid_program, &productgrid_lite_program})
    EXPECT_EQ(creating_statement(*p, "test"),
              "CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)");
  EXPECT_EQ(creating_statement(pricegrid_program, "test"),
            "CREATE TABLE test(id INT, product CHAR(50), price INT)");
  EXPECT_EQ(creating_statement(pricegrid_program, save_new_table(17)),
            "CREATE TABLE test_gridora_save_17_new(id INT, product CHAR(50), price INT)");
}

TEST(PureProductStatements, Inserts) {
  const InsertCase cases[] = {
      {&productgrid_lite_program,
       {FALSE, 1, "Ink", 3},
       "INSERT INTO test(id, product, price, flag) VALUES (1,'Ink',3,0)"},
      {&productgrid_lite_program,
       {TRUE, 2, "Pen", 5},
       "INSERT INTO test(id, product, price, flag) VALUES (2,'Pen',5,1)"},
      {&productgrid_program,
       {TRUE, -7, "O'Neil", -12},
       "INSERT INTO test(id, product, price, flag) VALUES (-7,'O\\'Neil',-12,1)"},
      {&productgrid_program,
       {FALSE, 0, "back\\slash'", 0},
       "INSERT INTO test(id, product, price, flag) VALUES (0,'back\\\\slash\\'',0,0)"},
      {&productgrid_program,
       {FALSE, 3, "Crème brûlée", 7},
       "INSERT INTO test(id, product, price, flag) VALUES (3,'Crème brûlée',7,0)"},
      {&productgrid_program,
       {FALSE, 4, "", 0},
       "INSERT INTO test(id, product, price, flag) VALUES (4,'',0,0)"},
      {&pricegrid_program,
       {TRUE, 1, "Ink", 3},
       "INSERT INTO test(id, product, price) VALUES (1 ,'Ink' ,3)"},
      {&pricegrid_program,
       {FALSE, 2, "O'Neil", 5},
       "INSERT INTO test(id, product, price) VALUES (2 ,'O\\'Neil' ,5)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(insert_statement(*c.program, "test", c.row), c.text);
  EXPECT_EQ(insert_statement(productgrid_lite_program, save_new_table(4), {FALSE, 1, "Ink", 3}),
            "INSERT INTO test_gridora_save_4_new(id, product, price, flag) VALUES (1,'Ink',3,0)");
}

// Cells written as they were read: NULL in the place of any value, and the
// SQL text of a value the grid could not show; pricegrid writes no flag.
TEST(PureProductStatements, InsertsOfValuesAsRead) {
  const char *all_null[NUM_ITEM_COLUMNS] = {"NULL", "NULL", "NULL", "NULL"};
  const char *kept[NUM_ITEM_COLUMNS] = {"2", NULL, "X'FF01'", NULL};
  const char *none[NUM_ITEM_COLUMNS] = {NULL, NULL, NULL, NULL};
  const SavedRow shown = {TRUE, 2, "", 0};
  EXPECT_EQ(insert_statement(productgrid_lite_program, "test", shown, all_null),
            "INSERT INTO test(id, product, price, flag) VALUES (NULL,NULL,NULL,NULL)");
  EXPECT_EQ(insert_statement(pricegrid_program, "test", shown, all_null),
            "INSERT INTO test(id, product, price) VALUES (NULL ,NULL ,NULL)");
  EXPECT_EQ(insert_statement(productgrid_program, "test", shown, kept),
            "INSERT INTO test(id, product, price, flag) VALUES (2,X'FF01',0,2)");
  EXPECT_EQ(insert_statement(pricegrid_program, "test", shown, kept),
            "INSERT INTO test(id, product, price) VALUES (2 ,X'FF01' ,0)");
  EXPECT_EQ(insert_statement(productgrid_lite_program, "test", {FALSE, 1, "Ink", 3}, none),
            "INSERT INTO test(id, product, price, flag) VALUES (1,'Ink',3,0)");
}

// The new table keeps a product column's character set that is not the
// schema's default; nothing else of the creating statement changes.
TEST(PureProductStatements, CreatingWithTheProductCharacterSet) {
  EXPECT_EQ(creating_statement(productgrid_lite_program, "t", "binary"),
            "CREATE TABLE t(id INT, product CHAR(50) CHARACTER SET binary, price INT, flag BOOL)");
  EXPECT_EQ(creating_statement(pricegrid_program, "t", "latin1"),
            "CREATE TABLE t(id INT, product CHAR(50) CHARACTER SET latin1, price INT)");
  EXPECT_EQ(creating_statement(pricegrid_program, "t", ""),
            "CREATE TABLE t(id INT, product CHAR(50), price INT)");
  // Only a plain name is taken.
  EXPECT_EQ(creating_statement(pricegrid_program, "t", "x) ENGINE=MyISAM --"),
            "CREATE TABLE t(id INT, product CHAR(50), price INT)");
}

// The rebuild's tables carry the saving session's connection id.
TEST(PureProductStatements, SwapAndItsNames) {
  EXPECT_EQ(save_new_table(17), "test_gridora_save_17_new");
  EXPECT_EQ(save_old_table(17), "test_gridora_save_17_old");
  EXPECT_EQ(swap_statement(true, save_new_table(9), save_old_table(9)),
            "RENAME TABLE test TO test_gridora_save_9_old, test_gridora_save_9_new TO test");
  EXPECT_EQ(swap_statement(false, save_new_table(9), save_old_table(9)),
            "RENAME TABLE test_gridora_save_9_new TO test");
  EXPECT_EQ(table_exists_query("test"),
            "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
            "AND TABLE_NAME = 'test'");
}
