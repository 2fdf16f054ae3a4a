// The texts the product list editors print and send, byte for byte.
#include "globals.h"
#include "row_digest.h"
#include "statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

// One insert to check. The row is written flag first, as {flag, id, product, price}, while the
// statement lists id first and flag last, so {TRUE, 2, "Pen", 5} becomes (2,'Pen',5,1).
struct InsertCase {
  const ProductProgram *program;
  SavedRow row;
  const char *text;
};

} // namespace

TEST(PureProductStatements, RunningLines) {
  // The statement getters are function pointers in the program's record, and quoted_running
  // decides whether running_line puts single quotes round the statement.
  EXPECT_EQ(running_line(productgrid_lite_program.data_statement(),
                         productgrid_lite_program.quoted_running),
            "\n#\t Running 'SELECT id, product, price, flag FROM test ORDER BY id ASC'");
  EXPECT_EQ(running_line(productgrid_lite_program.lookup_statement(),
                         productgrid_lite_program.quoted_running),
            "\n#\t Running 'SELECT product FROM products ORDER BY product ASC'");
  EXPECT_EQ(running_line(pricegrid_program.data_statement(), pricegrid_program.quoted_running),
            "\n#\t Running 'SELECT id, product, price FROM test ORDER BY id ASC'");
  // This compares the pointer itself: pricegrid has no lookup statement, so code that handles
  // every program must test for null before calling it.
  EXPECT_EQ(pricegrid_program.lookup_statement, nullptr);
  // productgrid shows the dialog's statement as it stands.
  EXPECT_EQ(running_line(EXAMPLE_QUERY_1, productgrid_program.quoted_running),
            "\n#\t Running SELECT id, product, price, flag FROM test ORDER BY id ASC");
  EXPECT_STREQ(EXAMPLE_QUERY_1, "SELECT id, product, price, flag FROM test ORDER BY id ASC");
  EXPECT_STREQ(EXAMPLE_QUERY_2, "SELECT product FROM products ORDER BY product ASC");
}

TEST(PureProductStatements, DropAndCreate) {
  EXPECT_EQ(drop_table_statement({"test"}), "DROP TABLE IF EXISTS test");
  // The names are joined into one DROP, and IF EXISTS keeps a table that is not there from being
  // an error.
  EXPECT_EQ(drop_table_statement({"a", "b"}), "DROP TABLE IF EXISTS a, b");
  for (const ProductProgram *p : {&productgrid_program, &productgrid_lite_program})
    EXPECT_EQ(creating_statement(*p, "test"),
              "CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)");
  EXPECT_EQ(creating_statement(pricegrid_program, "test"),
            "CREATE TABLE test(id INT, product CHAR(50), price INT)");
  // The table name is only put into the text, so a rebuild's new table gets the same columns as
  // test itself.
  EXPECT_EQ(creating_statement(pricegrid_program, save_new_table(17)),
            "CREATE TABLE test_gridora_save_17_new(id INT, product CHAR(50), price INT)");
}

