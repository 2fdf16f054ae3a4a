// querygrid's functions, one group per source file.
#ifndef QUERYGRID_QUERYGRID_H
#define QUERYGRID_QUERYGRID_H

#include "globals.h"
#include "text/grid_text.h"
#include "text/statement_analysis.h"
#include "ui/kept_values.h"
#include "ui/outcome.h"

#include <string>
#include <vector>

// analysis.cpp: the field names and the table name of the data statement
// (text/statement_analysis.h).
// Analyses the text of entry1 into fld_arr, fld_cnt, tbl_name and
// where_clause. A statement that is not valid (see StatementParts) or has
// more than MAX_FIELDS fields is refused with a console line: the result is
// false, the statement must not be sent, and the globals are not set.
bool fld_extract();
// The same for the statement `s`.
bool fld_extract_from(const std::string &s);

// typing.cpp: the grid type of every field, from the catalogue.
GType grid_type(const std::string &data_type);
void types_extract();

// models.cpp and hw.cpp: the two stores behind the grid.
// load_items_model: the analysis, the type queries (sent once more on a
// new connection when the connection turns out lost) and the data
// statement; `typed`, when given, runs once the types are read and the data
// statement has given all its rows or failed, before the store is returned.
// No store when the analysis refused the statement (no report then), the
// load failed (with its report) or was cancelled (db/cancel.h: `cancelled`
// set, `typed` not run, so that the grid before it stays). `rows_read`,
// when given, runs once the data statement has given all its rows, while
// the grid before the load still stands: when it throws ActionCancelled,
// the load is cancelled as well.
ModelLoad load_items_model(void (*typed)() = nullptr, void (*rows_read)() = nullptr);
// The lookup statement's rows into `products`, and what was reported; a
// cancel (db/cancel.h) throws ActionCancelled, the rows read so far left
// in `products`.
ErrorReport read_products();
// The lookup list's store, with the rows read before a failure: the list
// read ahead when there is one.
ModelLoad load_products_model();
// Reads the lookup list ahead, into an array of its own, while the grid
// shown still stands (a `rows_read` of load_items_model), so that a cancel
// there keeps that grid and its list: ActionCancelled is thrown then, and
// nothing is kept. forget_lookup_ahead() drops what was read ahead. State
// kept for it (models.cpp, one struct): whether it was read, its array and
// what was reported.
void read_lookup_ahead();
void forget_lookup_ahead();
// The same without what was reported.
GtkTreeModel *create_items_model(void (*typed)() = nullptr);
void add_products();
GtkTreeModel *create_products_model();
// Frees `products` and its texts; `products` is null afterwards.
void release_products();
// The store type of a field of grid type `type`. An items store keeps the
// values as read (kept_values.h).
GType store_type(GType type);
GtkListStore *new_items_store(int cnt, const GType *types);
// Appends the current row of `rs` to `store`; returns the row's hash as
// read (row_check.h).
uint64_t read_items_row(GtkListStore *store, sql::ResultSet *rs, int cnt, const GType *types);

// view.cpp: the grid in the main window. add_treeview loads it again from
// the statements of entry1 and entry2 into sw (Yes in the "Data source"
// dialog). State kept there: the statements and their analysis the grid
// shown was loaded with (one struct), which a cancelled load puts back.
void add_treeview();
void add_columns(GtkTreeView *treeview, GtkTreeModel *items_model, GtkTreeModel *products_model);

// editing.cpp: in-memory editing. New and Delete of the Edit menu.
void add_item(GtkWidget *button, gpointer data);
void remove_item(GtkWidget *widget, gpointer data);
void cell_edited(GtkCellRendererText *cell, const gchar *path_string, const gchar *new_text,
                 gpointer data);
void fixed_toggled(GtkCellRendererToggle *cell, const gchar *path_str, gpointer data);
// The number atoi reads from `text`, kept within the range of int.
int cell_number(const char *text);
// Ctrl+0 (grid_keys.h): the cell becomes SQL NULL when its field takes it.
void set_cell_null(GtkTreeModel *model, GtkTreeIter *iter, gint column, const char *title);
// Whether the cell holds NULL (null_cells.h), for the grid's keys.
bool grid_cell_null(GtkTreeModel *model, GtkTreeIter *iter, gint column);

// save.cpp: writing the grid back (see save.h). Save of the Edit menu.
void save_items(GtkWidget *button, gpointer data);
// Benchmark hook: the save that "Save Anyway" runs, without the check
// against other clients' changes (the benchmark measures the check's cost
// by it).
void save_items_unchecked();

#endif
