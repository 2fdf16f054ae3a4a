// The shopping list editors' program-wide state, defined once in
// globals.cpp, and the functions the three programs share.
#ifndef SHOPLIST_GLOBALS_H
#define SHOPLIST_GLOBALS_H

#include "session.h"

#include <gtk/gtk.h>

#include <sstream>
#include <string>
#include <unordered_map>

namespace sql {
class Driver;
class Connection;
class Statement;
class ResultSet;
} // namespace sql

// One shopping list row: the table's id, produs and yummy.
struct Item {
  gint number;
  gchar *product; // UTF-8, owned by the record (g_free)
  gint yummy;
  gboolean number_null; // the id is SQL NULL; `number` is then 0 and means nothing
};

// The last column is not shown: it tells that the row's id is NULL.
enum {
  COLUMN_ITEM_NUMBER,
  COLUMN_ITEM_PRODUCT,
  COLUMN_ITEM_YUMMY,
  COLUMN_ITEM_NUMBER_NULL,
  NUM_ITEM_COLUMNS
};
enum { COLUMN_NUMBER_TEXT, NUM_NUMBER_COLUMNS };

// Entries of the Number drop-down: "0" to "9".
#define N_NUMBERS 10

// Element i describes row i of the items store; both always hold the same
// number of rows.
extern GArray *articles;
// How many elements of `articles` hold each number (rows whose id is NULL
// hold none). Kept by the row helpers below, so that every change of
// `articles` goes through them.
extern std::unordered_map<gint, int> number_uses;
extern GtkWidget *window;

// Connection values of the seeding loader, set by main.
extern std::string url;
extern std::string user;
extern std::string pass;
extern std::string database;

// The connection of the write-through editor, opened by main.
extern sql::Driver *driver;
extern sql::Connection *con;
extern sql::Statement *stmt;
extern sql::ResultSet *res;
// The write-through editor's connection: driver, con, stmt and res above,
// with what opening it again needs. Every handler makes sure of it first.
extern Session session;
// Buffer of the statement a write-through handler runs.
extern std::stringstream sql_str;
// The id the next added row starts from.
extern int counter;
// Set when a change's answer was lost and the list could not be read
// again: the grid may differ from the table until the next handler reads
// it.
extern bool list_unsure;

// Called, when set, between the seeding and the query of the seeding
// loader. Tests use it to play another client.
extern void (*after_seeding)();

// The loader and the editing handlers. Each program links one set: the
// in-memory one (memory.cpp, seeding loader) or the write-through one
// (live.cpp, live loader).
void add_items();
void add_item(GtkWidget *button, gpointer data);
void remove_item(GtkWidget *widget, gpointer data);
void cell_edited(GtkCellRendererText *cell, const gchar *path_string, const gchar *new_text,
                 gpointer data);

// The two loader forms (hw.cpp).
void add_items_seeding();
void add_items_live();

// Reads table test again through `stmt` into `articles` and `store`, and
// sets `counter` to the number of rows, as the live load does, but prints
// nothing. A failure is reported and leaves grid and array as they were;
// the result tells whether the grid now shows the table.
bool reread_items(GtkListStore *store);

// Grid and window (grid.cpp).
GtkTreeModel *create_items_model();
GtkTreeModel *create_numbers_model();
void add_columns(GtkTreeView *treeview, GtkTreeModel *items_model, GtkTreeModel *numbers_model);
// Builds and shows the main window; the items are loaded on the way.
void build_shoplist_window();

// Row helpers: change `articles`, `number_uses` and the store together.
// Adds `item` to `number_uses`, for records appended to `articles` alone.
void count_number(const Item &item);
// How many elements of `articles` have a NULL id.
guint null_number_rows();
// `item.product` passes to the array; `iter` receives the new row.
void append_item(GtkListStore *store, const Item &item, GtkTreeIter *iter);
// Removes row i, which `iter` points at.
void remove_item_at(GtkListStore *store, GtkTreeIter *iter, guint i);
// The row's id becomes `number`, or NULL when `null` is set.
void set_item_number(GtkListStore *store, GtkTreeIter *iter, guint i, gint number,
                     gboolean null = FALSE);
// Copies `product`; the old text is released.
void set_item_product(GtkListStore *store, GtkTreeIter *iter, guint i, const gchar *product);
// Releases every record and empties `articles`.
void clear_items();
// The selected row of `treeview`: its store, iterator and index. FALSE when
// no row is selected.
gboolean selected_item(GtkTreeView *treeview, GtkListStore **store, GtkTreeIter *iter, guint *i);
// The row that `path_string` names in `model`: iterator and index.
gboolean item_at_path(GtkTreeModel *model, const gchar *path_string, GtkTreeIter *iter, guint *i);

#endif
