// The values as read: what a grid's list store keeps of each cell besides
// what the cell shows, so that a save writes every cell nobody edited back
// to the table exactly as it came.
//
// A store that keeps them has two hidden columns after its n shown ones:
// - column n, the NULL marks (G_TYPE_UINT): bit i is set while shown column
//   i holds the SQL NULL it was read as. The cell itself holds the empty
//   text (a null string), 0 or an unticked box.
// - column n + 1, the kept values (G_TYPE_STRV): null for most rows;
//   otherwise n texts, one per shown column, each "" or the SQL text of the
//   value as read when the cell cannot show it exactly (a character the
//   text conversion replaces, bytes that are not UTF-8, a number the cell
//   cannot hold).
// An edit that changes a cell forgets both for that cell.
#ifndef GRIDORA_KEPT_VALUES_H
#define GRIDORA_KEPT_VALUES_H

#include <gtk/gtk.h>

#include <string>

// A list store with the `n` shown columns of `types` and the two hidden ones.
GtkListStore *new_store_keeping_values(int n, const GType *types);
// The two hidden columns of such a store.
gint null_column(GtkTreeModel *model);
gint original_column(GtkTreeModel *model);

// Records in `kept` (made on first use, `n` texts, "" for the other
// columns) the SQL text that writes `raw`, read for shown column `i` of grid
// type `type`, back unchanged (original_value in sql_text.h).
void keep_original(gchar **&kept, int n, int i, const std::string &raw, GType type);
// Whether `shown`, the grid's form of the text `raw`, has exactly its bytes.
bool shown_exactly(const char *shown, const std::string &raw);

// Forgets the NULL mark and the kept value of one cell after an edit.
void forget_original(GtkListStore *store, GtkTreeIter *iter, gint column);

// The SQL text that a save writes for the unedited cell `i` of a row with
// these marks: "NULL", its kept value, or null when the cell's own value is
// to be written.
const char *value_as_read(guint nulls, gchar *const *kept, int i);

#endif