TEST(PureProductStatements, Inserts) {
  // The texts pin the escaping: a quote becomes \' and a backslash is doubled, each backslash
  // being written twice again in the C++ literals. UTF-8 letters pass unchanged, and an empty
  // product is '' and not NULL. The pricegrid cases have a space before each comma and drop the
  // row's flag, whether TRUE or FALSE.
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
  // These arrays follow the order of SavedRow, not of the statement: flag, id, product, price. The
  // text "NULL" writes an SQL NULL, whereas a null pointer means the value is taken from the row.
  const char *all_null[NUM_ITEM_COLUMNS] = {"NULL", "NULL", "NULL", "NULL"};
  // The flag is kept as 2 and the product as a hex literal, which goes in without quotes or
  // escaping. The id and price have null pointers, so they come from the row as 2 and 0.
  const char *kept[NUM_ITEM_COLUMNS] = {"2", NULL, "X'FF01'", NULL};
  const char *none[NUM_ITEM_COLUMNS] = {NULL, NULL, NULL, NULL};
  const SavedRow shown = {TRUE, 2, "", 0};
  EXPECT_EQ(insert_statement(productgrid_lite_program, "test", shown, all_null),
            "INSERT INTO test(id, product, price, flag) VALUES (NULL,NULL,NULL,NULL)");
  EXPECT_EQ(insert_statement(pricegrid_program, "test", shown, all_null),
            "INSERT INTO test(id, product, price) VALUES (NULL ,NULL ,NULL)");
  // The kept flag 2 wins over the row's TRUE, which would have been written as 1.
  EXPECT_EQ(insert_statement(productgrid_program, "test", shown, kept),
            "INSERT INTO test(id, product, price, flag) VALUES (2,X'FF01',0,2)");
  EXPECT_EQ(insert_statement(pricegrid_program, "test", shown, kept),
            "INSERT INTO test(id, product, price) VALUES (2 ,X'FF01' ,0)");
  // An array of null pointers gives the same text as passing no array at all.
  EXPECT_EQ(insert_statement(productgrid_lite_program, "test", {FALSE, 1, "Ink", 3}, none),
            "INSERT INTO test(id, product, price, flag) VALUES (1,'Ink',3,0)");
}

// The new table keeps a product column's character set that is not the
// schema's default; nothing else of the creating statement changes.
TEST(PureProductStatements, CreatingWithTheProductCharacterSet) {
  // The clause has to stand directly after the type of product, and no other column gets one.
  EXPECT_EQ(creating_statement(productgrid_lite_program, "t", "binary"),
            "CREATE TABLE t(id INT, product CHAR(50) CHARACTER SET binary, price INT, flag BOOL)");
  EXPECT_EQ(creating_statement(pricegrid_program, "t", "latin1"),
            "CREATE TABLE t(id INT, product CHAR(50) CHARACTER SET latin1, price INT)");
  // An empty name leaves the clause out, giving the same text as the call without a third
  // argument.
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
  // With true, test is first moved aside and the new table then takes its name. The server carries
  // out the pairs from left to right, so the name must be freed first, and in a single statement
  // no other session finds test missing between the two.
  EXPECT_EQ(swap_statement(true, save_new_table(9), save_old_table(9)),
            "RENAME TABLE test TO test_gridora_save_9_old, test_gridora_save_9_new TO test");
  // With false there is no table test to move aside, and naming it in the RENAME would make the
  // whole statement fail.
  EXPECT_EQ(swap_statement(false, save_new_table(9), save_old_table(9)),
            "RENAME TABLE test_gridora_save_9_new TO test");
  // DATABASE() limits the count to the current schema, so a table test in another schema is not
  // counted.
  EXPECT_EQ(table_exists_query("test"),
            "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
            "AND TABLE_NAME = 'test'");
}

