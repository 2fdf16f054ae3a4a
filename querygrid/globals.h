// querygrid's program-wide state, defined once in globals.cpp.
#ifndef QUERYGRID_GLOBALS_H
#define QUERYGRID_GLOBALS_H

#include "lookup.h"
#include "session.h"
#include "shell.h"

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

extern sql::Driver *driver;
extern sql::Connection *con;
extern sql::Statement *stmt;
extern sql::ResultSet *res;
extern std::stringstream sql_str;
extern std::string fld_arr[MAX_FIELDS];
extern std::string tbl_name;
extern int fld_cnt;
extern GType TypeArr[MAX_FIELDS];
extern GtkWidget *treeview;
extern GtkTreeModel *items_model;
extern GtkTreeModel *products_model;
// The lookup values; each Prod text is new[]-allocated, released with delete[].
extern GArray *products;
// window, vbox, sw, entry1 and entry2: see shell.h.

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

// The program's connection: driver, con, stmt and res above, with what
// opening it again needs. A load or save makes sure of it first.
extern Session session;

#endif
