// The SQL texts of the shopping list editors: pure builders, no server.
#ifndef SHOPLIST_STATEMENTS_H
#define SHOPLIST_STATEMENTS_H

#include <string>

#define SL_DROP_TABLE "DROP TABLE IF EXISTS test"
#define SL_CREATE_TABLE "CREATE TABLE test(id INT, produs CHAR(50), yummy INT)"
#define SL_SELECT_ITEMS "SELECT id, produs, yummy FROM test ORDER BY id ASC"

// One sample row of the seeding loader.
struct TestRow {
  int id;
  const char *product;
  int yummy;
};
extern const TestRow test_data[];

// "INSERT INTO test(id, produs, yummy) VALUES (1, 'text' ,20)"; quotes and
// backslashes of the text are escaped.
std::string insert_statement(int id, const char *product, int yummy);
// "id=7", or "id IS NULL" for a row whose id is NULL.
std::string id_condition(int id, bool null);
// The first text of a write: a transaction at REPEATABLE READ whatever the
// server's default, and in it the rows `condition` selects, read and
// locked until it ends, so that no other client changes them, or adds a
// row they would be, before the write.
std::string lock_rows_text(const std::string &condition);
// The second: the write and the COMMIT that ends the transaction. With a
// `read_back` condition, the rows it selects are read between the write
// and the COMMIT, so that the grid can show what the table stores (CHAR
// drops trailing blanks, a text may be cut to the column's length).
std::string commit_text(const std::string &statement, const std::string &read_back = "");
// On a cluster node, after a write that gives a row `number`: a row of
// that number alone (its other values NULL) is inserted and deleted
// again, so that the cluster certifies the write against any other that
// gives a row the number. (When the written row is such a row too, either
// of the two is deleted: the table holds the same.)
std::string claim_number_text(int number);
#define SL_ROLLBACK "ROLLBACK"
// "DELETE FROM test WHERE id=1"
std::string delete_statement(int id);
// "UPDATE test SET id=7 WHERE id=2"
std::string update_number_statement(int number, int old_number);
// "UPDATE test SET id=7 WHERE id IS NULL AND ...": numbers the row whose id
// is NULL, but only while it is the only such row, since nothing else tells
// such rows apart.
std::string number_null_row_statement(int number);
// "UPDATE test SET produs='text' WHERE id=7", the text escaped.
std::string update_product_statement(const char *product, int number);

#endif
