#include "ui/grid_keys.h"

#include "ui/held_input.h"
#include "ui/null_cells.h"
#include "ui/grid_filter.h"
#include "ui/grid_paste.h"
#include "ui/outcome.h"
#include "ui/undo.h"
#include "ui/unsaved.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char *const KEYS_KEY = "grid-keys";
const char *const WINDOW_VIEW_KEY = "grid-keys-view";
// Set on a grid while its cursor is the one it was given when shown.
const char *const GIVEN_CURSOR_KEY = "grid-keys-given-cursor";

// The grids with keys, so that a new row finds the view of its store.
std::vector<GtkWidget *> grids;

const GridKeys *keys_of(GtkWidget *view) {
  return view ? static_cast<const GridKeys *>(g_object_get_data(G_OBJECT(view), KEYS_KEY)) : NULL;
}

void free_keys(gpointer data) {
  delete static_cast<GridKeys *>(data);
}

// How one view column is edited.
enum CellKind { CELL_READ_ONLY, CELL_TEXT, CELL_NUMBER, CELL_LIST, CELL_CHECK_BOX };

struct GridCell {
  GtkTreeViewColumn *column = NULL;
  GtkCellRenderer *renderer = NULL;
  gint store_column = -1;
  CellKind kind = CELL_READ_ONLY;
  std::string title;
};

GtkCellRenderer *first_renderer(GtkTreeViewColumn *column) {
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  GtkCellRenderer *r = cells ? GTK_CELL_RENDERER(cells->data) : NULL;
  g_list_free(cells);
  return r;
}

GridCell grid_cell(GtkTreeView *view, GtkTreeViewColumn *column) {
  GridCell cell;
  cell.column = column;
  cell.renderer = first_renderer(column);
  const char *title = gtk_tree_view_column_get_title(column);
  cell.title = title ? title : "";
  if (!cell.renderer)
    return cell;
  cell.store_column =
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell.renderer), GRID_COLUMN_KEY)) - 1;
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  if (cell.store_column < 0 || !model)
    return cell;
  if (GTK_IS_CELL_RENDERER_TOGGLE(cell.renderer)) {
    gboolean activatable = FALSE;
    g_object_get(cell.renderer, "activatable", &activatable, NULL);
    cell.kind = activatable ? CELL_CHECK_BOX : CELL_READ_ONLY;
    return cell;
  }
  if (!GTK_IS_CELL_RENDERER_TEXT(cell.renderer))
    return cell;
  gboolean editable = FALSE;
  g_object_get(cell.renderer, "editable", &editable, NULL);
  if (!editable)
    return cell;
  gboolean has_entry = TRUE;
  if (GTK_IS_CELL_RENDERER_COMBO(cell.renderer))
    g_object_get(cell.renderer, "has-entry", &has_entry, NULL);
  if (!has_entry)
    cell.kind = CELL_LIST;
  else if (gtk_tree_model_get_column_type(model, cell.store_column) == G_TYPE_INT)
    cell.kind = CELL_NUMBER;
  else
    cell.kind = CELL_TEXT;
  return cell;
}

bool cell_null(GtkTreeView *view, GtkTreeModel *model, GtkTreeIter *iter, gint store_column) {
  const GridKeys *keys = keys_of(GTK_WIDGET(view));
  return keys && keys->cell_null && keys->cell_null(model, iter, store_column);
}

// A cell as the grid shows it, NULL as the empty text.
std::string cell_text(GtkTreeView *view, GtkTreeModel *model, GtkTreeIter *iter,
                      const GridCell &cell) {
  if (cell.store_column < 0 || cell_null(view, model, iter, cell.store_column))
    return "";
  GType type = gtk_tree_model_get_column_type(model, cell.store_column);
  if (type == G_TYPE_BOOLEAN) {
    gboolean b = FALSE;
    gtk_tree_model_get(model, iter, cell.store_column, &b, -1);
    return b ? "1" : "0";
  }
  if (type == G_TYPE_INT) {
    gint v = 0;
    gtk_tree_model_get(model, iter, cell.store_column, &v, -1);
    return std::to_string(v);
  }
  if (type == G_TYPE_STRING) {
    gchar *text = NULL;
    gtk_tree_model_get(model, iter, cell.store_column, &text, -1);
    std::string s = text ? text : "";
    g_free(text);
    return s;
  }
  return "";
}

// The cursor's row and view column (the first column when the cursor has
// none); false without a cursor row.
bool cursor_cell(GtkTreeView *view, GtkTreePath **path, GtkTreeViewColumn **column) {
  *path = NULL;
  *column = NULL;
  gtk_tree_view_get_cursor(view, path, column);
  if (!*path)
    return false;
  if (!*column) {
    std::vector<GtkTreeViewColumn *> columns = grid_shown_columns(view);
    if (columns.empty()) {
      gtk_tree_path_free(*path);
      *path = NULL;
      return false;
    }
    *column = columns[0];
  }
  return true;
}

void set_clipboard(GtkTreeView *view, const std::string &text) {
  gtk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD),
                         text.c_str(), (gint)text.size());
}

bool list_offers(GtkCellRenderer *renderer, const std::string &value) {
  GtkTreeModel *list = NULL;
  gint text_column = 0;
  g_object_get(renderer, "model", &list, "text-column", &text_column, NULL);
  if (!list)
    return false;
  bool found = false;
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(list, &iter); ok && !found;
       ok = gtk_tree_model_iter_next(list, &iter)) {
    gchar *text = NULL;
    gtk_tree_model_get(list, &iter, text_column, &text, -1);
    // The separator's row has no text: it is never a value.
    found = text && value == text;
    g_free(text);
  }
  g_object_unref(list);
  return found;
}

// What an entry holds at most: the toolkit cuts off what goes beyond.
const size_t ENTRY_BYTES = 65534;

// A value the window names, in quotes: at most QUOTED_CHARS of it.
const long QUOTED_CHARS = 80;

std::string quoted(const std::string &s) {
  return "\"" + cut_text(s.c_str(), QUOTED_CHARS) + "\"";
}

// Why `field` cannot go into `cell`, or "" when it can.
std::string paste_problem(const GridCell &cell, const std::string &field) {
  int number;
  bool active;
  switch (cell.kind) {
  case CELL_READ_ONLY:
    return "column " + cell.title + " cannot be changed";
  case CELL_NUMBER:
    return whole_number_text(field, number)
               ? ""
               : "column " + cell.title + " takes whole numbers only, not " + quoted(field);
  case CELL_LIST:
    return list_offers(cell.renderer, field)
               ? ""
               : "column " + cell.title + " takes only a value of its list, not " + quoted(field);
  case CELL_CHECK_BOX:
    return check_box_text(field, active)
               ? ""
               : "column " + cell.title + " takes 0, 1, true or false, not " + quoted(field);
  default:
    return "";
  }
}

// Whether `cell` of the row `row` follows shows `text` now; false when the
// row is gone.
bool row_shows(GtkTreeView *view, GtkTreeRowReference *row, const GridCell &cell,
               const std::string &text) {
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  GtkTreePath *path = gtk_tree_row_reference_get_path(row);
  if (!path)
    return false;
  GtkTreeIter iter;
  bool found = gtk_tree_model_get_iter(model, &iter, path);
  gtk_tree_path_free(path);
  return found && !(text != "" && cell_null(view, model, &iter, cell.store_column)) &&
         cell_text(view, model, &iter, cell) == text;
}

