/*
 * Puts together SQL text for table test without touching a connection. Numbers go in through
 * std::to_string and product texts through sql_literal, while conditions and statements passed in
 * as strings are pasted unchanged. The result of id_condition fits both lock_rows_text, which
 * opens a transaction, and the read-back of commit_text, which must follow on the same connection
 * to end it.
 */
#include "statements.h"

#include "db/examples.h"
#include "db/sql_text.h"

const TestRow test_data[EXAMPLE_NUM_TEST_ROWS] = {
    {1, "dasdfsdfa", 20},
    {2, "asdcSACASVC", 30},
    {3, "dfASFavadv", 10},
    {4, "asdfAFASFSAF", 60},
};

std::string insert_statement(int id, const char *product, int yummy) {
  return "INSERT INTO test(id, produs, yummy) VALUES (" + std::to_string(id) + ", " +
         sql_literal(product) + " ," + std::to_string(yummy) + ")";
}

std::string id_condition(int id, bool null) {
  return null ? std::string("id IS NULL") : "id=" + std::to_string(id);
}

std::string lock_rows_text(const std::string &condition) {
  // SET TRANSACTION without SESSION governs just the next transaction, so it has to stand before
  // START TRANSACTION.
  return "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ;START TRANSACTION;"
         "SELECT id, produs, yummy FROM test WHERE " +
         condition + " FOR UPDATE";
}

std::string commit_text(const std::string &statement, const std::string &read_back) {
  if (read_back.empty())
    return statement + ";COMMIT";
  return statement + ";SELECT id, produs, yummy FROM test WHERE " + read_back + ";COMMIT";
}

std::string delete_statement(int id) {
  return "DELETE FROM test WHERE id=" + std::to_string(id);
}

std::string update_number_statement(int number, int old_number) {
  return "UPDATE test SET id=" + std::to_string(number) + " WHERE id=" + std::to_string(old_number);
}

std::string number_null_row_statement(int number) {
  // The extra derived table is needed because MySQL refuses an UPDATE whose subquery reads the
  // updated table directly. With two NULL ids the count is 2 and no row changes.
  return "UPDATE test SET id=" + std::to_string(number) +
         " WHERE id IS NULL AND (SELECT COUNT(*) FROM (SELECT id FROM test WHERE id IS NULL) AS "
         "no_id) = 1";
}

std::string update_product_statement(const char *product, int number) {
  return "UPDATE test SET produs=" + sql_literal(product) + " WHERE id=" + std::to_string(number);
}

std::string claim_number_text(int number) {
  const std::string n = std::to_string(number);
  return "INSERT INTO test(id, produs, yummy) VALUES (" + n +
         ", NULL, NULL);DELETE FROM test WHERE id=" + n +
         " AND produs IS NULL AND yummy IS NULL LIMIT 1";
}