// A digest tells rows apart however often each occurs: the per-row hashes
// are summed, so {A, A, B} and {B, C, C} differ (an exclusive or would not
// tell them apart); the order of the rows does not count.
TEST(PureProductStatements, RowDigests) {
  const std::string a = "1", b = "Ink", c = "3", empty;
  // Each call starts from a fresh RowDigest and adds the rows one by one. A row is a list of
  // pointers so that a null pointer can stand for an SQL NULL.
  auto digest = [](const std::vector<std::vector<const std::string *>> &rows) {
    RowDigest d;
    for (const auto &r : rows)
      digest_add_row(d, r);
    return d;
  };
  const std::vector<const std::string *> A = {&a, &b}, B = {&a, &c}, C = {&b, &c};
  // Both lists have three rows, so the count cannot tell them apart and the sum has to.
  EXPECT_NE(digest({A, A, B}), digest({B, C, C}));
  EXPECT_EQ(digest({A, B, C}), digest({C, A, B}));
  EXPECT_NE(digest({A}), digest({A, A}));
  // NULL, the empty text and field limits are told apart.
  EXPECT_NE(row_hash({&empty}), row_hash({NULL}));
  // Each field is hashed with its length in front: the single field gives "3:a,b" and the two
  // fields give "1:a,1:b". Without the lengths both would read "a,b".
  const std::string ab = "a,b", x = "a", y = "b";
  EXPECT_NE(row_hash({&ab}), row_hash({&x, &y}));
  // The hash is the first 16 hex digits of the MD5 of "1:1,3:Ink".
  EXPECT_EQ(row_hash(A), 0x055c844230a33b06ull);
  EXPECT_EQ(digest({}).count, 0u);
  // The server must build the same bytes as row_hash. LENGTH counts bytes, not characters. CONCAT
  // gives NULL for a NULL column, which IFNULL turns into 'N', because CONCAT_WS would otherwise
  // skip the field; an empty text gives "0:" instead. CONV turns the 16 hex digits into decimal
  // text, and UNSIGNED leaves room for all 64 bits.
  EXPECT_EQ(row_hash_sql({"id", "product"}),
            "CAST(CONV(LEFT(MD5(CONCAT_WS(',', IFNULL(CONCAT(LENGTH(id), ':', id), 'N'), "
            "IFNULL(CONCAT(LENGTH(product), ':', product), 'N'))), 16), 16, 10) AS UNSIGNED)");
}

// The hash as the server sends it per row, as 16 hex digits, and back.
TEST(PureProductStatements, RowHashesInHex) {
  const std::string a = "1", b = "Ink";
  // This is the expression of row_hash_sql without the conversion to a number, so the two must
  // change together.
  EXPECT_EQ(row_hash_hex_sql({"id", "product"}),
            "LEFT(MD5(CONCAT_WS(',', IFNULL(CONCAT(LENGTH(id), ':', id), 'N'), "
            "IFNULL(CONCAT(LENGTH(product), ':', product), 'N'))), 16)");
  EXPECT_EQ(hash_of_hex("055c844230a33b06"), 0x055c844230a33b06ull);
  EXPECT_EQ(hash_of_hex("055C844230A33B06"), 0x055c844230a33b06ull);
  EXPECT_EQ(hex_of_hash(0x055c844230a33b06ull), "055c844230a33b06");
  // Leading zeros are kept, since hash_of_hex takes exactly 16 digits.
  EXPECT_EQ(hex_of_hash(0), "0000000000000000");
  // With all 64 bits set, the round trip shows that the top bit is not lost on the way.
  EXPECT_EQ(hash_of_hex(hex_of_hash(~0ull)), ~0ull);
  // Malformed text gives 0: here an empty one, 15 digits, 17 digits, and 16 characters ending in
  // one that is no hex digit.
  for (const char *bad : {"", "055c844230a33b0", "055c844230a33b06f", "055c844230a33b0x"})
    EXPECT_EQ(hash_of_hex(bad), 0u) << bad;
  // The fields given as bytes hash as the same fields as texts.
  const HashField fields[] = {{a.data(), a.size()}, {b.data(), b.size()}, {}};
  // The last field, left as {}, hashes like a null pointer, so it stands for NULL and not for an
  // empty text. The other fields point into a and b, which must outlive them.
  EXPECT_EQ(row_hash(fields, 3), row_hash({&a, &b, NULL}));
  EXPECT_EQ(row_hash(fields, 2), 0x055c844230a33b06ull);
}

