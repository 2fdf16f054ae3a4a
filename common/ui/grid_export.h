// The shown rows of a grid as text: "Copy All Rows" (tab-separated, for
// the clipboard) and "Export as CSV..." (a file).
//
// Both take the rows as the grid shows them (a filter's rows, in the
// order of the sort) and the shown columns, with a header line of the
// column titles. Every value is the store's, in full, edited or not: a
// text as it is, a number in decimal, a check box as 1 or 0.
//
// CSV as RFC 4180 has it, in UTF-8: fields separated by commas, lines
// ended by CR LF, a field holding a comma, a quote, a CR or an LF (or
// beginning or ending with a blank) in double quotes with its quotes
// doubled. SQL NULL is an empty field and the empty text a quoted one
// (""), or, when asked, NULL is written as \N and a text that is \N
// itself quoted ("\N"). The same rules read it back (csv_records).
#ifndef GRIDORA_GRID_EXPORT_H
#define GRIDORA_GRID_EXPORT_H

#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

// One field of a record; `null` for SQL NULL.
struct CsvField {
  std::string text;
  bool null = false;
};

// Appends the field to `line` as CSV writes it.
void append_csv_field(std::string &line, const CsvField &field, bool null_as_n);
// The records of CSV text `text` (a last line without its end too); an
// unquoted empty field, or an unquoted \N, is NULL. False, with `why` (the
// line, from 1, and what is wrong), for a quote left open or text after a
// closing quote.
// `lines`, when given, gets the line each record begins on.
bool csv_records(const std::string &text, std::vector<std::vector<CsvField>> &records,
                 std::string *why, std::vector<long> *lines = nullptr);

// The header and every shown row, as copy puts them on the clipboard:
// fields separated by tabs, lines by LF, NULL as the empty text.
std::string shown_rows_text(GtkTreeView *view);
// "Copy All Rows": that text on the clipboard.
void copy_all_rows(GtkTreeView *view);

// Writes the header and the shown rows of `view` to `out` as CSV; false
// when writing failed (errno tells why) or the user stopped it (with
// `*cancelled` set). Once the export has taken longer than half a second,
// the progress line tells how far it is, with its Cancel button (busy.h).
bool write_grid_csv(GtkTreeView *view, FILE *out, bool null_as_n, bool *cancelled = NULL);
// The same into the file `filename`, telling the outcome in the window
// ("1000 rows exported to ..." or why not); false on failure. The rows go
// to a new file in the same folder that takes the name once it is whole:
// until then a file of that name stays as it was, and an export stopped or
// failed leaves it so, with no part of a file behind.
bool export_grid_csv(GtkTreeView *view, const std::string &filename, bool null_as_n);
// The toolkit's file chooser over the main window of `view`, titled
// `title`, to save (asking before it replaces a file) or to open a file,
// with `extra` below it (null: none); the file chosen (the caller frees
// it), or null when cancelled (Escape, closing it).
gchar *choose_csv_file(GtkTreeView *view, const char *title, GtkFileChooserAction action,
                       GtkWidget *extra);
// From now on, an entry of the program that the paste keys reach (Ctrl+V,
// Shift+Insert) takes the clipboard as the cells' entries take it
// (guard_entry_paste), also those the toolkit makes by itself: a tree
// view's type-ahead entry, the entries of a file chooser.
void guard_every_entry_paste();
// "Export as CSV...": the toolkit's file chooser over the main window,
// with the choice of \N for NULL; cancelling writes nothing.
void export_csv_chosen(GtkTreeView *view);

// The window's text for an export stopped by Escape or Cancel.
#define EXPORT_CANCELLED_TEXT "Export cancelled: no file was written"
// The text of the progress line.
std::string export_progress_text(long written, long total);

#endif
