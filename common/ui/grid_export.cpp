#include "ui/grid_export.h"

#include "db/cancel.h"
#include "ui/busy.h"
#include "ui/grid_filter.h"
#include "ui/grid_keys.h"
#include "ui/outcome.h"

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The value of a shown column of a row, as the store holds it.
CsvField cell_field(GtkTreeView *view, GtkTreeModel *model, GtkTreeIter *iter, gint column) {
  CsvField f;
  if (column < 0 || column >= gtk_tree_model_get_n_columns(model))
    return f;
  if (grid_cell_null(view, model, iter, column)) {
    f.null = true;
    return f;
  }
  GValue value = G_VALUE_INIT;
  gtk_tree_model_get_value(model, iter, column, &value);
  if (G_VALUE_HOLDS_STRING(&value)) {
    const gchar *text = g_value_get_string(&value);
    f.text = text ? text : "";
  } else if (G_VALUE_HOLDS_INT(&value)) {
    f.text = std::to_string(g_value_get_int(&value));
  } else if (G_VALUE_HOLDS_BOOLEAN(&value)) {
    f.text = g_value_get_boolean(&value) ? "1" : "0";
  }
  g_value_unset(&value);
  return f;
}

std::vector<gint> store_columns(const std::vector<GtkTreeViewColumn *> &columns) {
  std::vector<gint> out;
  for (GtkTreeViewColumn *c : columns)
    out.push_back(grid_store_column(c));
  return out;
}

std::string title_of(GtkTreeViewColumn *column) {
  const char *t = gtk_tree_view_column_get_title(column);
  return t ? t : "";
}

bool needs_quotes(const std::string &text, bool null_as_n) {
  if (text.empty())
    return true;
  if (null_as_n && text == "\\N")
    return true;
  if (text.front() == ' ' || text.back() == ' ')
    return true;
  return text.find_first_of(",\"\r\n") != std::string::npos;
}

} // namespace

void append_csv_field(std::string &line, const CsvField &field, bool null_as_n) {
  if (field.null) {
    if (null_as_n)
      line += "\\N";
    return;
  }
  if (!needs_quotes(field.text, null_as_n)) {
    line += field.text;
    return;
  }
  line += '"';
  for (char c : field.text) {
    if (c == '"')
      line += '"';
    line += c;
  }
  line += '"';
}

bool csv_records(const std::string &text, std::vector<std::vector<CsvField>> &records,
                 std::string *why, std::vector<long> *lines) {
  records.clear();
  if (lines)
    lines->clear();
  size_t i = 0, n = text.size();
  long line = 1;
  while (i < n) {
    std::vector<CsvField> record;
    if (lines)
      lines->push_back(line);
    for (;;) {
      CsvField f;
      if (i < n && text[i] == '"') {
        long opened = line;
        i++;
        for (;;) {
          if (i >= n) {
            if (why)
              *why = "line " + std::to_string(opened) + ": a quote is left open";
            return false;
          }
          if (text[i] == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              f.text += '"';
              i += 2;
              continue;
            }
            i++;
            break;
          }
          if (text[i] == '\n')
            line++;
          f.text += text[i++];
        }
        if (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          if (why)
            *why = "line " + std::to_string(line) + ": text after a closing quote";
          return false;
        }
      } else {
        size_t end = text.find_first_of(",\r\n", i);
        if (end == std::string::npos)
          end = n;
        f.text = text.substr(i, end - i);
        i = end;
        f.null = f.text.empty() || f.text == "\\N";
        if (f.null)
          f.text.clear();
      }
      record.push_back(f);
      if (i < n && text[i] == ',') {
        i++;
        continue;
      }
      break;
    }
    if (i < n && text[i] == '\r')
      i++;
    if (i < n && text[i] == '\n')
      i++;
    line++;
    records.push_back(record);
  }
  return true;
}

std::string shown_rows_text(GtkTreeView *view) {
  std::vector<GtkTreeViewColumn *> columns = grid_shown_columns(view);
  std::vector<gint> store = store_columns(columns);
  std::string out;
  for (size_t i = 0; i < columns.size(); i++)
    out += (i ? "\t" : "") + title_of(columns[i]);
  out += "\n";
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  for (gboolean ok = model && gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    for (size_t i = 0; i < store.size(); i++) {
      if (i)
        out += "\t";
      out += cell_field(view, model, &iter, store[i]).text;
    }
    out += "\n";
  }
  return out;
}

void copy_all_rows(GtkTreeView *view) {
  std::string text = shown_rows_text(view);
  gtk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD),
                         text.c_str(), (gint)text.size());
  int shown = 0, total = 0;
  grid_row_counts(view, &shown, &total);
  show_outcome(OUTCOME_DONE, std::to_string(shown) + (shown == 1 ? " row" : " rows") +
                                 " copied to the clipboard");
}

