// The shopping list editors' program-wide state, defined once in
// globals.cpp. Their functions are in shoplist.h.
#ifndef SHOPLIST_GLOBALS_H
#define SHOPLIST_GLOBALS_H

#include "ui/lookup.h"
#include "db/session.h"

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
  // The product or the yummy as read is SQL NULL (`product` is then "" and
  // `yummy` 0): the write-through check tells NULL from '' and 0.
  gboolean product_null;
  gboolean yummy_null;
};

// The last column is not shown: it tells that the row's id is NULL.
enum {
  COLUMN_ITEM_NUMBER,
  COLUMN_ITEM_PRODUCT,
  COLUMN_ITEM_YUMMY,
  COLUMN_ITEM_NUMBER_NULL,
  NUM_ITEM_COLUMNS
};

// Element i describes row i of the items store; both always hold the same
// number of rows.
extern GArray *articles;
// How many elements of `articles` hold each number (rows whose id is NULL
// hold none). Kept by the row helpers (shoplist.h), so that every change of
// `articles` goes through them.
extern std::unordered_map<gint, int> number_uses;
extern GtkWidget *window;

// Connection values of the seeding loader, set by main.
extern std::string url;
extern std::string user;
extern std::string pass;
extern std::string database;

// The write-through editor's connection (driver, con, stmt and res, see
// connection.h; opened by main), with what opening it again needs. It
// takes several statements per text.
extern Session session;
// Buffer of the statement a write-through handler runs.
extern std::stringstream sql_str;
// The id the next added row starts from.
extern int counter;
// Set when a change's answer was lost and the list could not be read
// again: the grid may differ from the table until the next handler reads
// it.
extern bool list_unsure;

// Whether the caption tells the outcome of a failed load and of every
// write-through (shoplist-live).
extern bool caption_tells_outcome;

// Test hook: called, when set, between the seeding and the query of the
// seeding loader. Tests use it to play another client.
extern void (*after_seeding)();

// Releases what the globals above hold and sets them back as at start,
// with the state of the shared modules (unsaved edits, the outcome label,
// the reports): the main window is destroyed, the rows are released and the session closed. For the
// tests and the end of the process.
void reset_shoplist_state();

#endif