// Puts `field` into `cell` of the row `row` follows, through the cell's own
// handlers, as typing or clicking would. Returns whether the cell took it:
// a handler may refuse it or undo it (a write-through that the table
// refused), or the row may have gone.
bool paste_field(GtkTreeView *view, GtkTreeRowReference *row, const GridCell &cell,
                 const std::string &field) {
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  GtkTreePath *path = gtk_tree_row_reference_get_path(row);
  if (!path)
    return false;
  gchar *path_string = gtk_tree_path_to_string(path);
  std::string shown = field;
  if (cell.kind == CELL_CHECK_BOX) {
    bool wanted = false;
    check_box_text(field, wanted);
    // A NULL box becomes ticked at its first toggle.
    for (int i = 0; i < 2; i++) {
      GtkTreeIter iter;
      GtkTreePath *now = gtk_tree_row_reference_get_path(row);
      if (!now)
        break;
      bool found = gtk_tree_model_get_iter(model, &iter, now);
      gtk_tree_path_free(now);
      if (!found)
        break;
      gboolean active = FALSE;
      gtk_tree_model_get(model, &iter, cell.store_column, &active, -1);
      if ((bool)active == wanted && !cell_null(view, model, &iter, cell.store_column))
        break;
      g_signal_emit_by_name(cell.renderer, "toggled", path_string);
    }
    shown = wanted ? "1" : "0";
  } else {
    int number;
    if (cell.kind == CELL_NUMBER && whole_number_text(field, number))
      shown = std::to_string(number);
    g_signal_emit_by_name(cell.renderer, "edited", path_string, shown.c_str());
  }
  g_free(path_string);
  gtk_tree_path_free(path);
  return row_shows(view, row, cell, shown);
}

GtkWidget *editable_of(GtkTreeView *view) {
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(top))
    return NULL;
  GtkWidget *w = gtk_window_get_focus(GTK_WINDOW(top));
  while (w && gtk_widget_get_parent(w) != GTK_WIDGET(view))
    w = gtk_widget_get_parent(w);
  return w && GTK_IS_CELL_EDITABLE(w) ? w : NULL;
}

// The cursor's row and column from the cursor_cell on, a cell at a time
// (`forward`, on to the next row after the last column, or back); the
// cell reached has the cursor and its edit starts as F2 starts it, but a
// check box is not toggled. At the first or last cell of the grid the
// cursor stays.
void move_to_next_cell(GtkTreeView *view, bool forward) {
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  std::vector<GtkTreeViewColumn *> columns = grid_shown_columns(view);
  GtkTreePath *path;
  GtkTreeViewColumn *column;
  if (!model || columns.empty() || !cursor_cell(view, &path, &column))
    return;
  gint rows = gtk_tree_model_iter_n_children(model, NULL);
  gint row = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  int at = int(std::find(columns.begin(), columns.end(), column) - columns.begin());
  int n = int(columns.size());
  at += forward ? 1 : -1;
  if (at >= n) {
    at = 0;
    row++;
  } else if (at < 0) {
    at = n - 1;
    row--;
  }
  if (row < 0 || row >= rows)
    return;
  GtkTreePath *next = gtk_tree_path_new_from_indices(row, -1);
  GridCell cell = grid_cell(view, columns[at]);
  bool edit = cell.kind == CELL_TEXT || cell.kind == CELL_NUMBER || cell.kind == CELL_LIST;
  gtk_tree_view_set_cursor(view, next, columns[at], edit);
  gtk_tree_path_free(next);
}

// Ctrl+Home and Ctrl+End: the first or last row is selected, the cursor
// on it in the column it was in.
void select_end_row(GtkTreeView *view, bool last) {
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  gint rows = model ? gtk_tree_model_iter_n_children(model, NULL) : 0;
  if (rows == 0)
    return;
  GtkTreePath *path = NULL;
  GtkTreeViewColumn *column = NULL;
  gtk_tree_view_get_cursor(view, &path, &column);
  if (path)
    gtk_tree_path_free(path);
  path = gtk_tree_path_new_from_indices(last ? rows - 1 : 0, -1);
  gtk_tree_view_set_cursor(view, path, column, FALSE);
  gtk_tree_path_free(path);
}

// After the cursor's row was removed (Delete, Remove item, an undo), the
// row now in its place, or the last one, has the cursor: the grid's keys
// act on it at once.
gboolean cursor_row_check(gpointer data) {
  GtkWidget **slot = static_cast<GtkWidget **>(data);
  if (*slot) {
    GtkTreeView *view = GTK_TREE_VIEW(*slot);
    g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer *>(slot));
    gint at = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), "grid-keys-removed")) - 1;
    g_object_set_data(G_OBJECT(view), "grid-keys-removed", NULL);
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    gint rows = model ? gtk_tree_model_iter_n_children(model, NULL) : 0;
    GtkTreePath *path = NULL;
    GtkTreeViewColumn *column = NULL;
    gtk_tree_view_get_cursor(view, &path, &column);
    if (!path && rows > 0 && at >= 0 && !cell_being_edited(view)) {
      path = gtk_tree_path_new_from_indices(MIN(at, rows - 1), -1);
      gtk_tree_view_set_cursor(view, path, column, FALSE);
      g_object_set_data(G_OBJECT(view), GIVEN_CURSOR_KEY, GINT_TO_POINTER(1));
    }
    if (path)
      gtk_tree_path_free(path);
  }
  delete slot;
  return FALSE;
}

void grid_row_deleted(GtkTreeModel *, GtkTreePath *path, gpointer data) {
  GtkWidget *view = GTK_WIDGET(data);
  if (g_object_get_data(G_OBJECT(view), "grid-keys-removed"))
    return;
  g_object_set_data(G_OBJECT(view), "grid-keys-removed",
                    GINT_TO_POINTER(gtk_tree_path_get_indices(path)[0] + 1));
  GtkWidget **slot = new GtkWidget *(view);
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer *>(slot));
  g_idle_add_full(G_PRIORITY_HIGH, cursor_row_check, slot, NULL);
}

void close_like_close_button(GtkWidget *window) {
  if (may_discard_edits(DISCARD_BY_CLOSING))
    gtk_widget_destroy(window);
}

void run(GCallback handler, gpointer data) {
  if (handler)
    reinterpret_cast<void (*)(GtkWidget *, gpointer)>(handler)(NULL, data);
}

bool is_accelerator(GtkWidget *window, guint keyval, GdkModifierType mods) {
  for (GSList *g = gtk_accel_groups_from_object(G_OBJECT(window)); g; g = g->next) {
    guint n = 0;
    GtkAccelGroupEntry *entries =
        gtk_accel_group_query(GTK_ACCEL_GROUP(g->data), gdk_keyval_to_lower(keyval), mods, &n);
    if (entries && n > 0)
      return true;
  }
  return false;
}

void find_menu_bar(GtkWidget *widget, gpointer data) {
  GtkWidget **bar = static_cast<GtkWidget **>(data);
  if (*bar)
    return;
  if (GTK_IS_MENU_BAR(widget))
    *bar = widget;
  else if (GTK_IS_CONTAINER(widget))
    gtk_container_foreach(GTK_CONTAINER(widget), find_menu_bar, data);
}

