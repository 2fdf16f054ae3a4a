#include "ui/grid_paste.h"

#include "db/cancel.h"
#include "ui/busy.h"
#include "ui/grid_export.h"
#include "ui/grid_filter.h"
#include "ui/grid_keys.h"
#include "ui/outcome.h"
#include "ui/undo.h"

#include <algorithm>

namespace {

std::string title_of(GtkTreeViewColumn *column) {
  const char *t = gtk_tree_view_column_get_title(column);
  return t ? t : "";
}

bool reads_as_titles(const std::vector<CsvField> &record,
                     const std::vector<GtkTreeViewColumn *> &columns, size_t from) {
  if (record.empty() || from + record.size() > columns.size())
    return false;
  for (size_t i = 0; i < record.size(); i++)
    if (record[i].null || record[i].text != title_of(columns[from + i]))
      return false;
  return true;
}

std::string line_text(long line) {
  return "line " + std::to_string(line) + ": ";
}

void refuse(const std::string &why) {
  show_outcome(OUTCOME_REFUSED, "Not pasted: " + why);
}

// A NULL into the cell of `row`, through the program's own Ctrl+0; false
// when the cell does not hold NULL afterwards.
bool paste_null(GtkTreeView *view, const GridKeys *keys, GtkTreeRowReference *row,
                GtkTreeViewColumn *column) {
  GtkTreePath *path = gtk_tree_row_reference_get_path(row);
  if (!path)
    return false;
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  GtkTreeIter iter, store_iter;
  bool found = gtk_tree_model_get_iter(model, &iter, path);
  gtk_tree_path_free(path);
  if (!found)
    return false;
  store_iter_of(view, &iter, &store_iter);
  GtkTreeModel *store = grid_store(view);
  gint c = grid_store_column(column);
  keys->set_null(store, &store_iter, c, title_of(column).c_str());
  return grid_cell_null(view, store, &store_iter, c);
}

} // namespace

bool several_lines(const std::string &text) {
  size_t end = text.find('\n');
  return end != std::string::npos && end + 1 < text.size();
}

std::vector<std::vector<CsvField>> tab_records(const std::string &text) {
  std::vector<std::vector<CsvField>> records;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    std::vector<CsvField> record;
    for (const std::string &f : pasted_fields(line)) {
      CsvField field;
      field.text = f;
      record.push_back(field);
    }
    records.push_back(record);
  }
  return records;
}