namespace {

using Hashes = std::vector<unsigned long long>;

// How often each hash occurs.
std::map<unsigned long long, long> counts(const Hashes &h) {
  // Indexing a missing hash creates it at zero, so the first n[x]++ makes it 1. The result holds
  // no entry with a count of zero.
  std::map<unsigned long long, long> n;
  for (unsigned long long x : h)
    n[x]++;
  return n;
}

// What a merge writes by `p`: the grid's rows but those dropped, then the
// rows of the table at `theirs`.
Hashes written(const MergePlan &p, const Hashes &t, const Hashes &g) {
  // For the last plan in MergePlans, dropped {1} skips the 1 in the grid {2, 1, 2, 5, 3}, and
  // theirs {1, 3} appends two 4s from the table, which gives {2, 2, 5, 3, 4, 4}.
  Hashes w;
  size_t d = 0;
  for (size_t k = 0; k < g.size(); k++) {
    // One cursor walks p.dropped alongside the grid, which works only while the indexes ascend. An
    // index out of order would be passed by, and its row written after all.
    if (d < p.dropped.size() && p.dropped[d] == k)
      d++;
    else
      w.push_back(g[k]);
  }
  for (size_t k : p.theirs)
    w.push_back(t[k]);
  return w;
}

} // namespace

// A merge's plan from hashes alone: the rows written are T - R + A (R = B -
// G, A = G - B, multisets) for every way of three rows of two kinds in B, T
// and G; who changed what is counted, and the rows both changed are found.
TEST(PureProductStatements, MergePlans) {
  // This grows every sequence of 7s and 9s of length 0 to 3, which is 1 + 2 + 4 + 8 = 15 lists, so
  // the loops below try 15 * 15 * 15 = 3375 combinations, different orders of the same rows
  // included.
  std::vector<Hashes> all = {{}};
  // The list grows while it is walked, so it is indexed and its size read anew each time. Lists of
  // three are not extended, which ends the loop.
  for (size_t at = 0; at < all.size(); at++)
    if (all[at].size() < 3)
      for (unsigned long long h : {7ull, 9ull}) {
        // A copy is needed: push_back may move the elements of all, and a reference to all[at]
        // would then dangle.
        Hashes longer = all[at];
        longer.push_back(h);
        all.push_back(longer);
      }
  for (const Hashes &b : all)
    for (const Hashes &t : all)
      for (const Hashes &g : all) {
        const MergePlan p = plan_merge(b, t, g);
        // The maps are not const because [] is used on them below for hashes that may be missing,
        // which then count as zero.
        auto nb = counts(b), nt = counts(t), ng = counts(g);
        std::map<unsigned long long, long> expected;
        long both = 0, removed_by_others = 0, added_by_others = 0;
        for (unsigned long long h : {7ull, 9ull}) {
          // r is how many copies the user removed and a how many they added; at most one of them
          // is above zero. If B has 7 twice and G once, then r = 1 and a = 0, and a T with two 7s
          // ends with 2 - 1 + 0 = 1.
          const long r = std::max(0L, nb[h] - ng[h]), a = std::max(0L, ng[h] - nb[h]);
          const long theirs_removed = std::max(0L, nb[h] - nt[h]);
          const long theirs_added = std::max(0L, nt[h] - nb[h]);
          // Only counts above zero are entered, because counts() has no zero entries and the
          // comparison of the maps would fail on one.
          if (std::max(0L, nt[h] - r) + a > 0)
            expected[h] = std::max(0L, nt[h] - r) + a;
          // Copies removed on both sides are the smaller of the two removals: with B {7, 7}, G {7}
          // and T empty, that is min(1, 2) = 1.
          both += std::min(r, theirs_removed);
          removed_by_others += theirs_removed;
          added_by_others += theirs_added;
        }
        // Any failure below is reported with the three lists that led to it, without which one
        // combination in thousands could not be found again.
        SCOPED_TRACE(::testing::Message()
                     << "B " << ::testing::PrintToString(b) << " T " << ::testing::PrintToString(t)
                     << " G " << ::testing::PrintToString(g));
        // Comparing counts ignores the order in which the rows are written.
        EXPECT_EQ(counts(written(p, t, g)), expected);
        EXPECT_EQ(p.both_removed, both);
        EXPECT_EQ(p.others_removed, removed_by_others);
        EXPECT_EQ(p.others_added, added_by_others);
        // The walk in written() relies on this order.
        EXPECT_TRUE(std::is_sorted(p.dropped.begin(), p.dropped.end()));
        EXPECT_TRUE(std::is_sorted(p.theirs.begin(), p.theirs.end()));
        // Grid rows both added: the user's additions of a row the others
        // added too.
        for (size_t k = 0; k < g.size(); k++) {
          const unsigned long long h = g[k];
          const bool both_added = ng[h] > nb[h] && nt[h] > nb[h];
          // Each grid copy of such a row is listed exactly once, not just the extra ones: B {7}, T
          // {7, 7} and G {7, 7} give both index 0 and index 1.
          EXPECT_EQ(std::count(p.both_added.begin(), p.both_added.end(), k), both_added ? 1 : 0);
        }
        RowDigest d;
        for (unsigned long long h : t) {
          d.count++;
          d.sum += h;
        }
        // The plan also carries the digest of T, which must equal one summed directly from its
        // hashes, wrapping at 64 bits.
        EXPECT_EQ(p.table, d);
      }
  // Which rows go: the first grid rows of a row the others removed, and
  // the first rows of T the others added.
  const MergePlan p = plan_merge({1, 2, 2, 3}, {2, 4, 3, 4, 2}, {2, 1, 2, 5, 3});
  // The others removed the 1, which the grid still holds at index 1. The 5 is the user's own
  // addition and stays.
  EXPECT_EQ(p.dropped, (std::vector<size_t>{1}));
  // Both 4s are missing from B and stand at indexes 1 and 3 of T.
  EXPECT_EQ(p.theirs, (std::vector<size_t>{1, 3}));
  // The user kept the 1, so only the others removed it.
  EXPECT_EQ(p.both_removed, 0);
  EXPECT_TRUE(p.both_added.empty());
}

