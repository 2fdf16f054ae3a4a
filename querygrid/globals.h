// querygrid's program-wide state, defined once in globals.cpp.
#ifndef QUERYGRID_GLOBALS_H
#define QUERYGRID_GLOBALS_H

#include "ui/lookup.h"
#include "db/row_check.h"
#include "db/session.h"
#include "shell/shell.h"
#include "shell/shell_globals.h"

#include <gtk/gtk.h>

#include <sstream>
#include <string>

namespace sql {
class Driver;
class Connection;
class Statement;
class ResultSet;
} // namespace sql

#define EXAMPLE_QUERY_1 "SELECT products, no, price, flag FROM test"
#define EXAMPLE_QUERY_2 "SELECT product FROM products ORDER BY product ASC"

// Most fields a data statement may select.
#define MAX_FIELDS 20

// driver, con, stmt and res: see connection.h.
// Buffer of the statement the save builds.
extern std::stringstream sql_str;
// The field names of the data statement, as the last analysis found them:
// fld_arr[0] to fld_arr[fld_cnt].
extern std::string fld_arr[MAX_FIELDS];
// The table name of the data statement.
extern std::string tbl_name;
// The index of the last field in fld_arr (one less than the field count).
extern int fld_cnt;
// The grid type of each field, from the catalogue (0: kept as text).
extern GType TypeArr[MAX_FIELDS];
// The grid's view and its store, null before the first load.
extern GtkWidget *treeview;
extern GtkTreeModel *items_model;
// The list store of the lookup values, behind the drop-down of text cells.
extern GtkTreeModel *products_model;
// The lookup values (Prod records, see lookup.h).
extern GArray *products;
// The window shell's widgets `window`, `vbox`, `entry1`, `entry2` and `sw`
// (shell/shell_globals.h) are defined in globals.cpp. What the window shell
// is given: querygrid's handlers and those globals.
extern const ShellProgram querygrid_shell;

// The newline prefix of querygrid's reports.
#define NL "\n"

// The data statement's text from its WHERE on (empty when it has none), as
// the last analysis found it.
extern std::string where_clause;

// The loaded grid. Store column i holds field i with the type grid_types[i]
// (a field of type 0 is kept as text); after the grid_fld_cnt + 1 field
// columns come two hidden ones, see models.cpp. grid_table_rows is the
// number of table rows the grid stands for: the rows it was loaded from, or
// written by the last save.
extern int grid_fld_cnt;
extern GType grid_types[MAX_FIELDS];
extern long grid_table_rows;
// The rows of the table the grid stands for, as the load read them or the
// last save left them (row_check.h): a save replaces them only while the
// table still holds exactly these.
extern LoadedRows grid_loaded_rows;
// Whether the user agreed, for the grid as loaded, that a save rewrites the
// rows of a table with triggers, a history or rows referred to.
extern bool grid_rewrite_agreed;
// Whether the result column of each field may hold NULL (from the data
// statement's result), so that Ctrl+0 may set a cell of it to NULL.
extern bool grid_takes_null[MAX_FIELDS];

// The program's connection (driver, con, stmt and res, see connection.h),
// with what opening it again needs. A load or save makes sure of it first.
extern Session session;
// The connection of saves alone (see batch.h): save_con and save_stmt are
// null until the first save opens them.
extern sql::Connection *save_con;
extern sql::Statement *save_stmt;
extern Session save_session;

// Releases what the globals above hold and sets them back as at start,
// with the state of the shared modules (unsaved edits, the outcome label,
// the reports): the main window is destroyed (and with it the grid and its stores), the grid view
// alone when it has none; the lookup list and the statement entries are released and both sessions
// closed. For the tests and the end of the process.
void reset_querygrid_state();

#endif