// Whether the key opens a menu of the window's menu bar by its mnemonic
// (Alt+E).
bool opens_menu(GtkWidget *window, const GdkEventKey *event, GdkModifierType mods) {
  GtkWidget *bar = NULL;
  find_menu_bar(window, &bar);
  if (!bar || !gtk_widget_get_visible(bar))
    return false;
  guint key = gdk_keyval_to_lower(event->keyval);
  if (mods != gtk_window_get_mnemonic_modifier(GTK_WINDOW(window)))
    return false;
  bool found = false;
  GList *items = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList *l = items; l && !found; l = l->next) {
    GtkWidget *label = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : NULL;
    found = label && GTK_IS_LABEL(label) && gtk_widget_is_sensitive(GTK_WIDGET(l->data)) &&
            gtk_label_get_mnemonic_keyval(GTK_LABEL(label)) == key;
  }
  g_list_free(items);
  return found;
}

bool is_tab(guint key) {
  return key == GDK_Tab || key == GDK_KP_Tab || key == GDK_ISO_Left_Tab;
}

// Tab goes forward, Shift+Tab (which the X server sends as ISO_Left_Tab)
// back.
bool tab_forward(guint key, GdkModifierType mods) {
  return !(mods & GDK_SHIFT_MASK) && key != GDK_ISO_Left_Tab;
}

// The grid whose cell's open drop-down holds the keyboard now, or null.
GtkTreeView *view_of_open_list() {
  GtkWidget *grab = gtk_grab_get_current();
  GtkWidget *owner = grab && GTK_IS_MENU(grab) ? gtk_menu_get_attach_widget(GTK_MENU(grab)) : NULL;
  if (!owner)
    return NULL;
  for (GtkWidget *g : grids) {
    GtkWidget *editable = editable_of(GTK_TREE_VIEW(g));
    if (editable && (owner == editable || gtk_widget_is_ancestor(owner, editable)))
      return GTK_TREE_VIEW(g);
  }
  return NULL;
}

// Tab in the open drop-down of a cell (which a drop-down without an entry
// opens as its edit starts) closes it, ends the edit as Return does and
// goes on, as Tab does in the cell's entry: the drop-down's list holds the
// keyboard, so this comes before it.
gint open_list_key(GtkWidget *, GdkEventKey *event, gpointer) {
  if (event->type != GDK_KEY_PRESS || !is_tab(event->keyval))
    return FALSE;
  GdkModifierType mods = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
  GtkTreeView *view = (mods & ~GDK_SHIFT_MASK) == 0 ? view_of_open_list() : NULL;
  if (!view)
    return FALSE;
  GtkWidget *editable = editable_of(view);
  if (GTK_IS_COMBO_BOX(editable))
    gtk_combo_box_popdown(GTK_COMBO_BOX(editable));
  end_cell_edit(view);
  if (!cell_being_edited(view))
    move_to_next_cell(view, tab_forward(event->keyval, mods));
  return TRUE;
}

gboolean window_key_press(GtkWidget *window, GdkEventKey *event, gpointer) {
  GtkWidget *view = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), WINDOW_VIEW_KEY));
  const GridKeys *keys = keys_of(view);
  GdkModifierType mods = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
  guint key = gdk_keyval_to_lower(event->keyval);
  const bool editing = keys && cell_being_edited(GTK_TREE_VIEW(view));
  // Escape ends the edit of a cell first (the cell's entry or combo box
  // takes it), and only then does what the window adds.
  if (key == GDK_Escape && mods == 0 && !editing)
    return grid_escape_hook && grid_escape_hook(window);
  if (!keys)
    return FALSE;
  // Tab in a cell being edited ends the edit as Return does and goes on to
  // the next cell; Ctrl+Tab ends it and leaves the grid.
  if (editing && is_tab(event->keyval) && (mods & ~GDK_SHIFT_MASK) == 0) {
    end_cell_edit(GTK_TREE_VIEW(view));
    if (!cell_being_edited(GTK_TREE_VIEW(view)))
      move_to_next_cell(GTK_TREE_VIEW(view), tab_forward(event->keyval, mods));
    return TRUE;
  }
  if (editing && is_tab(event->keyval) && (mods & GDK_CONTROL_MASK)) {
    end_cell_edit(GTK_TREE_VIEW(view));
    return FALSE;
  }
  bool save = keys->save && mods == GDK_CONTROL_MASK && key == GDK_s;
  bool close = keys->close_keys && mods == GDK_CONTROL_MASK && (key == GDK_q || key == GDK_w);
  if (!save && !close && !is_accelerator(window, event->keyval, mods)) {
    // A menu opened by its key takes the keyboard, which would drop what
    // is being typed in a cell: the edit ends first, then the menu opens.
    if (cell_being_edited(GTK_TREE_VIEW(view)) && opens_menu(window, event, mods))
      end_cell_edit(GTK_TREE_VIEW(view));
    return FALSE;
  }
  // What is typed in a cell is kept before the command runs.
  end_cell_edit(GTK_TREE_VIEW(view));
  if (save)
    run(keys->save, keys->save_data);
  else if (close)
    close_like_close_button(window);
  return save || close;
}

// The window forgets `view` as its grid. A view that is destroyed has
// left its window first (hook_window below sees it go): this is for a view
// destroyed while still in it.
void forget_view(GtkWidget *window, GtkWidget *view) {
  if (window && GTK_IS_WINDOW(window) &&
      g_object_get_data(G_OBJECT(window), WINDOW_VIEW_KEY) == view)
    g_object_set_data(G_OBJECT(window), WINDOW_VIEW_KEY, NULL);
}

void view_gone(GtkWidget *view, gpointer) {
  grids.erase(std::remove(grids.begin(), grids.end(), view), grids.end());
  forget_view(gtk_widget_get_toplevel(view), view);
}

gboolean press_ends_cell_edit(GtkWidget *widget, GdkEventButton *, gpointer);

// The column titles of the grid are buttons that take the focus when
// clicked: a click on one ends the edit first (a title made later, as
// querygrid's load makes them, too).
void hook_title_button(GtkWidget *child, gpointer) {
  if (!GTK_IS_BUTTON(child) || g_object_get_data(G_OBJECT(child), "grid-keys-title"))
    return;
  g_object_set_data(G_OBJECT(child), "grid-keys-title", GINT_TO_POINTER(1));
  g_signal_connect(child, "button-press-event", G_CALLBACK(press_ends_cell_edit), NULL);
}

// The edit of a value too long for a cell's editor ends as soon as it has
// started, as Escape ends it.
gboolean cancel_long_edit(gpointer data) {
  GtkWidget **slot = static_cast<GtkWidget **>(data);
  if (GtkWidget *editable = *slot) {
    g_object_remove_weak_pointer(G_OBJECT(editable), reinterpret_cast<gpointer *>(slot));
    g_object_ref(editable);
    g_object_set(editable, "editing-canceled", TRUE, NULL);
    gtk_cell_editable_editing_done(GTK_CELL_EDITABLE(editable));
    if (gtk_widget_get_parent(editable))
      gtk_cell_editable_remove_widget(GTK_CELL_EDITABLE(editable));
    g_object_unref(editable);
  }
  delete slot;
  return FALSE;
}