namespace {

// How a paste ended, told once the busy state is over.
struct PasteEnd {
  bool done = false, cancelled = false;
  std::string why; // a refusal
};

// How often a long paste tells how far it is and looks for Escape.
const size_t PROGRESS_EVERY = 64;

// Whether the user stopped the paste, after the progress line says `text`.
bool stopped_at(size_t k, const std::string &text) {
  if (k % PROGRESS_EVERY != 0)
    return false;
  busy_progress(text);
  return cancel_asked();
}

// Notes the store's row that the program's New added.
void row_added(GtkTreeModel *, GtkTreePath *, GtkTreeIter *iter, gpointer data) {
  static_cast<std::vector<GtkTreeIter> *>(data)->push_back(*iter);
}

// A reference of the view's row showing the store's row `store_iter`, for
// the per-cell paste (null when it is not shown).
GtkTreeRowReference *shown_row(GtkTreeView *view, GtkTreeIter *store_iter) {
  GtkTreePath *path = view_path_of(view, store_iter);
  if (!path)
    return NULL;
  GtkTreeRowReference *row = gtk_tree_row_reference_new(gtk_tree_view_get_model(view), path);
  gtk_tree_path_free(path);
  return row;
}

// Checks every field, then fills the rows; in the busy state.
PasteEnd paste_checked(GtkTreeView *view, const GridKeys *keys,
                       const std::vector<std::vector<CsvField>> &records,
                       const std::vector<long> &lines,
                       const std::vector<GtkTreeViewColumn *> &columns, int first_row,
                       size_t first_column) {
  PasteEnd end;
  const size_t n = records.size();
  // Every field is checked before the first goes in.
  for (size_t k = 0; k < n; k++) {
    if (stopped_at(k, paste_check_progress_text(k, n))) {
      end.cancelled = true;
      return end;
    }
    for (size_t i = 0; i < records[k].size() && first_column + i < columns.size(); i++) {
      GtkTreeViewColumn *column = columns[first_column + i];
      const CsvField &f = records[k][i];
      std::string problem =
          f.null ? (keys->set_null ? "" : "column " + title_of(column) + " does not take NULL")
                 : paste_refusal(view, column, f.text);
      if (!problem.empty()) {
        end.why = line_text(lines[k]) + problem;
        return end;
      }
    }
  }
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  GtkTreeModel *store = grid_store(view);
  undo_begin();
  // The store's rows to fill, from the row shown at the cursor on; the
  // list store's iterators follow a row wherever a sort moves it.
  std::vector<GtkTreeIter> rows;
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_iter_nth_child(model, &iter, NULL, first_row);
       ok && rows.size() < n; ok = gtk_tree_model_iter_next(model, &iter)) {
    GtkTreeIter store_iter;
    store_iter_of(view, &iter, &store_iter);
    rows.push_back(store_iter);
  }
  bool changed = false;
  std::string failed;
  // The rows still needed come from the program's own New, one by one.
  gulong watch = g_signal_connect(store, "row-inserted", G_CALLBACK(row_added), &rows);
  // The cursor stays meanwhile (no edit started in each new row).
  new_rows_unshown = true;
  while (rows.size() < n && !end.cancelled) {
    size_t before = rows.size();
    reinterpret_cast<void (*)(GtkWidget *, gpointer)>(keys->add)(NULL, keys->add_data);
    end_cell_edit(view);
    if (rows.size() != before + 1) {
      rows.resize(std::min(rows.size(), before));
      failed = line_text(lines[before]) + "no row could be added for it";
      break;
    }
    changed = true;
    end.cancelled = stopped_at(rows.size(), paste_add_progress_text(rows.size(), n));
  }
  new_rows_unshown = false;
  g_signal_handler_disconnect(store, watch);
  for (size_t k = 0; k < rows.size() && failed.empty() && !end.cancelled; k++) {
    if (stopped_at(k, paste_fill_progress_text(k, n))) {
      end.cancelled = true;
      break;
    }
    GtkTreeRowReference *row = shown_row(view, &rows[k]);
    for (size_t i = 0; row && i < records[k].size() && first_column + i < columns.size(); i++) {
      GtkTreeViewColumn *column = columns[first_column + i];
      const CsvField &f = records[k][i];
      bool ok =
          f.null ? paste_null(view, keys, row, column) : paste_into_cell(view, row, column, f.text);
      changed = changed || ok;
      if (!ok) {
        failed = line_text(lines[k]) + "column " + title_of(column) + " did not take " +
                 (f.null ? std::string("NULL") : "\"" + f.text + "\"");
        break;
      }
    }
    if (!row)
      failed = line_text(lines[k]) + "its row is no longer shown";
    if (row)
      gtk_tree_row_reference_free(row);
  }
  undo_end();
  if (!failed.empty() || end.cancelled) {
    // What went in goes again: the paste is whole or not at all, and it
    // leaves no step to make again.
    CancelStageScope over(CANCEL_OVER);
    if (changed && undo_last())
      undo_forget_undone();
    end.why = failed;
    return end;
  }
  // The cursor on the first row pasted, in its first column pasted.
  if (GtkTreePath *first = rows.empty() ? NULL : view_path_of(view, &rows[0])) {
    gtk_tree_view_set_cursor(view, first, columns[first_column], FALSE);
    gtk_tree_view_scroll_to_cell(view, first, NULL, FALSE, 0, 0);
    gtk_tree_path_free(first);
  }
  end.done = true;
  return end;
}

} // namespace

std::string paste_check_progress_text(size_t lines, size_t total) {
  return "Checking ... " + std::to_string(lines) + " of " + std::to_string(total) + " lines";
}

std::string paste_add_progress_text(size_t rows, size_t total) {
  return "Adding rows ... " + std::to_string(rows) + " of " + std::to_string(total);
}

