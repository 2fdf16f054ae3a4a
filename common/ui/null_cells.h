// How a grid shows a cell that holds SQL NULL, in a store that keeps the
// values as read (kept_values.h): a grey, slanted "NULL" in text and number
// cells and the inconsistent state in a check box, so that it differs at a
// glance from an empty text, a 0 and an unticked box. And when an edit
// changes such a cell.
#ifndef GRIDORA_NULL_CELLS_H
#define GRIDORA_NULL_CELLS_H

#include <gtk/gtk.h>

#include <string>

// What a text or number cell holding NULL shows.
#define NULL_MARK "NULL"

// Whether shown column `column` of the row at `iter` holds NULL.
bool cell_is_null(GtkTreeModel *model, GtkTreeIter *iter, gint column);
// Makes `renderer` of `view_column`, which shows store column `column`,
// draw the NULL mark while the cell holds NULL.
void show_null_cells(GtkTreeViewColumn *view_column, GtkCellRenderer *renderer, gint column);
// Gives a text renderer the mark's colour, to be switched on by
// set_null_look.
void prepare_null_look(GtkCellRenderer *renderer);
// The look of a prepared text renderer: the mark's colour and slant when
// `null`, the usual look otherwise (the text is the caller's).
void set_null_look(GtkCellRenderer *renderer, bool null);

// A cell shows at most this many characters of its text, then "…"; the
// drop-down list of a cell shows at most LIST_ROW_CHARS of each value. The
// whole text stays in the store (it is copied, saved and edited whole):
// a cell sized to a very long text would make the grid's windows, and a
// drop-down's window, wider than the window system allows.
#define CELL_SHOWN_CHARS 1000
#define LIST_ROW_CHARS 200
// `text` cut to at most `chars` characters, with "…" after the cut (a text
// that is not valid UTF-8 is cut at its first invalid byte).
std::string cut_text(const char *text, long chars);
// Makes text `renderer` of `view_column`, which shows store column
// `column` through its "text" attribute, show at most CELL_SHOWN_CHARS
// (show_null_cells does this itself).
void cut_long_cells(GtkTreeViewColumn *view_column, GtkCellRenderer *renderer, gint column);
// Makes the drop-down `combo`, whose values are in column `text_column`
// of its list, show at most LIST_ROW_CHARS of each value.
void cut_long_list_rows(GtkComboBox *combo, gint text_column);

// The text a text or number cell shows: NULL_MARK, or its text or number.
std::string shown_text(GtkTreeModel *model, GtkTreeIter *iter, gint column);
// Whether `new_text` from an edit of the cell changes what it shows, and so
// must be stored, also when it is the empty text or 0 over a NULL. A null
// `new_text` (a drop-down left with nothing chosen) changes nothing.
bool edit_changes_cell(GtkTreeModel *model, GtkTreeIter *iter, gint column, const gchar *new_text);

#endif