// The edit of a cell starts. The cell shows at most CELL_SHOWN_CHARS of
// its text (null_cells.h), and the renderer hands its editable what it
// shows: the editable gets the whole text of the store, so that an edit
// ended without a change changes nothing. A drop-down shows at most
// LIST_ROW_CHARS of each value of its list.
void cell_edit_started(GtkCellRenderer *renderer, GtkCellEditable *editable, const gchar *path,
                       gpointer data) {
  GtkTreeView *view = GTK_TREE_VIEW(data);
  if (GTK_IS_COMBO_BOX(editable)) {
    gint text_column = 0;
    g_object_get(renderer, "text-column", &text_column, NULL);
    cut_long_list_rows(GTK_COMBO_BOX(editable), text_column);
  }
  GtkWidget *entry = GTK_WIDGET(editable);
  if (GTK_IS_BIN(entry))
    entry = gtk_bin_get_child(GTK_BIN(entry));
  if (entry && GTK_IS_ENTRY(entry))
    guard_entry_paste(GTK_ENTRY(entry));
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  gint column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(renderer), GRID_COLUMN_KEY)) - 1;
  GtkTreeIter iter;
  if (!entry || !GTK_IS_ENTRY(entry) || !model || column < 0 ||
      gtk_tree_model_get_column_type(model, column) != G_TYPE_STRING ||
      !gtk_tree_model_get_iter_from_string(model, &iter, path) ||
      cell_null(view, model, &iter, column))
    return;
  gchar *text = NULL;
  gtk_tree_model_get(model, &iter, column, &text, -1);
  size_t bytes = text ? strlen(text) : 0;
  if (bytes > ENTRY_BYTES) {
    // The entry would hold only the start of it, and an edit ended
    // without a change would store that start: the edit ends at once,
    // changing nothing.
    GtkWidget **slot = new GtkWidget *(GTK_WIDGET(editable));
    g_object_add_weak_pointer(G_OBJECT(editable), reinterpret_cast<gpointer *>(slot));
    g_idle_add_full(G_PRIORITY_HIGH, cancel_long_edit, slot, NULL);
    GtkTreeViewColumn *shown = NULL;
    gtk_tree_view_get_cursor(view, NULL, &shown);
    const char *title = shown ? gtk_tree_view_column_get_title(shown) : NULL;
    show_outcome(OUTCOME_REFUSED, std::string("Not edited: the value of column ") +
                                      (title ? title : "") +
                                      " is longer than a cell's editor "
                                      "holds (65,534 bytes); Ctrl+V pastes over it whole");
  } else if (bytes > CELL_SHOWN_CHARS) {
    gtk_entry_set_text(GTK_ENTRY(entry), text);
  }
  g_free(text);
}

void hook_renderers(GtkTreeView *view) {
  for (GtkTreeViewColumn *c : grid_shown_columns(view)) {
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(c));
    for (GList *l = cells; l; l = l->next)
      if (GTK_IS_CELL_RENDERER_TEXT(l->data) &&
          !g_object_get_data(G_OBJECT(l->data), "grid-keys-edits")) {
        g_object_set_data(G_OBJECT(l->data), "grid-keys-edits", GINT_TO_POINTER(1));
        g_signal_connect_object(l->data, "editing-started", G_CALLBACK(cell_edit_started), view,
                                GConnectFlags(0));
      }
    g_list_free(cells);
  }
}

void hook_titles(GtkTreeView *view, gpointer) {
  gtk_container_forall(GTK_CONTAINER(view), hook_title_button, NULL);
  hook_renderers(view);
}

// The window loses the keyboard to another window: the entry of a cell
// being edited would lose the focus with it and drop what was typed, so
// the edit ends first, as Return ends it. The open drop-down of the cell's
// own combo box takes the keyboard too: then the edit goes on.
bool own_popup_open(GtkWidget *window) {
  GtkWidget *view = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), WINDOW_VIEW_KEY));
  GtkWidget *editable = view ? editable_of(GTK_TREE_VIEW(view)) : NULL;
  if (!editable)
    return false;
  gboolean shown = FALSE;
  if (GTK_IS_COMBO_BOX(editable))
    g_object_get(editable, "popup-shown", &shown, NULL);
  if (shown)
    return true;
  // The menu of the cell's entry (Cut, Copy, Paste...) takes the keyboard
  // while it is shown.
  GtkWidget *grab = gtk_grab_get_current();
  GtkWidget *owner = grab && GTK_IS_MENU(grab) ? gtk_menu_get_attach_widget(GTK_MENU(grab)) : NULL;
  return owner && (owner == editable || gtk_widget_is_ancestor(owner, editable));
}

gboolean window_focus_out(GtkWidget *window, GdkEventFocus *, gpointer) {
  if (!own_popup_open(window))
    end_window_cell_edit(window);
  return FALSE;
}

// The window's focus went to no widget: the focused one left the window,
// as a cell's entry or combo box does when its edit ends however it ends
// (Return, Escape, a choice from the list, a click elsewhere), or a grid
// that a load replaced. The grid takes it back once the change of now is
// over (never in the middle of it: the window may be on its way out), and
// before the next key is handled.
gboolean focus_lost_idle(gpointer data) {
  GtkWidget **slot = static_cast<GtkWidget **>(data);
  if (*slot) {
    g_object_remove_weak_pointer(G_OBJECT(*slot), reinterpret_cast<gpointer *>(slot));
    g_object_set_data(G_OBJECT(*slot), "grid-keys-refocus", NULL);
    if (!gtk_window_get_focus(GTK_WINDOW(*slot)))
      give_grid_keyboard(*slot);
  }
  delete slot;
  return FALSE;
}

void window_set_focus(GtkWindow *window, GtkWidget *focus, gpointer) {
  if (focus || g_object_get_data(G_OBJECT(window), "grid-keys-refocus"))
    return;
  g_object_set_data(G_OBJECT(window), "grid-keys-refocus", GINT_TO_POINTER(1));
  GtkWidget **slot = new GtkWidget *(GTK_WIDGET(window));
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer *>(slot));
  g_idle_add_full(G_PRIORITY_HIGH, focus_lost_idle, slot, NULL);
}

// The view is put into a window, or taken out of one (a load replacing
// the grid): the window's data follows, so that nothing in the window
// points at a grid that has gone.
void hook_window(GtkWidget *view, GtkWidget *previous, gpointer) {
  GtkWidget *top = gtk_widget_get_toplevel(view);
  if (previous && previous != top)
    forget_view(previous, view);
  if (!GTK_IS_WINDOW(top))
    return;
  g_object_set_data(G_OBJECT(top), WINDOW_VIEW_KEY, view);
  if (g_object_get_data(G_OBJECT(top), "grid-keys-window"))
    return;
  g_object_set_data(G_OBJECT(top), "grid-keys-window", GINT_TO_POINTER(1));
  g_signal_connect(top, "key-press-event", G_CALLBACK(window_key_press), NULL);
  g_signal_connect(top, "focus-out-event", G_CALLBACK(window_focus_out), NULL);
  g_signal_connect_after(top, "set-focus", G_CALLBACK(window_set_focus), NULL);
}

// A grid shown for the first time (at start, after a load) has the
// keyboard, with the cursor on its first row unless a row was chosen.
void view_mapped(GtkWidget *view, gpointer) {
  if (g_object_get_data(G_OBJECT(view), "grid-keys-shown"))
    return;
  g_object_set_data(G_OBJECT(view), "grid-keys-shown", GINT_TO_POINTER(1));
  GtkWidget *top = gtk_widget_get_toplevel(view);
  if (GTK_IS_WINDOW(top) && g_object_get_data(G_OBJECT(top), WINDOW_VIEW_KEY) == view)
    give_grid_keyboard(top);
}