std::string export_progress_text(long written, long total) {
  return "Exporting ... " + std::to_string(written) + " of " + std::to_string(total) +
         " rows written";
}

bool write_grid_csv(GtkTreeView *view, FILE *out, bool null_as_n, bool *cancelled) {
  bool ignored = false;
  if (!cancelled)
    cancelled = &ignored;
  *cancelled = false;
  std::vector<GtkTreeViewColumn *> columns = grid_shown_columns(view);
  std::vector<gint> store = store_columns(columns);
  std::string buf;
  for (size_t i = 0; i < columns.size(); i++) {
    if (i)
      buf += ',';
    CsvField title;
    title.text = title_of(columns[i]);
    append_csv_field(buf, title, false);
  }
  buf += "\r\n";
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  long total = model ? gtk_tree_model_iter_n_children(model, NULL) : 0, written = 0;
  GtkTreeIter iter;
  const size_t CHUNK = 1 << 20;
  for (gboolean ok = model && gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    for (size_t i = 0; i < store.size(); i++) {
      if (i)
        buf += ',';
      append_csv_field(buf, cell_field(view, model, &iter, store[i]), null_as_n);
    }
    buf += "\r\n";
    written++;
    if (buf.size() >= CHUNK) {
      if (fwrite(buf.data(), 1, buf.size(), out) != buf.size())
        return false;
      buf.clear();
      busy_progress(export_progress_text(written, total));
      // Escape or Cancel stops it between two pieces.
      if (cancel_asked()) {
        *cancelled = true;
        return false;
      }
    }
  }
  return fwrite(buf.data(), 1, buf.size(), out) == buf.size() && fflush(out) == 0;
}