// What a rebuild would lose of a table that is not as the program creates it.
TEST(PureProductStatements, RebuildLosses) {
  auto facts = [](const std::vector<std::vector<std::string>> &rows) {
    TableFacts f;
    for (const auto &r : rows)
      add_table_fact(f, r);
    return f;
  };
  // A fact is eight texts, the first naming its kind and the rest read by that kind. For a table
  // they include the engine at 2, the comment at 3, the table type at 4 and the mark of partitions
  // at 5.
  const std::vector<std::string> table = {"table", "0", "InnoDB", "", "BASE TABLE", "", "", ""};
  const std::vector<std::string> schema = {"schema", "0", "utf8mb4", "", "", "", "", ""};
  // A column's fact holds its position, name, type, whether it may be NULL and its default; the
  // last text is its character set, filled in for product below.
  auto column = [](const char *pos, const char *name, const char *type) {
    return std::vector<std::string>{"column", pos, name, type, "YES", "NULL", "", ""};
  };
  std::vector<std::vector<std::string>> plain = {table,
                                                 schema,
                                                 column("1", "id", "int(11)"),
                                                 column("2", "product", "char(50)"),
                                                 column("3", "price", "int(11)"),
                                                 column("4", "flag", "tinyint(1)")};
  plain[3][7] = "utf8mb4";
  TableFacts f = facts(plain);
  EXPECT_TRUE(f.exists);
  EXPECT_TRUE(rebuild_losses(productgrid_lite_program, f).empty());
  EXPECT_TRUE(rewrite_in_place(productgrid_lite_program, f));
  // The product's character set equals the schema's default, so the new table needs no clause for
  // it and the result is empty.
  EXPECT_EQ(kept_product_charset(f), "");
  // pricegrid over the same table would drop the flags.
  EXPECT_EQ(rebuild_losses(pricegrid_program, f),
            (std::vector<std::string>{"the column flag (with its data)"}));
  EXPECT_FALSE(rewrite_in_place(pricegrid_program, f));

  auto more = plain;
  more.push_back(column("5", "note", "text"));
  // Index 4 is the price column, after the table, the schema, id and product.
  more[4] = {"column", "3", "price", "decimal(10,2)", "NO", "0.00", "", ""};
  // The text after an index's name is 0 for a unique one and 1 for any other. PRIMARY is named as
  // the primary key, by_product as an index and one_id as a unique key.
  more.push_back({"index", "0", "PRIMARY", "0", "", "", "", ""});
  more.push_back({"index", "0", "by_product", "1", "", "", "", ""});
  more.push_back({"index", "0", "one_id", "0", "", "", "", ""});
  more.push_back({"trigger", "0", "audit", "INSERT", "", "", "", ""});
  more.push_back({"constraint", "0", "cheap", "CHECK", "", "", "", ""});
  more[0][3] = "the shop's list";
  TableFacts g = facts(more);
  // The order of the losses is not simply that of the facts: the trigger was added before the
  // check constraint but is named after it.
  EXPECT_EQ(rebuild_losses(productgrid_lite_program, g),
            (std::vector<std::string>{"the definition of column price (decimal(10,2) NOT NULL "
                                      "DEFAULT 0.00)",
                                      "the column note (with its data)", "the primary key",
                                      "the index by_product", "the unique key one_id",
                                      "the check constraint cheap", "the trigger audit",
                                      "the table comment"}));
  EXPECT_FALSE(rewrite_in_place(productgrid_lite_program, g));

  // A MyISAM table loses nothing but is rebuilt; latin1 and binary product
  // columns are kept by the rebuild.
  auto myisam = plain;
  myisam[0][2] = "MyISAM";
  myisam[3][7] = "latin1";
  // An empty list of losses does not by itself allow a rewrite in place; the engine counts too.
  // MyISAM has no transactions, so changes to its rows cannot be rolled back.
  EXPECT_FALSE(rewrite_in_place(productgrid_lite_program, facts(myisam)));
  EXPECT_TRUE(rebuild_losses(productgrid_lite_program, facts(myisam)).empty());
  EXPECT_EQ(kept_product_charset(facts(myisam)), "latin1");
  auto binary = plain;
  // A binary(50) column has no character set of its own, so "binary" is derived from its type. In
  // a CREATE TABLE, CHAR(50) CHARACTER SET binary gives BINARY(50) again, which is why nothing is
  // lost.
  binary[3] = {"column", "2", "product", "binary(50)", "YES", "NULL", "", ""};
  EXPECT_EQ(kept_product_charset(facts(binary)), "binary");
  EXPECT_TRUE(rewrite_in_place(productgrid_lite_program, facts(binary)));
  // Binary bytes are hashed as they are, and pricegrid's digest leaves out the flag although the
  // table has one.
  EXPECT_EQ(digest_columns(pricegrid_program, facts(binary)),
            (std::vector<std::string>{"id", "product", "price"}));
  // A text product is converted first, because the hash is taken over bytes: é is one byte in
  // latin1 and two in utf8mb4, so the same name would hash differently.
  EXPECT_EQ(digest_columns(productgrid_lite_program, f),
            (std::vector<std::string>{"id", "CONVERT(product USING utf8mb4)", "price", "flag"}));

  // Versioning and partitions are lost too; a view or a referenced table is
  // not saved at all.
  auto versioned = plain;
  versioned[0][4] = "SYSTEM VERSIONED";
  versioned[0][5] = "partitioned";
  EXPECT_EQ(rebuild_losses(productgrid_lite_program, facts(versioned)),
            (std::vector<std::string>{"the system versioning with its history rows",
                                      "the partitioning"}));
  // An empty text means that the table can be saved.
  EXPECT_EQ(unsavable_table_problem(f), "");
  auto referenced = plain;
  // The fact gives the foreign key's name, the table that holds it and its delete rule, all of
  // which appear in the message.
  referenced.push_back({"refby", "0", "fk_item", "orders", "CASCADE", "", "", ""});
  EXPECT_EQ(unsavable_table_problem(facts(referenced)),
            "table orders references table test (foreign key fk_item, ON DELETE CASCADE); a "
            "save would change or lose its rows");
  auto view = plain;
  view[0][4] = "VIEW";
  EXPECT_EQ(unsavable_table_problem(facts(view)), "test is a view, not a table");
  // Only the table's own fact makes it exist. Without one there is nothing to lose, so the columns
  // that are absent are not reported.
  EXPECT_FALSE(facts({schema}).exists);
  EXPECT_TRUE(rebuild_losses(productgrid_lite_program, facts({schema})).empty());
}