gboolean grid_key_press(GtkWidget *widget, GdkEventKey *event, gpointer) {
  GtkTreeView *view = GTK_TREE_VIEW(widget);
  const GridKeys *keys = keys_of(widget);
  // A cell's entry keeps its keys; they come here only when it leaves them.
  if (!keys || !gtk_widget_has_focus(widget) || cell_being_edited(view))
    return FALSE;
  // The tools' keys first: Ctrl+F is the tree view's own key too.
  if (grid_tools_key_hook && grid_tools_key_hook(view, event))
    return TRUE;
  GdkModifierType mods = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
  guint key = gdk_keyval_to_lower(event->keyval);
  const GdkModifierType ctrl = GDK_CONTROL_MASK;
  const GdkModifierType ctrl_shift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  if (mods == ctrl && key == GDK_c) {
    copy_cursor_cell(view);
  } else if (mods == ctrl_shift && key == GDK_c) {
    copy_selected_row(view);
  } else if ((mods == ctrl && key == GDK_v) ||
             (mods == GDK_SHIFT_MASK && (key == GDK_Insert || key == GDK_KP_Insert))) {
    // Shift+Insert too: the grid would hand it to its type-ahead's entry.
    paste_clipboard(view);
  } else if (mods == ctrl && key == GDK_z) {
    undo_last();
  } else if ((mods == ctrl_shift && key == GDK_z) || (mods == ctrl && key == GDK_y)) {
    redo_last();
  } else if (mods == ctrl && (key == GDK_0 || key == GDK_KP_0 || key == GDK_KP_Insert)) {
    null_cursor_cell(view);
  } else if (mods == 0 && (key == GDK_F2 || key == GDK_Return || key == GDK_KP_Enter)) {
    edit_cursor_cell(view);
  } else if ((mods & ~GDK_SHIFT_MASK) == 0 && is_tab(event->keyval)) {
    move_to_next_cell(view, tab_forward(event->keyval, mods));
  } else if (mods == ctrl && (key == GDK_Home || key == GDK_KP_Home)) {
    select_end_row(view, false);
  } else if (mods == ctrl && (key == GDK_End || key == GDK_KP_End)) {
    select_end_row(view, true);
  } else if (mods == 0 && (key == GDK_Insert || key == GDK_KP_Insert) && keys->add) {
    run(keys->add, keys->add_data);
  } else if (mods == 0 && (key == GDK_Delete || key == GDK_KP_Delete) && keys->remove) {
    run(keys->remove, keys->remove_data);
  } else {
    return FALSE;
  }
  return TRUE;
}

// The first column that takes typing: a drop-down without an entry would
// open its list over the grid.
// A click on the grid outside the cell being edited ends the edit first,
// as Return does, and then does what it does without one.
gboolean grid_button_press(GtkWidget *widget, GdkEventButton *event, gpointer) {
  GtkTreeView *view = GTK_TREE_VIEW(widget);
  if (event->window == gtk_tree_view_get_bin_window(view) && cell_being_edited(view))
    end_cell_edit(view);
  // The cursor the grid was given (not one the user chose): a click on its
  // row only puts the cursor in the clicked cell, as a click on any other
  // row does, instead of starting the edit that a click on the cursor's
  // row starts. A check box is toggled as always.
  GtkTreePath *path = NULL;
  GtkTreeViewColumn *column = NULL;
  if (g_object_get_data(G_OBJECT(widget), GIVEN_CURSOR_KEY) && event->button == 1 &&
      event->type == GDK_BUTTON_PRESS && !(event->state & gtk_accelerator_get_default_mod_mask()) &&
      event->window == gtk_tree_view_get_bin_window(view) &&
      gtk_tree_view_get_path_at_pos(view, (gint)event->x, (gint)event->y, &path, &column, NULL,
                                    NULL)) {
    GtkTreePath *cursor = NULL;
    gtk_tree_view_get_cursor(view, &cursor, NULL);
    bool on_cursor = cursor && gtk_tree_path_compare(cursor, path) == 0;
    bool toggles = grid_cell(view, column).kind == CELL_CHECK_BOX;
    if (cursor)
      gtk_tree_path_free(cursor);
    if (on_cursor && !toggles) {
      gtk_widget_grab_focus(widget);
      gtk_tree_view_set_cursor(view, path, column, FALSE);
      gtk_tree_path_free(path);
      return TRUE;
    }
  }
  if (path)
    gtk_tree_path_free(path);
  return FALSE;
}

// The user moved the cursor (or a click, a key of the grid did): it is the
// user's from now on.
void cursor_moved(GtkTreeView *view, gpointer) {
  g_object_set_data(G_OBJECT(view), GIVEN_CURSOR_KEY, NULL);
}

gboolean press_ends_cell_edit(GtkWidget *widget, GdkEventButton *, gpointer) {
  end_window_cell_edit(widget);
  return FALSE;
}

GtkTreeViewColumn *first_typed_column(GtkTreeView *view) {
  for (GtkTreeViewColumn *c : grid_shown_columns(view)) {
    GridCell cell = grid_cell(view, c);
    if (cell.kind == CELL_TEXT || cell.kind == CELL_NUMBER)
      return c;
  }
  return NULL;
}

} // namespace

void set_grid_column(GtkCellRenderer *renderer, gint column) {
  g_object_set_data(G_OBJECT(renderer), GRID_COLUMN_KEY, GINT_TO_POINTER(column + 1));
}

void attach_grid_keys(GtkWidget *view, const GridKeys &keys) {
  g_object_set_data_full(G_OBJECT(view), KEYS_KEY, new GridKeys(keys), free_keys);
  grids.push_back(view);
  static bool snooping = false;
  if (!snooping)
    gtk_key_snooper_install(open_list_key, NULL);
  snooping = true;
  g_signal_connect(view, "key-press-event", G_CALLBACK(grid_key_press), NULL);
  g_signal_connect(view, "button-press-event", G_CALLBACK(grid_button_press), NULL);
  g_signal_connect(view, "hierarchy-changed", G_CALLBACK(hook_window), NULL);
  g_signal_connect(view, "destroy", G_CALLBACK(view_gone), NULL);
  g_signal_connect(view, "columns-changed", G_CALLBACK(hook_titles), NULL);
  g_signal_connect_after(view, "map", G_CALLBACK(view_mapped), NULL);
  g_signal_connect(view, "cursor-changed", G_CALLBACK(cursor_moved), NULL);
  if (GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view)))
    g_signal_connect_object(model, "row-deleted", G_CALLBACK(grid_row_deleted), view,
                            G_CONNECT_AFTER);
  hook_titles(GTK_TREE_VIEW(view), NULL);
  hook_window(view, NULL, NULL);
}

bool (*grid_escape_hook)(GtkWidget *window) = NULL;
bool (*grid_tools_key_hook)(GtkTreeView *view, GdkEventKey *event) = NULL;

const GridKeys *grid_keys_of(GtkWidget *view) {
  return keys_of(view);
}