std::string paste_fill_progress_text(size_t rows, size_t total) {
  return "Pasting ... " + std::to_string(rows) + " of " + std::to_string(total) + " rows";
}

bool paste_records(GtkTreeView *view, std::vector<std::vector<CsvField>> records,
                   std::vector<long> lines) {
  // Each record's line in the text: one a line unless told.
  if (lines.size() != records.size()) {
    lines.clear();
    for (size_t k = 0; k < records.size(); k++)
      lines.push_back((long)k + 1);
  }
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  const GridKeys *keys = grid_keys_of(GTK_WIDGET(view));
  if (!model || !keys)
    return false;
  if (!undo_enabled() || !keys->add) {
    refuse("only the editors that save (querygrid, productgrid, productgrid-lite, pricegrid) "
           "paste several rows");
    return false;
  }
  end_cell_edit(view);
  std::vector<GtkTreeViewColumn *> columns = grid_shown_columns(view);
  GtkTreePath *cursor = NULL;
  GtkTreeViewColumn *cursor_column = NULL;
  gtk_tree_view_get_cursor(view, &cursor, &cursor_column);
  int first_row = 0;
  if (cursor) {
    first_row = gtk_tree_path_get_indices(cursor)[0];
    gtk_tree_path_free(cursor);
  }
  size_t first_column = 0;
  for (size_t i = 0; i < columns.size(); i++)
    if (columns[i] == cursor_column)
      first_column = i;
  if (!records.empty() && reads_as_titles(records[0], columns, first_column)) {
    records.erase(records.begin());
    lines.erase(lines.begin());
  }
  if (records.empty() || columns.empty()) {
    refuse("there are no rows to paste");
    return false;
  }
  // A long paste shows how far it is, and Escape or Cancel stop it; a
  // short one is over before a key pressed after it is read.
  bool long_paste = records.size() >= PASTE_BUSY_LINES;
  if (long_paste)
    busy_begin();
  PasteEnd end = paste_checked(view, keys, records, lines, columns, first_row, first_column);
  if (long_paste)
    busy_end();
  if (end.cancelled) {
    show_outcome(OUTCOME_REFUSED, PASTE_CANCELLED_TEXT);
    return false;
  }
  if (!end.done) {
    refuse(end.why);
    return false;
  }
  show_outcome(OUTCOME_DONE, std::to_string(records.size()) +
                                 (records.size() == 1 ? " row pasted" : " rows pasted"));
  return true;
}

bool paste_rows_text(GtkTreeView *view, const std::string &text) {
  return paste_records(view, tab_records(text));
}

namespace {

bool paste_csv(GtkTreeView *view, std::string text) {
  // A byte order mark is not part of the first field.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    text.erase(0, 3);
  if (!g_utf8_validate(text.c_str(), (gssize)text.size(), NULL)) {
    refuse("the text is not UTF-8");
    return false;
  }
  std::vector<std::vector<CsvField>> records;
  std::vector<long> lines;
  std::string why;
  if (!csv_records(text, records, &why, &lines)) {
    refuse(why);
    return false;
  }
  return paste_records(view, records, lines);
}

} // namespace

void paste_rows_clipboard(GtkTreeView *view) {
  std::string text, why;
  if (!clipboard_text(gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD), text,
                      why)) {
    refuse(why);
    return;
  }
  paste_csv(view, text);
}

bool import_csv_file(GtkTreeView *view, const std::string &filename) {
  gchar *contents = NULL;
  gsize length = 0;
  GError *error = NULL;
  if (!g_file_get_contents(filename.c_str(), &contents, &length, &error)) {
    refuse(error->message);
    g_error_free(error);
    return false;
  }
  bool ok = paste_csv(view, std::string(contents, length));
  g_free(contents);
  return ok;
}

void import_csv_chosen(GtkTreeView *view) {
  gchar *filename = choose_csv_file(view, "Import CSV", GTK_FILE_CHOOSER_ACTION_OPEN, NULL);
  if (filename)
    import_csv_file(view, filename);
  g_free(filename);
}