// What a rebuild changes that the two definitions show, and nothing that
// they have alike.
TEST(PureProductStatements, DefinitionLosses) {
  const std::string created = "CREATE TABLE `t` (\n"
                              "  `id` int(11) DEFAULT NULL,\n"
                              "  `product` char(50) DEFAULT NULL,\n"
                              "  `price` int(11) DEFAULT NULL\n"
                              ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci";
  // Collations are passed beside the definitions because a definition leaves out a column's
  // collation when it is the table's default. Columns that hold no text have an empty one.
  const ColumnCollations utf8 = {{"id", ""}, {"product", "utf8mb4_general_ci"}, {"price", ""}};
  EXPECT_TRUE(definition_losses(created, created, utf8, utf8).empty());
  // The text is made hard to split: a comment with a doubled quote and a comma, a key name and a
  // table comment with spaces, and partitions that run over several lines.
  const std::string other =
      "CREATE TABLE `test` (\n"
      "  `id` int(11) NOT NULL,\n"
      "  `product` char(50) DEFAULT NULL COMMENT 'it''s, the name',\n"
      "  `price` int(11) DEFAULT NULL,\n"
      "  `note` text DEFAULT 'x',\n"
      "  PRIMARY KEY (`id`),\n"
      "  UNIQUE KEY `one name` (`product`),\n"
      "  KEY `by_price` (`price`),\n"
      "  CONSTRAINT `cheap` CHECK (`price` < 1000)\n"
      ") ENGINE=Aria DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci PAGE_CHECKSUM=1 "
      "ROW_FORMAT=PAGE COMMENT='a b' WITH SYSTEM VERSIONING\n"
      " PARTITION BY HASH (`id`)\n"
      "PARTITIONS 2";
  const ColumnCollations latin1 = {
      {"id", ""}, {"product", "latin1_swedish_ci"}, {"price", ""}, {"note", "latin1_swedish_ci"}};
  // The old definition comes first and the new one second, each with its collations in the same
  // order. The price column is alike in both and is not named. The product's collation is reported
  // although its line does not show one, since it comes from latin1.
  EXPECT_EQ(
      definition_losses(other, created, latin1, utf8),
      (std::vector<std::string>{
          "the definition of column id (int(11) NOT NULL)",
          "the definition of column product (char(50) DEFAULT NULL COMMENT 'it''s, the "
          "name', collation latin1_swedish_ci)",
          "the column note (with its data)", "the primary key", "the unique key one name",
          "the index by_price", "the check constraint cheap",
          "the engine Aria (the rebuild creates InnoDB)",
          "the table's default character set latin1", "the table's collation latin1_swedish_ci",
          "the table option PAGE_CHECKSUM=1", "the table option ROW_FORMAT=PAGE",
          "the table comment", "the system versioning with its history rows", "the partitioning"}));
  // A character set the rebuild keeps, written out in the new definition
  // only, is no difference.
  const std::string kept = "CREATE TABLE `t` (\n"
                           "  `id` int(11) DEFAULT NULL,\n"
                           "  `product` char(50) CHARACTER SET latin1 COLLATE latin1_swedish_ci "
                           "DEFAULT NULL,\n"
                           "  `price` int(11) DEFAULT NULL\n"
                           ") ENGINE=InnoDB DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci";
  // Both sides get these collations, so the product column compares as equal although only one
  // text writes its character set out.
  const ColumnCollations kept_latin1 = {
      {"id", ""}, {"product", "latin1_swedish_ci"}, {"price", ""}};
  const std::string implicit = "CREATE TABLE `test` (\n"
                               "  `id` int(11) DEFAULT NULL,\n"
                               "  `product` char(50) DEFAULT NULL,\n"
                               "  `price` int(11) DEFAULT NULL\n"
                               ") ENGINE=InnoDB DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci";
  EXPECT_TRUE(definition_losses(implicit, kept, kept_latin1, kept_latin1).empty());
  // Merged with the catalogue's losses: each named once, a column's
  // definition as the definitions give it.
  EXPECT_EQ(
      merged_losses({"the definition of column id (int(11) NOT NULL)", "the primary key",
                     "the definition of column price (int(11))", "the trigger audit"},
                    {"the primary key", "the definition of column price (int(11) COMMENT 'x')",
                     "the engine MyISAM (the rebuild creates InnoDB)"}),
      (std::vector<std::string>{"the definition of column id (int(11) NOT NULL)", "the primary key",
                                "the definition of column price (int(11) COMMENT 'x')",
                                "the trigger audit",
                                "the engine MyISAM (the rebuild creates InnoDB)"}));
}