void give_grid_keyboard(GtkWidget *window) {
  GtkWidget *view =
      window ? static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), WINDOW_VIEW_KEY))
             : NULL;
  if (!view || (GTK_OBJECT_FLAGS(window) & GTK_IN_DESTRUCTION) || !gtk_widget_get_mapped(view) ||
      !gtk_widget_is_sensitive(view) || cell_being_edited(GTK_TREE_VIEW(view)))
    return;
  // A question or dialog over the window has the keyboard until it closes.
  GtkWidget *grab = gtk_grab_get_current();
  if (grab && gtk_widget_get_toplevel(grab) != window)
    return;
  // The cursor is taken before the focus: a grid given the focus without
  // a cursor puts it on its first row, but does not select that row, and
  // the first arrow key would only select it.
  GtkTreeView *tree = GTK_TREE_VIEW(view);
  GtkTreePath *path = NULL;
  gtk_tree_view_get_cursor(tree, &path, NULL);
  GtkTreeModel *model = gtk_tree_view_get_model(tree);
  if (!path && model && gtk_tree_model_iter_n_children(model, NULL) > 0) {
    path = gtk_tree_path_new_first();
    gtk_tree_view_set_cursor(tree, path, NULL, FALSE);
    g_object_set_data(G_OBJECT(view), GIVEN_CURSOR_KEY, GINT_TO_POINTER(1));
  }
  if (path)
    gtk_tree_path_free(path);
  gtk_widget_grab_focus(view);
}

bool cell_being_edited(GtkTreeView *view) {
  return editable_of(view) != NULL;
}

void end_cell_edit(GtkTreeView *view) {
  // An end that leads to another (a question shown by the edit's handler
  // takes the window's focus) leaves it to the first.
  static bool ending = false;
  GtkWidget *editable = editable_of(view);
  if (!editable || ending)
    return;
  ending = true;
  // An entry that still shows the cell's text leaves it as it is: nothing
  // was typed, so nothing is stored (or written through).
  GtkWidget *entry = GTK_IS_BIN(editable) ? gtk_bin_get_child(GTK_BIN(editable)) : editable;
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  GtkTreePath *path;
  GtkTreeViewColumn *column;
  if (GTK_IS_ENTRY(entry) && model && cursor_cell(view, &path, &column)) {
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter(model, &iter, path)) {
      GridCell cell = grid_cell(view, column);
      if (cell.store_column >= 0 && !cell_null(view, model, &iter, cell.store_column) &&
          cell_text(view, model, &iter, cell) == gtk_entry_get_text(GTK_ENTRY(entry)))
        g_object_set(editable, "editing-canceled", TRUE, NULL);
    }
    gtk_tree_path_free(path);
  }
  // The edit's own handlers may take the entry out of the grid already
  // (the grid then lets it go): it is kept until its end is over, and
  // taken out only while it is still there. An open drop-down list closes
  // first: taken out with its cell, it would keep the pointer and the
  // keyboard for a widget no longer shown, and every event after would
  // meet it (a filter that comes in while the list is open, say).
  g_object_ref(editable);
  if (GTK_IS_COMBO_BOX(editable))
    gtk_combo_box_popdown(GTK_COMBO_BOX(editable));
  gtk_cell_editable_editing_done(GTK_CELL_EDITABLE(editable));
  if (gtk_widget_get_parent(editable) == GTK_WIDGET(view))
    gtk_cell_editable_remove_widget(GTK_CELL_EDITABLE(editable));
  g_object_unref(editable);
  ending = false;
}

void end_window_cell_edit(GtkWidget *widget) {
  GtkWidget *top = widget ? gtk_widget_get_toplevel(widget) : NULL;
  GtkWidget *view =
      top ? static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(top), WINDOW_VIEW_KEY)) : NULL;
  if (view)
    end_cell_edit(GTK_TREE_VIEW(view));
}

void end_cell_edit_on_press(GtkWidget *widget) {
  // Before the widget's own handling, which takes the focus (a button) or
  // the keyboard (a menu).
  g_signal_connect(widget, "button-press-event", G_CALLBACK(press_ends_cell_edit), NULL);
}

bool new_rows_unshown = false;

void show_new_row(GtkTreeModel *model, GtkTreeIter *iter) {
  if (new_rows_unshown)
    return;
  GtkTreeView *view = NULL;
  for (GtkWidget *g : grids)
    if (grid_store(GTK_TREE_VIEW(g)) == model)
      view = GTK_TREE_VIEW(g);
  if (!view)
    return;
  // Under a filter, the row's place among the rows shown.
  GtkTreePath *path = view_path_of(view, iter);
  if (!path)
    return;
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
  gtk_tree_view_scroll_to_cell(view, path, NULL, FALSE, 0, 0);
  GtkTreeViewColumn *column = first_typed_column(view);
  if (gtk_widget_get_realized(GTK_WIDGET(view)))
    gtk_widget_grab_focus(GTK_WIDGET(view));
  gtk_tree_view_set_cursor(view, path, column, column != NULL);
  gtk_tree_path_free(path);
}

void copy_cursor_cell(GtkTreeView *view) {
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  GtkTreePath *path;
  GtkTreeViewColumn *column;
  GtkTreeIter iter;
  if (!model || !cursor_cell(view, &path, &column))
    return;
  if (gtk_tree_model_get_iter(model, &iter, path))
    set_clipboard(view, cell_text(view, model, &iter, grid_cell(view, column)));
  gtk_tree_path_free(path);
}

void copy_selected_row(GtkTreeView *view) {
  GtkTreeModel *model;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(view), &model, &iter))
    return;
  std::string line;
  bool first = true;
  for (GtkTreeViewColumn *c : grid_shown_columns(view)) {
    if (!first)
      line += "\t";
    first = false;
    line += cell_text(view, model, &iter, grid_cell(view, c));
  }
  set_clipboard(view, line);
}

std::vector<std::string> pasted_fields(const std::string &text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos)
      break;
    start = tab + 1;
  }
  return fields;
}