bool export_grid_csv(GtkTreeView *view, const std::string &filename, bool null_as_n) {
  // The rows go to a new file beside the one chosen, which takes its name
  // once it is whole: a file of that name (one being replaced) stays as it
  // was until then, and a stopped or failed export leaves no part of a
  // file behind.
  std::string part = filename + ".XXXXXX";
  int fd = g_mkstemp(&part[0]);
  FILE *out = fd >= 0 ? fdopen(fd, "wb") : NULL;
  if (!out) {
    int err = errno;
    if (fd >= 0) {
      close(fd);
      g_unlink(part.c_str());
    }
    show_outcome(OUTCOME_FAILED, "Not exported: " + filename + ": " + std::strerror(err));
    return false;
  }
  bool ok, cancelled = false;
  {
    BusyScope busy;
    ok = write_grid_csv(view, out, null_as_n, &cancelled);
    end_progress();
  }
  int err = errno;
  if (fclose(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // The file is made as a new file is (mkstemp gives it 0600).
  mode_t mask = umask(0);
  umask(mask);
  if (ok && chmod(part.c_str(), 0666 & ~mask) != 0) {
    ok = false;
    err = errno;
  }
  if (ok && g_rename(part.c_str(), filename.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok)
    g_unlink(part.c_str());
  if (cancelled) {
    show_outcome(OUTCOME_REFUSED, EXPORT_CANCELLED_TEXT);
    return false;
  }
  if (!ok) {
    show_outcome(OUTCOME_FAILED, "Not exported: " + filename + ": " + std::strerror(err));
    return false;
  }
  int shown = 0, total = 0;
  grid_row_counts(view, &shown, &total);
  show_outcome(OUTCOME_DONE, std::to_string(shown) + (shown == 1 ? " row" : " rows") +
                                 " exported to " + filename);
  return true;
}

namespace {

// Every entry of the chooser takes only UTF-8 text from a paste, as the
// cells' entries do.
void guard_entries(GtkWidget *widget, gpointer) {
  if (GTK_IS_ENTRY(widget) && !g_object_get_data(G_OBJECT(widget), "grid-export-guarded")) {
    g_object_set_data(G_OBJECT(widget), "grid-export-guarded", GINT_TO_POINTER(1));
    guard_entry_paste(GTK_ENTRY(widget));
  } else if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), guard_entries, NULL);
}

// An entry the chooser makes later (where a name is typed) is guarded
// once it has the keyboard.
void focus_set(GtkWindow *, GtkWidget *focus, gpointer) {
  if (focus)
    guard_entries(focus, NULL);
}

// The chooser's widget that opens its location entry ("location-popup").
GtkWidget *location_owner(GtkWidget *widget) {
  if (g_signal_lookup("location-popup", G_OBJECT_TYPE(widget)))
    return widget;
  if (!GTK_IS_CONTAINER(widget))
    return NULL;
  GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget *found = NULL;
  for (GList *c = children; c && !found; c = c->next)
    found = location_owner(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// Whether `event` is one of an entry's paste keys: Ctrl+V, Shift+Insert.
bool paste_key(const GdkEventKey *event) {
  bool ctrl_v =
      (event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_v || event->keyval == GDK_V);
  bool shift_insert = (event->state & GDK_SHIFT_MASK) &&
                      (event->keyval == GDK_Insert || event->keyval == GDK_KP_Insert);
  return ctrl_v || shift_insert;
}

// A paste key for an entry that nothing guards yet is seen before it
// reaches the entry, which is guarded then: the entries the toolkit makes
// in windows of their own as the user types (a tree view's type-ahead
// entry, in the grid or in a file chooser's list of files), or that a
// chooser makes later.
gint guard_before_paste_key(GtkWidget *grab, GdkEventKey *event, gpointer) {
  if (event->type != GDK_KEY_PRESS || !paste_key(event))
    return FALSE;
  // The key goes to the window that holds the toolkit's grab (a
  // type-ahead entry's window of its own), else to the window it came in.
  GtkWidget *top = grab ? gtk_widget_get_toplevel(grab) : NULL;
  gpointer target = NULL;
  if (!(top && GTK_IS_WINDOW(top)) && event->window) {
    gdk_window_get_user_data(event->window, &target);
    top = target && GTK_IS_WIDGET(target) ? gtk_widget_get_toplevel(GTK_WIDGET(target)) : NULL;
  }
  GtkWidget *focus = top && GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : NULL;
  if (focus && GTK_IS_ENTRY(focus))
    guard_entries(focus, NULL);
  return FALSE;
}

// Ctrl+V (or Shift+Insert) in the chooser takes the clipboard's text as the
// cells take it: into the entry that has the keyboard, or else into the
// location entry the chooser opens for it. The toolkit's own reading of the
// clipboard warns on the console at every text that is not UTF-8; a
// clipboard without UTF-8 text pastes nothing.
gboolean chooser_key(GtkWidget *dialog, GdkEventKey *event, gpointer) {
  if (!paste_key(event))
    return FALSE;
  std::string text, why;
  if (!clipboard_text(gtk_widget_get_clipboard(dialog, GDK_SELECTION_CLIPBOARD), text, why) ||
      text.empty())
    return TRUE;
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  if (focus && GTK_IS_EDITABLE(focus)) {
    GtkEditable *e = GTK_EDITABLE(focus);
    gtk_editable_delete_selection(e);
    gint at = gtk_editable_get_position(e);
    gtk_editable_insert_text(e, text.c_str(), gint(text.size()), &at);
    gtk_editable_set_position(e, at);
  } else if (GtkWidget *owner = location_owner(dialog))
    g_signal_emit_by_name(owner, "location-popup", text.c_str());
  return TRUE;
}

} // namespace

void guard_every_entry_paste() {
  static bool installed = false;
  if (!installed)
    gtk_key_snooper_install(guard_before_paste_key, NULL);
  installed = true;
}

gchar *choose_csv_file(GtkTreeView *view, const char *title, GtkFileChooserAction action,
                       GtkWidget *extra) {
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      title, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : NULL, action, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, save ? GTK_STOCK_SAVE : GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, NULL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // It starts in the folder the program was started from, as the
  // console's user expects.
  gchar *here = g_get_current_dir();
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), here);
  g_free(here);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "rows.csv");
  }
  if (extra) {
    // The caller reads it once the chooser is gone.
    g_object_ref(extra);
    gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog), extra);
  }
  guard_every_entry_paste();
  guard_entries(dialog, NULL);
  g_signal_connect(dialog, "set-focus", G_CALLBACK(focus_set), NULL);
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(chooser_key), NULL);
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gchar *filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  gtk_widget_destroy(dialog);
  if (response != GTK_RESPONSE_ACCEPT) {
    g_free(filename);
    return NULL;
  }
  return filename;
}

void export_csv_chosen(GtkTreeView *view) {
  GtkWidget *null_as_n = gtk_check_button_new_with_mnemonic("Write _NULL as \\N");
  gtk_widget_set_tooltip_text(null_as_n,
                              "Without it NULL is an empty field and the empty text \"\"");
  gchar *filename = choose_csv_file(view, "Export as CSV", GTK_FILE_CHOOSER_ACTION_SAVE, null_as_n);
  bool as_n = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(null_as_n));
  g_object_unref(null_as_n);
  if (filename)
    export_grid_csv(view, filename, as_n);
  g_free(filename);
}
