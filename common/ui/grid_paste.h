// A paste of many rows, in the programs that save (where undo is on): a
// Ctrl+V of several lines, "Paste rows" (the clipboard read as CSV) and
// "Import CSV..." (a file).
//
// Line k of the text fills the k-th row shown from the cursor row down,
// from the cursor column rightwards (fields past the last column are left
// out); rows are added at the end as needed, through the program's own New
// or Add item. Every field goes through the checks of a paste into one cell
// (grid_keys.h) before anything changes: one field a cell cannot take
// refuses the whole paste, and the outcome line names the line and why
// ("Not pasted: line 3: column price takes whole numbers only, not
// "12abc""). The whole paste is one step of undo. A first line that reads
// as the column titles it would fill is left out (a Copy All Rows, a CSV
// file with its header). In CSV, an unquoted empty field or \N is SQL
// NULL; the empty text is "".
//
// A paste of PASTE_BUSY_LINES lines or more is an action of the busy state
// (busy.h): once it has taken half a second the progress line says how far
// it is (the lines checked, the rows added, the rows filled) and how long
// it has taken, and Escape or the Cancel button stop it. A paste stopped
// changes nothing: what went in is taken back, and the history of undo
// holds no step of it.
#ifndef GRIDORA_GRID_PASTE_H
#define GRIDORA_GRID_PASTE_H

#include <gtk/gtk.h>

#include <string>
#include <vector>

struct CsvField;

// Whether `text` holds more than one line (a last line end does not count).
bool several_lines(const std::string &text);
// The lines of tab-separated fields of `text`, as a paste reads them.
std::vector<std::vector<CsvField>> tab_records(const std::string &text);

// Pastes `records` as above; false when nothing was changed (the outcome
// line says why). `lines` gives the line of the text each record begins
// on, for the outcome line (none: one record a line).
bool paste_records(GtkTreeView *view, std::vector<std::vector<CsvField>> records,
                   std::vector<long> lines = {});
// Ctrl+V of several lines: tab-separated text.
bool paste_rows_text(GtkTreeView *view, const std::string &text);
// "Paste rows": the clipboard's text as CSV.
void paste_rows_clipboard(GtkTreeView *view);
// "Import CSV...": the file `filename`, or one chosen in the toolkit's file
// chooser.
bool import_csv_file(GtkTreeView *view, const std::string &filename);
void import_csv_chosen(GtkTreeView *view);

#define PASTE_BUSY_LINES 500
// The window's text for a paste stopped by Escape or Cancel.
#define PASTE_CANCELLED_TEXT "Paste cancelled: nothing was changed"
// The texts of the progress line.
std::string paste_check_progress_text(size_t lines, size_t total);
std::string paste_add_progress_text(size_t rows, size_t total);
std::string paste_fill_progress_text(size_t rows, size_t total);

#endif