// productgrid's data statements that read all of table test, and what the
// others read instead.
TEST(PureProductStatements, PartialDataStatements) {
  struct Case {
    const char *statement;
    // An empty reason means that the statement reads the whole table; otherwise this is the exact
    // wording expected.
    const char *reason;
  } cases[] = {
      {"SELECT id, product, price, flag FROM test ORDER BY id ASC", ""},
      {"select id,product,price,flag from test", ""},
      {"  SELECT `id`, product, price, flag FROM `test` ORDER BY price DESC, id;", ""},
      {"SELECT id, product, price, flag FROM test WHERE price > 3", "a WHERE condition"},
      {"SELECT id, product, price, flag FROM test LIMIT 1", "LIMIT"},
      {"SELECT id, product, price, flag FROM test ORDER BY id LIMIT 2", "LIMIT"},
      {"SELECT id, product, MAX(price), flag FROM test GROUP BY id", "GROUP BY"},
      {"SELECT DISTINCT id, product, price, flag FROM test", "GROUP BY"},
      {"SELECT t.id, product, price, flag FROM test t JOIN products p USING (product)", "a join"},
      {"SELECT id, product, price, flag FROM test, products", "a join"},
      {"SELECT id, product, price, flag FROM other ORDER BY id ASC", "another table (other)"},
      {"SELECT id, product, price, flag FROM shop.test",
       "a table named with its schema (shop.test)"},
      {"SELECT id, product, price * 2, flag FROM test",
       "fields other than id, product, price, flag"},
      {"SELECT price, id, product, flag FROM test", "fields other than id, product, price, flag"},
      {"SELECT id, product, price, flag FROM test UNION SELECT 1, 'x', 2, 0 FROM test",
       "a subquery or UNION"},
      {"SELECT id, product, price, flag FROM test ORDER BY RAND()", "a subquery or UNION"},
      {"SELECT id, product, price, flag FROM test PROCEDURE x", "more than a table after FROM"},
      {"SELECT id, product, price, flag FROM test WHERE product = 'a FROM b'", "a WHERE condition"},
  };
  // One reason is returned even where several would fit: the statement with MAX(price) and GROUP
  // BY reports the grouping, not the changed field. Case, spacing, backquotes, a closing semicolon
  // and a plain ORDER BY make no difference, and the word FROM inside a quoted text is not taken
  // for a keyword.
  for (const auto &c : cases)
    EXPECT_EQ(partial_statement_reason(c.statement, true), c.reason) << c.statement;
  // The second argument tells whether flag is among the expected fields; with false, the three
  // others alone are the full list.
  EXPECT_EQ(partial_statement_reason("SELECT id, product, price FROM test", false), "");
}
