// The grid's tools in a main window: how many rows the grid holds ("4 rows",
// "showing 2 of 4 rows" under a filter), beside the outcome line (drawn at
// the right end of the menu bar above an information bar, or in the
// caption's line, where it steps aside while a long outcome needs the
// whole width); and below the grid, once opened with Ctrl+F (or
// Ctrl+Shift+F, with the filter on), the find bar.
//
// The find bar searches every shown column of the grid as the user types
// (grid_filter.h says what matches) and moves the grid's cursor to the
// first match from the cursor on; F3 and Return go to the next match,
// Shift+F3 and Shift+Return to the one before (both wrap around). Its
// "Filter" box shows only the rows that match; its "NULL" box lets a cell
// holding NULL match as the "NULL" it shows. Escape closes the bar and
// gives the grid the keyboard; a filter stays on until its box is cleared
// (or a new load ends it), and the row count says so.
//
// The keys of the grid that reach the bar (Ctrl+F, Ctrl+Shift+F, F3,
// Shift+F3, Escape) are given by grid_tools_key below.
//
// State kept here (find_bar.cpp): the bar of each window, as object data of
// the grid's scrolled window (its widgets, the grid it serves), none before
// pack_grid_tools.
#ifndef GRIDORA_FIND_BAR_H
#define GRIDORA_FIND_BAR_H

#include <gtk/gtk.h>

#include <string>

// Gives the window of the outcome line `outcome` (the caption label or the
// information bar of set_outcome_label, in the window's box) and of the
// grid's scrolled window `scroller` the tools: a caption moves into a line
// of its own with the row count. They serve every grid the scroller holds
// from then on (querygrid's load puts a new one there).
GtkWidget *pack_grid_tools(GtkWidget *outcome, GtkWidget *scroller);

// The bar of `view`'s window, or null.
GtkWidget *tools_bar_of(GtkTreeView *view);

// Opens the find bar, its filter box set as `filter` says, and gives its
// entry the keyboard; false when the grid has no bar.
bool open_find_bar(GtkTreeView *view, bool filter);
// Closes it (the filter stays as it is) and gives the grid the keyboard.
void close_find_bar(GtkTreeView *view);
bool find_bar_open(GtkTreeView *view);
// Types `text` into the open bar's entry (a test, or a paste into it).
void set_find_text(GtkTreeView *view, const std::string &text);
// Sets the bar's "Filter" and "NULL" boxes.
void set_find_filter(GtkTreeView *view, bool on);
void set_find_nulls(GtkTreeView *view, bool on);

// Moves the cursor of `view` to the next cell (the one before, `backward`)
// that matches `text`, in the rows as shown and their shown columns, from
// the cursor cell (itself included when `from_cursor`), wrapping around at
// the end; false, and the cursor stays, when no cell matches.
bool find_in_grid(GtkTreeView *view, const std::string &text, bool match_null, bool backward,
                  bool from_cursor);
// F3 and Shift+F3: the next or the one before of what the bar searches
// (opening the bar when it has no text yet).
void find_next(GtkTreeView *view, bool backward);

// The row count's text as the bar shows it now ("" without a bar).
std::string shown_row_count(GtkTreeView *view);

// The tools' keys of the grid: Ctrl+F, Ctrl+Shift+F, F3, Shift+F3, and
// Escape while the bar is open; true when the key was one of them.
bool grid_tools_key(GtkTreeView *view, GdkEventKey *event);

#endif