bool whole_number_text(const std::string &text, int &value) {
  const char *s = text.c_str();
  while (*s == ' ' || *s == '\t')
    s++;
  const char *digits = s + (*s == '+' || *s == '-' ? 1 : 0);
  if (*digits < '0' || *digits > '9')
    return false;
  errno = 0;
  char *end = NULL;
  long v = std::strtol(s, &end, 10);
  while (*end == ' ' || *end == '\t')
    end++;
  if (*end || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    return false;
  value = (int)v;
  return true;
}

bool check_box_text(const std::string &text, bool &active) {
  std::string t;
  for (char c : text)
    if (c != ' ' && c != '\t')
      t += (char)g_ascii_tolower(c);
  if (t == "1" || t == "true") {
    active = true;
    return true;
  }
  if (t == "0" || t == "false") {
    active = false;
    return true;
  }
  return false;
}

bool paste_at_cursor(GtkTreeView *view, const std::string &text) {
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  GtkTreePath *path;
  GtkTreeViewColumn *column;
  if (!model || !cursor_cell(view, &path, &column))
    return false;
  std::vector<GtkTreeViewColumn *> columns = grid_shown_columns(view);
  size_t at = std::find(columns.begin(), columns.end(), column) - columns.begin();
  std::vector<std::string> fields = pasted_fields(text);
  std::vector<std::pair<GridCell, std::string>> targets;
  for (size_t i = 0; i < fields.size() && at + i < columns.size(); i++)
    targets.emplace_back(grid_cell(view, columns[at + i]), fields[i]);
  // Every field is checked before the first goes in: a paste that cannot
  // go in whole changes nothing.
  for (auto &t : targets) {
    std::string problem = paste_problem(t.first, t.second);
    if (!problem.empty()) {
      show_outcome(OUTCOME_REFUSED, "Not pasted: " + problem);
      gtk_tree_path_free(path);
      return false;
    }
  }
  GtkTreeRowReference *row = gtk_tree_row_reference_new(model, path);
  gtk_tree_path_free(path);
  // A field that a cell's handler did not take (shoplist-live's table
  // refused it) ends the paste: the fields after it stay as they are.
  undo_begin();
  for (auto &t : targets)
    if (!paste_field(view, row, t.first, t.second))
      break;
  undo_end();
  gtk_tree_row_reference_free(row);
  return true;
}

namespace {

// The clipboard's contents as `target`, or false when it has none.
bool clipboard_bytes(GtkClipboard *clipboard, const char *target, std::string &bytes) {
  GtkSelectionData *data =
      gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
  if (!data)
    return false;
  const guchar *raw = gtk_selection_data_get_data(data);
  gint length = gtk_selection_data_get_length(data);
  bool got = raw && length >= 0;
  if (got)
    bytes.assign(reinterpret_cast<const char *>(raw), length);
  gtk_selection_data_free(data);
  return got;
}

} // namespace

bool clipboard_text(GtkClipboard *clipboard, std::string &text, std::string &why) {
  // Keys and clicks given while the clipboard is read act after the paste.
  HeldInput held;
  // The bytes are read as they are and checked here: the toolkit's own
  // conversion warns on the console at every text that is not UTF-8.
  std::string bytes;
  if (clipboard_bytes(clipboard, "UTF8_STRING", bytes) ||
      clipboard_bytes(clipboard, "text/plain;charset=utf-8", bytes)) {
    if (!g_utf8_validate(bytes.data(), bytes.size(), NULL)) {
      why = "the clipboard's text is not UTF-8";
      return false;
    }
    text = bytes;
    return true;
  }
  // The older form, Latin-1.
  if (clipboard_bytes(clipboard, "STRING", bytes)) {
    gchar *utf8 = g_convert(bytes.data(), bytes.size(), "UTF-8", "ISO-8859-1", NULL, NULL, NULL);
    if (utf8) {
      text = utf8;
      g_free(utf8);
      return true;
    }
  }
  why = "the clipboard holds no text";
  return false;
}

namespace {

// The text of `selection` goes into `entry` at its cursor, in place of
// what is selected, when it is UTF-8 text; the window says why not
// otherwise.
// Whether `text` fits into `entry` in place of its selection: within its
// length limit, if it has one, and within what an entry holds at all
// (ENTRY_BYTES; the toolkit would cut the rest off unsaid).
bool entry_takes(GtkEntry *entry, const std::string &text) {
  gint start = 0, end = 0;
  gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end);
  const gchar *now = gtk_entry_get_text(entry);
  const gchar *from = g_utf8_offset_to_pointer(now, MIN(start, end));
  const gchar *to = g_utf8_offset_to_pointer(now, MAX(start, end));
  size_t kept_bytes = strlen(now) - size_t(to - from);
  long kept_chars = g_utf8_strlen(now, -1) - labs(end - start);
  gint limit = gtk_entry_get_max_length(entry);
  return kept_bytes + text.size() <= ENTRY_BYTES &&
         (limit <= 0 || kept_chars + g_utf8_strlen(text.c_str(), (gssize)text.size()) <= limit);
}

void paste_into_entry(GtkEntry *entry, GdkAtom selection) {
  g_object_ref(entry);
  std::string text, why;
  if (!clipboard_text(gtk_widget_get_clipboard(GTK_WIDGET(entry), selection), text, why)) {
    show_outcome(OUTCOME_REFUSED, "Not pasted: " + why);
  } else if (!entry_takes(entry, text)) {
    show_outcome(OUTCOME_REFUSED, "Not pasted: the text is longer than the field takes");
  } else if (gtk_editable_get_editable(GTK_EDITABLE(entry))) {
    gtk_editable_delete_selection(GTK_EDITABLE(entry));
    gint at = gtk_editable_get_position(GTK_EDITABLE(entry));
    gtk_editable_insert_text(GTK_EDITABLE(entry), text.data(), (gint)text.size(), &at);
    gtk_editable_set_position(GTK_EDITABLE(entry), at);
  }
  g_object_unref(entry);
}

void entry_paste_clipboard(GtkEntry *entry, gpointer) {
  g_signal_stop_emission_by_name(entry, "paste-clipboard");
  paste_into_entry(entry, GDK_SELECTION_CLIPBOARD);
}

// The middle button pastes the primary selection.
gboolean entry_middle_press(GtkWidget *entry, GdkEventButton *event, gpointer) {
  if (event->button != 2 || event->type != GDK_BUTTON_PRESS)
    return FALSE;
  gtk_widget_grab_focus(entry);
  paste_into_entry(GTK_ENTRY(entry), GDK_SELECTION_PRIMARY);
  return TRUE;
}

} // namespace

void guard_entry_paste(GtkEntry *entry) {
  if (g_object_get_data(G_OBJECT(entry), "grid-keys-paste"))
    return;
  g_object_set_data(G_OBJECT(entry), "grid-keys-paste", GINT_TO_POINTER(1));
  g_signal_connect(entry, "paste-clipboard", G_CALLBACK(entry_paste_clipboard), NULL);
  g_signal_connect(entry, "button-press-event", G_CALLBACK(entry_middle_press), NULL);
}

void paste_clipboard(GtkTreeView *view) {
  std::string text, why;
  if (!clipboard_text(gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD), text,
                      why)) {
    show_outcome(OUTCOME_REFUSED, "Not pasted: " + why);
    return;
  }
  // Several lines fill a row each, in the programs that save.
  if (several_lines(text) && undo_enabled())
    paste_rows_text(view, text);
  else
    paste_at_cursor(view, text);
}

std::string paste_refusal(GtkTreeView *view, GtkTreeViewColumn *column, const std::string &field) {
  return paste_problem(grid_cell(view, column), field);
}

bool paste_into_cell(GtkTreeView *view, GtkTreeRowReference *row, GtkTreeViewColumn *column,
                     const std::string &field) {
  return paste_field(view, row, grid_cell(view, column), field);
}

void null_cursor_cell(GtkTreeView *view) {
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  const GridKeys *keys = keys_of(GTK_WIDGET(view));
  GtkTreePath *path;
  GtkTreeViewColumn *column;
  GtkTreeIter iter;
  if (!model || !keys || !cursor_cell(view, &path, &column))
    return;
  GridCell cell = grid_cell(view, column);
  if (gtk_tree_model_get_iter(model, &iter, path)) {
    if (cell.kind == CELL_READ_ONLY)
      show_outcome(OUTCOME_REFUSED, "Not set to NULL: column " + cell.title + " cannot be changed");
    else if (!keys->set_null)
      show_outcome(OUTCOME_REFUSED, "Not set to NULL: only the editors that save (querygrid, "
                                    "productgrid, productgrid-lite, pricegrid) set cells to NULL");
    else {
      GtkTreeIter store_iter;
      store_iter_of(view, &iter, &store_iter);
      keys->set_null(grid_store(view), &store_iter, cell.store_column, cell.title.c_str());
    }
  }
  gtk_tree_path_free(path);
}

void edit_cursor_cell(GtkTreeView *view) {
  GtkTreePath *path;
  GtkTreeViewColumn *column;
  if (!cursor_cell(view, &path, &column))
    return;
  GridCell cell = grid_cell(view, column);
  if (cell.kind == CELL_CHECK_BOX) {
    gchar *path_string = gtk_tree_path_to_string(path);
    g_signal_emit_by_name(cell.renderer, "toggled", path_string);
    g_free(path_string);
  } else if (cell.kind != CELL_READ_ONLY) {
    gtk_tree_view_set_cursor(view, path, column, TRUE);
  }
  gtk_tree_path_free(path);
}

