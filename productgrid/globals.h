// The product list editors' program-wide state, defined once in globals.cpp,
// and the table of constants by which productgrid, productgrid-lite and
// pricegrid differ.
#ifndef PRODUCTGRID_GLOBALS_H
#define PRODUCTGRID_GLOBALS_H

#include "ui/lookup.h"
#include "db/session.h"
#include "shell/shell.h"
#include "shell/shell_globals.h"

#include "row_digest.h"

#include <gtk/gtk.h>

#include <sstream>
#include <string>
#include <vector>

namespace sql {
class Driver;
class Connection;
class Statement;
class ResultSet;
} // namespace sql

// productgrid's presets of the two statements of the "Data source" dialog.
#define EXAMPLE_QUERY_1 "SELECT id, product, price, flag FROM test ORDER BY id ASC"
#define EXAMPLE_QUERY_2 "SELECT product FROM products ORDER BY product ASC"

// Newline prefix of the error reports.
#define NL "\n"

// One row of table test. `product` is UTF-8 text owned by the record,
// always allocated with the GLib allocator; null when the row's product is
// SQL NULL. `nulls` and `kept` are the row's values as read (kept_values.h,
// bit and text i for store column i): the loader fills them, the model
// builder hands them to the store, which keeps them up to date from then
// on. `kept` is owned by the record and null for most rows.
struct Item {
  gboolean fixed; // the sold flag (column flag)
  gint number;
  gchar *product;
  gint price;
  guint nulls;
  gchar **kept;
};

enum {
  COLUMN_ITEM_FIXED,
  COLUMN_ITEM_NUMBER,
  COLUMN_ITEM_PRODUCT,
  COLUMN_ITEM_PRICE,
  NUM_ITEM_COLUMNS
};
// The hidden columns of the items store, after the shown ones: the NULL
// marks (G_TYPE_UINT, bit COLUMN_ITEM_x set while that cell holds the SQL
// NULL it was read as; the cell itself then holds a null text, 0 or FALSE)
// and the kept values (G_TYPE_STRV), as kept_values.h describes.
enum { COLUMN_ITEM_NULLS = NUM_ITEM_COLUMNS, COLUMN_ITEM_KEPT, NUM_ITEM_STORE_COLUMNS };

// What one of the three programs reads, shows and writes.
struct ProductProgram {
  // The data statement, and the lookup statement (null in a program whose
  // Number column has the digits drop-down instead of a product list).
  std::string (*data_statement)();
  std::string (*lookup_statement)();
  // Whether the running lines show the statement in single quotes.
  bool quoted_running;
  // Whether the sold flag is read (column 4), shown as "Sold?" and saved.
  bool has_flag;
  // The column definitions of the statement that creates table test.
  const char *table_columns;
  // What stands between two values of an INSERT.
  const char *value_separator;
};

extern const ProductProgram productgrid_program;
extern const ProductProgram productgrid_lite_program;
extern const ProductProgram pricegrid_program;

// The program that is running (chosen by its entry point).
extern const ProductProgram *program;

// The program's connection (driver, con, stmt and res, see connection.h),
// with what opening it again needs. A load or save makes sure of it first.
extern Session session;
// The connection of saves alone (see batch.h): save_con and save_stmt are
// null until the first save opens them.
extern sql::Connection *save_con;
extern sql::Statement *save_stmt;
extern Session save_session;
// Buffer of the statement the save builds.
extern std::stringstream sql_str;
// The number the next added row gets: the loaded rows counted, plus one
// per row added, minus one per row removed.
extern int counter;
// One Item per row of the items store, in store order.
extern GArray *articles;
// The lookup values (Prod records, see lookup.h).
extern GArray *products;
// The grid's view, its items store and the store of its drop-down (the
// lookup values, or the digits).
extern GtkWidget *treeview;
extern GtkTreeModel *items_model;
extern GtkTreeModel *products_model;
// Why the grid does not stand for the rows of table test (its load failed or
// stopped part-way, or nothing was loaded yet), or empty when it does: every
// load of the data statement sets it and a save refuses while it is not empty.
extern std::string grid_load_problem;
// The rows the last load of the data statement read, as a digest of their
// values as read (row_digest.h): a save compares table test with it before
// it writes.
extern RowDigest loaded_rows;
// The hash of each of those rows (row_hash), in the order read: when table
// test no longer has the digest, a save compares it row by row with them
// and keeps what other clients changed. After a save, the hashes of the
// rows it wrote.
extern std::vector<unsigned long long> loaded_hashes;
// Whether they stand for `loaded_rows`: set by a load that read every row
// and by every save.
extern bool loaded_hashes_known;
// What the user has agreed to for the grid loaded last, so that a question
// is asked once per loaded grid: the losses of a rebuild (as the save
// names them), and that productgrid's data statement reads only part of
// table test. Every load forgets them.
extern std::string accepted_losses;
extern bool accepted_partial_statement;
// Set by a save of the grid loaded last: table test then held the grid's
// rows, and `loaded_rows` is their digest, whatever the data statement
// read, so that a later save is checked as after a load of all of table
// test. Every load clears it.
extern bool grid_saved_whole;
// The main window of each program, `window`, and the other widgets of
// productgrid's window shell, which only productgrid uses (`vbox`, `entry1`,
// `entry2`, `sw`; shell/shell_globals.h), are defined in globals.cpp. What
// productgrid's window shell is given: the handlers and those globals.
extern const ShellProgram productgrid_shell;

// Releases what the globals above hold and sets them back as at start,
// with the state of the shared modules (unsaved edits, the outcome label,
// the reports): the main window is destroyed, the rows and the lookup list are released, both
// sessions closed, and no program is chosen. For the tests and the end of the process.
void reset_productgrid_state();

#endif
