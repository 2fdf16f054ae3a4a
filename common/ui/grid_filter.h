// Find and filter in a grid: which cells match a text, and a filter that
// shows only the rows that match.
//
// A cell matches when the text it shows contains the searched text,
// whatever the case: a number as its digits, a text as it is; a check box
// shows no text and never matches. A cell holding SQL NULL matches nothing,
// unless NULLs are asked for: then it is searched as the "NULL" it shows.
//
// While a filter is on, a filter model sits between the grid's list store
// and its view; without one the view shows the store itself. The rows shown
// are those that matched when the filter's text was last set, and every row
// added meanwhile (New, a paste, an undo that puts a row back): a row does
// not vanish under the cursor while it is edited. Whoever gets a path or an
// iterator of the view (a renderer's "edited", the selection) turns it into
// the store's with store_path_of, store_iter_of or selected_store_row
// before changing the store. A click on a column title still sorts the
// store itself, also while a filter is on.
//
// State kept here (grid_filter.cpp): per view, while a filter is on, its
// text, the rows it shows and the column titles' sort ids; per store, once
// a search asked for it, the search text of its rows; and one hook told
// whenever a filter of any grid starts, changes or ends.
#ifndef GRIDORA_GRID_FILTER_H
#define GRIDORA_GRID_FILTER_H

#include <gtk/gtk.h>

#include <string>
#include <vector>

// `text` as a search compares it: case folded.
std::string folded_text(const std::string &text);
// Whether `shown` contains `folded_needle` (from folded_text), whatever the
// case; the empty needle is contained in every text.
bool text_contains(const std::string &shown, const std::string &folded_needle);

// What to look for: the text folded, and whether NULL cells are searched.
struct GridSearch {
  std::string folded;
  bool match_null = false;
};
GridSearch grid_search(const std::string &text, bool match_null);

// The view columns of `view` shown, in order; the store column a view
// column shows (-1 for none); whether that store column of the row at
// `iter` of `model` (the view's model or the store) holds SQL NULL.
std::vector<GtkTreeViewColumn *> grid_shown_columns(GtkTreeView *view);
gint grid_store_column(GtkTreeViewColumn *column);
bool grid_cell_null(GtkTreeView *view, GtkTreeModel *model, GtkTreeIter *iter, gint column);

// Whether view column `column` of `view` shows, for the row at `iter` of
// the store `store`, a text that matches `search` (see above).
bool grid_cell_matches(GtkTreeView *view, GtkTreeViewColumn *column, GtkTreeModel *store,
                       GtkTreeIter *iter, const GridSearch &search);
// Whether a shown column of the row matches.
bool grid_row_matches(GtkTreeView *view, GtkTreeModel *store, GtkTreeIter *iter,
                      const GridSearch &search);

// The search text of the grid's rows (grid_filter.cpp keeps it on the
// store, made while the window is idle and again after a change of the
// rows): prepare_grid_search starts making it. Once it is made,
// indexed_find looks for the next cell (the one before, `backward`) that
// matches `search`, in the store's rows shown and their shown columns,
// from store row `row`, shown column `cell` (itself included when
// `include_start`), wrapping around; it returns false while the text is
// not made (the caller reads the cells then), else true with the row and
// column found (-1 for none). The filter chooses its rows through it too.
void prepare_grid_search(GtkTreeView *view);
bool indexed_find(GtkTreeView *view, const GridSearch &search, int row, int cell, bool backward,
                  bool include_start, int *found_row, int *found_cell);

// Turns the filter of `view` on (or changes it) to show only the rows that
// match `text`; an empty text ends the filter.
void set_grid_filter(GtkTreeView *view, const std::string &text, bool match_null);
// Ends the filter of `view`, if one is on: the view shows the store again.
// A new load ends it too: a grid over a new store has none, and a store
// emptied (to be filled again, as shoplist-live reads its list again) ends
// it once the change is over.
void end_grid_filter(GtkTreeView *view);
bool grid_filtered(GtkTreeView *view);
// The filter's text ("" without one).
std::string grid_filter_text(GtkTreeView *view);

// The list store under `view` (its model, or the filter's child).
GtkTreeModel *grid_store(GtkTreeView *view);
// The path in `store` of the row that the path `path_string` of the view
// over it names (the same path without a filter); null when there is none.
// The caller frees it.
GtkTreePath *store_path_of(GtkTreeModel *store, const gchar *path_string);
// The store's iterator of the row at `view_iter` of the model of `view`.
void store_iter_of(GtkTreeView *view, GtkTreeIter *view_iter, GtkTreeIter *store_iter);
// The store's iterator of the selected row; false when none is selected.
bool selected_store_row(GtkTreeView *view, GtkTreeIter *store_iter);
// The view's path of the store's row at `store_iter`; null when it is not
// shown. The caller frees it.
GtkTreePath *view_path_of(GtkTreeView *view, GtkTreeIter *store_iter);

// The rows the grid holds and shows, and how the window tells it: "4 rows"
// ("1 row"), under a filter "showing 2 of 4 rows".
void grid_row_counts(GtkTreeView *view, int *shown, int *total);
std::string row_count_text(int shown, int total, bool filtered);

// Told whenever the filter of `view` starts, changes or ends (null: none).
void on_grid_filter_change(void (*hook)(GtkTreeView *view));

#endif
