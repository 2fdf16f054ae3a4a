// The functions of the product list editors.
#ifndef PRODUCTGRID_PRODUCTGRID_H
#define PRODUCTGRID_PRODUCTGRID_H

#include "globals.h"
#include "ui/outcome.h"

#include <functional>
#include <string>
#include <vector>

// Loaders (hw.cpp): read the data statement into `articles` and the lookup
// statement into `products`, printing their progress lines; every failure
// is reported and the loader returns normally, with what it reported.
ErrorReport read_items();
ErrorReport read_products();
// The same without what was reported (grid.cpp).
void add_items();
void add_products();
// The Item of the current row of `r`, a result of the program's columns
// (id, product, price and, with the flag, flag) read as a load reads them.
Item read_loaded_item(sql::ResultSet *r);
// The load's first statement, sent before anything of the grid shown now
// goes, so that a connection that is gone is found by it and not by a
// ping: the data statement runs now, once more on a reopened connection
// when the connection was gone (a read may run twice), and add_items
// takes its result or its error. False when the server cannot be reached:
// reported with the line that nothing was done (as session_ready does),
// nothing waits for add_items.
bool send_data_statement();
// Whether a result (or an error) waits for add_items; forget_sent_data()
// drops it. State kept for it (hw.cpp, one struct): whether the statement
// was sent ahead, its result and what it threw.
bool data_statement_sent();
void forget_sent_data();

// The record handlers: with null data they take the grid of the globals
// (items_model, treeview); the button window passes its store or view.
void add_item(GtkWidget *button, gpointer data);
void remove_item(GtkWidget *widget, gpointer data);
void save_items(GtkWidget *button, gpointer data);
// Loads the grid again from the statements of entry1 and entry2 into sw.
void add_treeview();

// Releases `articles` or `products` with their texts; both become null.
void release_articles();
void release_products();

// Grid models and view (grid.cpp). new_items_list_store() is an empty
// items store with its hidden columns.
GtkListStore *new_items_list_store();
void release_item(Item &item);
// The stores of `articles` and `products`, loaded, with what their loaders
// reported; create_*_model without it. A load the user cancelled
// (db/cancel.h) gives no store, `cancelled` set: `articles` and what the
// loaders set are as before it.
ModelLoad load_items_model();
ModelLoad load_products_model();
// Appends `item` to `store` (its texts are copied).
void append_item_row(GtkListStore *store, const Item &item, GtkTreeIter *row = NULL);
// The grid's store and `articles` lose the rows at the positions of
// `dropped` (ascending) and get the rows of `added`, a store of the same
// columns, at their end.
void merge_grid_rows(GtkListStore *store, const std::vector<guint> &dropped, GtkTreeModel *added);
GtkTreeModel *create_items_model();
GtkTreeModel *create_products_model();
void add_columns(GtkTreeView *treeview, GtkTreeModel *items_model, GtkTreeModel *products_model);
// Loads both models and builds the grid view over them. The view owns the
// models; `items` and `list` receive them (borrowed). The window tells how
// the load went: a failure always, a load that worked when `tell_success`.
// A cancelled load gives null, told by the caller.
GtkWidget *create_grid_view(GtkTreeModel **items, GtkTreeModel **list, bool tell_success = true,
                            bool *cancelled = nullptr);

// Cell handlers: `data` is the items store.
void cell_edited(GtkCellRendererText *cell, const gchar *path_string, const gchar *new_text,
                 gpointer data);
void fixed_toggled(GtkCellRendererToggle *cell, const gchar *path_str, gpointer data);
// The grid's keys (grid_keys.h): Ctrl+0 sets the cell to SQL NULL (every
// column of the table a save writes takes it); whether a cell holds NULL.
void set_cell_null(GtkTreeModel *model, GtkTreeIter *iter, gint column, const char *title);
bool product_cell_null(GtkTreeModel *model, GtkTreeIter *iter, gint column);

// Saving (save.cpp, save_attempt.h): foreach_func appends the INSERT of
// one grid row to the RowInserts in `user_data`.
struct RowInserts {
  std::string table;
  std::vector<std::string> statements;
  // When given, also gets the hash (written_row_hash) of each row.
  std::vector<unsigned long long> *hashes = nullptr;
};
gboolean foreach_func(GtkTreeModel *model, GtkTreePath *path, GtkTreeIter *iter,
                      gpointer user_data);

// The window of productgrid-lite and pricegrid (button_window.cpp): caption,
// grid and the three buttons, shown. Loads the grid on the way; a load that
// is slow shows the window first, in the busy state, and when it is
// cancelled the window has neither grid nor buttons, but a Load button
// beside the outcome line that loads again. State kept there: the window's
// box and the grid's scrolled window.
GtkWidget *build_button_window();
// Their whole program: connect, build the window, run until it is closed.
int run_button_program(int argc, char **argv, const ProductProgram &p);

#endif
