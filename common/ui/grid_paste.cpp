#include "ui/grid_paste.h"

#include "ui/grid_export.h"
#include "ui/grid_filter.h"
#include "ui/grid_keys.h"
#include "ui/outcome.h"
#include "ui/undo.h"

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

std::string line_of(size_t k) {
  return "line " + std::to_string(k + 1) + ": ";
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

bool paste_records(GtkTreeView *view, std::vector<std::vector<CsvField>> records) {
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
  if (!records.empty() && reads_as_titles(records[0], columns, first_column))
    records.erase(records.begin());
  if (records.empty() || columns.empty()) {
    refuse("there are no rows to paste");
    return false;
  }
  // Every field is checked before the first goes in.
  for (size_t k = 0; k < records.size(); k++)
    for (size_t i = 0; i < records[k].size() && first_column + i < columns.size(); i++) {
      GtkTreeViewColumn *column = columns[first_column + i];
      const CsvField &f = records[k][i];
      std::string problem =
          f.null ? (keys->set_null ? "" : "column " + title_of(column) + " does not take NULL")
                 : paste_refusal(view, column, f.text);
      if (!problem.empty()) {
        refuse(line_of(k) + problem);
        return false;
      }
    }
  undo_begin();
  // The rows shown from the cursor row on are followed wherever a sort
  // moves them; the rows added after them too.
  std::vector<GtkTreeRowReference *> rows;
  int shown = gtk_tree_model_iter_n_children(model, NULL);
  for (int r = first_row; r < shown && rows.size() < records.size(); r++) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(r, -1);
    rows.push_back(gtk_tree_row_reference_new(model, path));
    gtk_tree_path_free(path);
  }
  bool changed = false;
  while (rows.size() < records.size()) {
    int before = gtk_tree_model_iter_n_children(grid_store(view), NULL);
    reinterpret_cast<void (*)(GtkWidget *, gpointer)>(keys->add)(NULL, keys->add_data);
    end_cell_edit(view);
    GtkTreePath *path = NULL;
    gtk_tree_view_get_cursor(view, &path, NULL);
    if (gtk_tree_model_iter_n_children(grid_store(view), NULL) != before + 1 || !path) {
      if (path)
        gtk_tree_path_free(path);
      break;
    }
    changed = true;
    rows.push_back(gtk_tree_row_reference_new(model, path));
    gtk_tree_path_free(path);
  }
  std::string failed;
  if (rows.size() < records.size())
    failed = line_of(rows.size()) + "no row could be added for it";
  for (size_t k = 0; k < rows.size() && failed.empty(); k++)
    for (size_t i = 0; i < records[k].size() && first_column + i < columns.size(); i++) {
      GtkTreeViewColumn *column = columns[first_column + i];
      const CsvField &f = records[k][i];
      bool ok = f.null ? paste_null(view, keys, rows[k], column)
                       : paste_into_cell(view, rows[k], column, f.text);
      changed = changed || ok;
      if (!ok) {
        failed = line_of(k) + "column " + title_of(column) + " did not take " +
                 (f.null ? std::string("NULL") : "\"" + f.text + "\"");
        break;
      }
    }
  undo_end();
  for (GtkTreeRowReference *r : rows)
    gtk_tree_row_reference_free(r);
  if (!failed.empty()) {
    // What went in goes again: the paste is whole or not at all.
    if (changed)
      undo_last();
    refuse(failed);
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
  std::string why;
  if (!csv_records(text, records, &why)) {
    refuse(why);
    return false;
  }
  return paste_records(view, records);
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
