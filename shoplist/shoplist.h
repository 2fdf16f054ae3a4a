// The functions of the shopping list editors.
#ifndef SHOPLIST_SHOPLIST_H
#define SHOPLIST_SHOPLIST_H

#include "globals.h"
#include "ui/outcome.h"

// The loader and the editing handlers. Each program links one set: the
// in-memory one (memory.cpp, seeding loader) or the write-through one
// (live.cpp, live loader). load_items is the loader with what it reported;
// add_items the same without. State kept by the write-through handlers
// (live.cpp): the server's error code of the last write that failed, and
// on a cluster the number a write claims (set before the write, taken by
// it); the rest is in globals.h.
ErrorReport load_items();
void add_items();
void add_item(GtkWidget *button, gpointer data);
void remove_item(GtkWidget *widget, gpointer data);
void cell_edited(GtkCellRendererText *cell, const gchar *path_string, const gchar *new_text,
                 gpointer data);
// What --help says of the two in-memory programs (memory.cpp).
extern const char in_memory_summary[];

// The two loader forms (hw.cpp), each returning what it reported. When the
// user cancels (db/cancel.h), the statement running on the server is ended
// and ActionCancelled thrown, `articles` holding the rows fetched so far.
ErrorReport add_items_seeding();
ErrorReport add_items_live();

// The record of the current row of a result of id, produs, yummy, read as
// the load reads it; it owns its product text.
Item read_item(sql::ResultSet *rs);

// Reads table test again through `stmt` into `articles` and `store`, and
// sets `counter` to the number of rows, as the live load does, but prints
// nothing. A failure is reported and leaves grid and array as they were;
// the result tells whether the grid now shows the table. A cancel ends the
// query on the server (also inside a write whose COMMIT was sent: it only
// reads) and throws ActionCancelled, grid and array as they were.
bool reread_items(GtkListStore *store);

// Grid and window (grid.cpp): the store of `articles`, loaded, with what
// the loader reported; create_items_model without it. A load the user
// cancelled gives no store, `cancelled` set, `articles` empty.
ModelLoad load_items_model();
GtkTreeModel *create_items_model();
void add_columns(GtkTreeView *treeview, GtkTreeModel *items_model, GtkTreeModel *numbers_model);
// Builds and shows the main window; the items are loaded on the way. A
// slow load shows the window first, in the busy state; when it is
// cancelled the window has neither grid nor buttons, but a Load button
// beside the outcome line that loads again. State kept (grid.cpp): the
// window's box and the grid's scrolled window.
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