namespace {

// The type-ahead searches the first shown column that holds text, or the
// first shown column that is not a check box in a grid without text.
void aim_type_ahead(GtkTreeView *view) {
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  if (!model)
    return;
  gint text = -1, other = -1;
  for (GtkTreeViewColumn *c : grid_shown_columns(view)) {
    GridCell cell = grid_cell(view, c);
    if (cell.store_column < 0 || cell.kind == CELL_CHECK_BOX ||
        !GTK_IS_CELL_RENDERER_TEXT(cell.renderer))
      continue;
    if (gtk_tree_model_get_column_type(model, cell.store_column) == G_TYPE_STRING) {
      text = cell.store_column;
      break;
    }
    if (other < 0)
      other = cell.store_column;
  }
  gint column = text >= 0 ? text : other;
  if (column != gtk_tree_view_get_search_column(view))
    gtk_tree_view_set_search_column(view, column);
}

// Whether the value of `column` in the row begins with `key`, whatever
// the case (as the toolkit compares, in its normal form), for the
// type-ahead; false when it does (the toolkit's sense). Only the start of
// the value is compared: a value of a megabyte is not read whole at every
// key typed.
gboolean type_ahead_differs(GtkTreeModel *model, gint column, const gchar *key, GtkTreeIter *iter,
                            gpointer) {
  if (gtk_tree_model_get_column_type(model, column) != G_TYPE_STRING) {
    GValue value = G_VALUE_INIT, text = G_VALUE_INIT;
    gtk_tree_model_get_value(model, iter, column, &value);
    g_value_init(&text, G_TYPE_STRING);
    bool differs = !g_value_transform(&value, &text) || !g_value_get_string(&text) ||
                   !g_str_has_prefix(g_value_get_string(&text), key);
    g_value_unset(&value);
    g_value_unset(&text);
    return differs;
  }
  gchar *value = NULL;
  gtk_tree_model_get(model, iter, column, &value, -1);
  if (!value)
    return TRUE;
  glong wanted = 2 * g_utf8_strlen(key, -1) + 16;
  const gchar *end = value;
  for (glong i = 0; i < wanted && *end; i++)
    end = g_utf8_next_char(end);
  gchar *start = g_utf8_normalize(value, end - value, G_NORMALIZE_ALL);
  gchar *typed = g_utf8_normalize(key, -1, G_NORMALIZE_ALL);
  gchar *start_folded = start ? g_utf8_casefold(start, -1) : NULL;
  gchar *typed_folded = typed ? g_utf8_casefold(typed, -1) : NULL;
  bool differs = !start_folded || !typed_folded || !g_str_has_prefix(start_folded, typed_folded);
  g_free(start_folded);
  g_free(typed_folded);
  g_free(start);
  g_free(typed);
  g_free(value);
  return differs;
}

// A new model (a filter put in or taken out) or new columns (a load).
void type_ahead_model(GObject *view, GParamSpec *, gpointer) {
  aim_type_ahead(GTK_TREE_VIEW(view));
}

void type_ahead_columns(GtkTreeView *view, gpointer) {
  aim_type_ahead(view);
}

void find_entry(GtkWidget *widget, gpointer data) {
  GtkWidget **found = static_cast<GtkWidget **>(data);
  if (*found)
    return;
  if (GTK_IS_ENTRY(widget))
    *found = widget;
  else if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), find_entry, data);
}

// The popup closes as the toolkit closes it when it is deleted: the grid
// has the keyboard then.
void close_type_ahead(GtkWidget *popup) {
  GdkWindow *w = gtk_widget_get_window(popup);
  if (!w || !gtk_widget_get_visible(popup))
    return;
  GdkEvent *event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(w));
  event->any.send_event = TRUE;
  gtk_widget_event(popup, event);
  gdk_event_free(event);
}

// Ctrl+F (or Ctrl+Shift+F) in the popup closes it and opens the find bar,
// with what was typed so far.
gboolean type_ahead_key(GtkWidget *popup, GdkEventKey *event, gpointer data) {
  GtkTreeView *view = GTK_TREE_VIEW(data);
  GdkModifierType mods = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
  if (gdk_keyval_to_lower(event->keyval) != GDK_f || !(mods & GDK_CONTROL_MASK) ||
      !grid_tools_key_hook)
    return FALSE;
  GtkWidget *entry = NULL;
  find_entry(popup, &entry);
  std::string typed = entry ? gtk_entry_get_text(GTK_ENTRY(entry)) : "";
  close_type_ahead(popup);
  if (!grid_tools_key_hook(view, event))
    return TRUE;
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget *focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : NULL;
  if (!typed.empty() && focus && GTK_IS_ENTRY(focus)) {
    gtk_entry_set_text(GTK_ENTRY(focus), typed.c_str());
    gtk_editable_set_position(GTK_EDITABLE(focus), -1);
  }
  return TRUE;
}

// The toolkit asks where its popup goes each time it shows it: the first
// time, its entry is given the checked paste of the cells' entries and the
// popup its keys. It goes below the grid's right end, on the grid's
// monitor, as the toolkit places it.
void place_type_ahead(GtkTreeView *view, GtkWidget *popup, gpointer) {
  if (!g_object_get_data(G_OBJECT(popup), "grid-keys-type-ahead")) {
    g_object_set_data(G_OBJECT(popup), "grid-keys-type-ahead", GINT_TO_POINTER(1));
    GtkWidget *entry = NULL;
    find_entry(popup, &entry);
    if (entry) {
      guard_entry_paste(GTK_ENTRY(entry));
      gtk_entry_set_max_length(GTK_ENTRY(entry), FIND_TEXT_CHARS);
    }
    g_signal_connect_object(popup, "key-press-event", G_CALLBACK(type_ahead_key), view,
                            GConnectFlags(0));
  }
  GdkWindow *grid = gtk_widget_get_window(GTK_WIDGET(view));
  if (!grid)
    return;
  gint x, y;
  gdk_window_get_origin(grid, &x, &y);
  gint width = gdk_window_get_width(grid), height = gdk_window_get_height(grid);
  GtkRequisition size;
  gtk_widget_size_request(popup, &size);
  GdkScreen *screen = gtk_widget_get_screen(GTK_WIDGET(view));
  GdkRectangle monitor;
  gdk_screen_get_monitor_geometry(screen, gdk_screen_get_monitor_at_window(screen, grid), &monitor);
  gint left = CLAMP(x + width - size.width, monitor.x,
                    MAX(monitor.x, monitor.x + monitor.width - size.width));
  gint top = CLAMP(y + height, monitor.y, MAX(monitor.y, monitor.y + monitor.height - size.height));
  gtk_window_move(GTK_WINDOW(popup), left, top);
}

} // namespace

void use_type_ahead(GtkTreeView *view) {
  gtk_tree_view_set_enable_search(view, TRUE);
  gtk_tree_view_set_search_position_func(view, place_type_ahead, NULL, NULL);
  gtk_tree_view_set_search_equal_func(view, type_ahead_differs, NULL, NULL);
  g_signal_connect(view, "notify::model", G_CALLBACK(type_ahead_model), NULL);
  g_signal_connect_after(view, "columns-changed", G_CALLBACK(type_ahead_columns), NULL);
  aim_type_ahead(view);
}
