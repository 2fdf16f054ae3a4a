#include "ui/grid_filter.h"

#include "ui/grid_keys.h"
#include "ui/null_cells.h"

#include <unordered_set>
#include <vector>

namespace {

const char *const FILTER_KEY = "grid-filter";       // on the view: its FilterState
const char *const STORE_FILTER_KEY = "grid-filter"; // on the store: the same
const char *const SORT_ID_KEY = "grid-filter-sort-id";
const char *const SORT_HANDLER_KEY = "grid-filter-sort-handler";

void (*change_hook)(GtkTreeView *) = NULL;

struct FilterState {
  GtkTreeView *view = NULL;
  GtkTreeModel *store = NULL;
  GtkTreeModelFilter *filter = NULL;
  std::string text;
  bool match_null = false;
  // The store rows shown, by the list store's own handle of a row (it
  // stays the same for the row's life, sorted or not).
  std::unordered_set<gpointer> shown;
  gulong inserted_handler = 0, deleted_handler = 0;
  guint end_idle = 0;
};

FilterState *state_of(GtkTreeView *view) {
  return view ? static_cast<FilterState *>(g_object_get_data(G_OBJECT(view), FILTER_KEY)) : NULL;
}

FilterState *state_of_store(GtkTreeModel *store) {
  return store ? static_cast<FilterState *>(g_object_get_data(G_OBJECT(store), STORE_FILTER_KEY))
               : NULL;
}

void tell_change(GtkTreeView *view) {
  if (change_hook)
    change_hook(view);
}

std::vector<GtkTreeViewColumn *> shown_columns(GtkTreeView *view) {
  return grid_shown_columns(view);
}

gboolean row_visible(GtkTreeModel *, GtkTreeIter *iter, gpointer data) {
  return static_cast<FilterState *>(data)->shown.count(iter->user_data) > 0;
}

// A row added while the filter is on is shown: it is the user's (New, a
// paste, an undo). Runs before the filter model hears of the row.
void store_row_inserted(GtkTreeModel *, GtkTreePath *, GtkTreeIter *iter, gpointer data) {
  static_cast<FilterState *>(data)->shown.insert(iter->user_data);
}

gboolean end_when_emptied(gpointer data) {
  FilterState *s = static_cast<FilterState *>(data);
  s->end_idle = 0;
  end_grid_filter(s->view);
  return FALSE;
}

// A store emptied (a load that fills it again, as shoplist-live reads its
// list again) ends the filter once the change is over: the rows it then
// holds are a new load's.
void store_row_deleted(GtkTreeModel *store, GtkTreePath *, gpointer data) {
  FilterState *s = static_cast<FilterState *>(data);
  if (gtk_tree_model_iter_n_children(store, NULL) == 0 && !s->end_idle)
    s->end_idle = g_idle_add_full(G_PRIORITY_HIGH, end_when_emptied, s, NULL);
}

void choose_rows(FilterState *s) {
  s->shown.clear();
  GridSearch search = grid_search(s->text, s->match_null);
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(s->store, &iter); ok;
       ok = gtk_tree_model_iter_next(s->store, &iter))
    if (grid_row_matches(s->view, s->store, &iter, search))
      s->shown.insert(iter.user_data);
}

void show_sort_order(GtkTreeView *view, GtkTreeModel *store) {
  gint id = 0;
  GtkSortType order = GTK_SORT_ASCENDING;
  bool sorted = gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(store), &id, &order);
  for (GtkTreeViewColumn *c : shown_columns(view)) {
    if (!g_object_get_data(G_OBJECT(c), SORT_HANDLER_KEY))
      continue;
    gint mine = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(c), SORT_ID_KEY)) - 1;
    gtk_tree_view_column_set_sort_indicator(c, sorted && mine == id);
    if (sorted && mine == id)
      gtk_tree_view_column_set_sort_order(c, order);
  }
}

// A click on a column title while the filter is on sorts the store, as
// the title sorts it without one: ascending first, then the other way.
void title_clicked(GtkTreeViewColumn *column, gpointer data) {
  FilterState *s = static_cast<FilterState *>(data);
  gint mine = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(column), SORT_ID_KEY)) - 1;
  gint id = 0;
  GtkSortType order = GTK_SORT_ASCENDING;
  bool sorted = gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(s->store), &id, &order);
  GtkSortType next = sorted && id == mine && order == GTK_SORT_ASCENDING ? GTK_SORT_DESCENDING
                                                                         : GTK_SORT_ASCENDING;
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(s->store), mine, next);
  show_sort_order(s->view, s->store);
}

// The titles that sort hand their sorting to title_clicked while the view
// shows the filter, which cannot sort itself, and get it back after.
void take_titles(FilterState *s) {
  for (GtkTreeViewColumn *c : shown_columns(s->view)) {
    gint id = gtk_tree_view_column_get_sort_column_id(c);
    if (id < 0)
      continue;
    g_object_set_data(G_OBJECT(c), SORT_ID_KEY, GINT_TO_POINTER(id + 1));
    gtk_tree_view_column_set_sort_column_id(c, -1);
    gtk_tree_view_column_set_clickable(c, TRUE);
    gulong h = g_signal_connect(c, "clicked", G_CALLBACK(title_clicked), s);
    g_object_set_data(G_OBJECT(c), SORT_HANDLER_KEY, GUINT_TO_POINTER(h));
  }
  show_sort_order(s->view, s->store);
}

void give_titles_back(GtkTreeView *view) {
  GList *columns = gtk_tree_view_get_columns(view);
  for (GList *l = columns; l; l = l->next) {
    GObject *c = G_OBJECT(l->data);
    gulong h = GPOINTER_TO_UINT(g_object_get_data(c, SORT_HANDLER_KEY));
    if (!h)
      continue;
    g_signal_handler_disconnect(c, h);
    g_object_set_data(c, SORT_HANDLER_KEY, NULL);
    gint id = GPOINTER_TO_INT(g_object_get_data(c, SORT_ID_KEY)) - 1;
    g_object_set_data(c, SORT_ID_KEY, NULL);
    gtk_tree_view_column_set_sort_indicator(GTK_TREE_VIEW_COLUMN(c), FALSE);
    gtk_tree_view_column_set_sort_column_id(GTK_TREE_VIEW_COLUMN(c), id);
  }
  g_list_free(columns);
}

void free_state(gpointer data) {
  FilterState *s = static_cast<FilterState *>(data);
  if (s->store) {
    if (s->inserted_handler)
      g_signal_handler_disconnect(s->store, s->inserted_handler);
    if (s->deleted_handler)
      g_signal_handler_disconnect(s->store, s->deleted_handler);
    if (g_object_get_data(G_OBJECT(s->store), STORE_FILTER_KEY) == s)
      g_object_set_data(G_OBJECT(s->store), STORE_FILTER_KEY, NULL);
    g_object_unref(s->store);
  }
  if (s->end_idle)
    g_source_remove(s->end_idle);
  delete s;
}

} // namespace

std::vector<GtkTreeViewColumn *> grid_shown_columns(GtkTreeView *view) {
  std::vector<GtkTreeViewColumn *> out;
  GList *columns = gtk_tree_view_get_columns(view);
  for (GList *l = columns; l; l = l->next)
    if (gtk_tree_view_column_get_visible(GTK_TREE_VIEW_COLUMN(l->data)))
      out.push_back(GTK_TREE_VIEW_COLUMN(l->data));
  g_list_free(columns);
  return out;
}

gint grid_store_column(GtkTreeViewColumn *column) {
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  gint c =
      cells ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cells->data), GRID_COLUMN_KEY)) - 1 : -1;
  g_list_free(cells);
  return c;
}

bool grid_cell_null(GtkTreeView *view, GtkTreeModel *model, GtkTreeIter *iter, gint column) {
  // As the grid's keys know it (the program's own test).
  const GridKeys *keys = grid_keys_of(GTK_WIDGET(view));
  return keys && keys->cell_null && keys->cell_null(model, iter, column);
}

std::string folded_text(const std::string &text) {
  gchar *f = g_utf8_casefold(text.c_str(), (gssize)text.size());
  std::string out = f ? f : "";
  g_free(f);
  return out;
}

bool text_contains(const std::string &shown, const std::string &folded_needle) {
  if (folded_needle.empty())
    return true;
  // Plain ASCII needs no folding of the text.
  bool ascii = true;
  for (unsigned char c : shown)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    std::string lower = shown;
    for (char &c : lower)
      c = (char)g_ascii_tolower(c);
    return lower.find(folded_needle) != std::string::npos;
  }
  if (!g_utf8_validate(shown.c_str(), (gssize)shown.size(), NULL))
    return false;
  return folded_text(shown).find(folded_needle) != std::string::npos;
}

GridSearch grid_search(const std::string &text, bool match_null) {
  GridSearch s;
  s.folded = folded_text(text);
  s.match_null = match_null;
  return s;
}

bool grid_cell_matches(GtkTreeView *view, GtkTreeViewColumn *column, GtkTreeModel *store,
                       GtkTreeIter *iter, const GridSearch &search) {
  gint c = grid_store_column(column);
  if (c < 0 || c >= gtk_tree_model_get_n_columns(store))
    return false;
  GType type = gtk_tree_model_get_column_type(store, c);
  if (type != G_TYPE_STRING && type != G_TYPE_INT)
    return false;
  if (grid_cell_null(view, store, iter, c))
    return search.match_null && text_contains(NULL_MARK, search.folded);
  if (type == G_TYPE_INT) {
    gint v = 0;
    gtk_tree_model_get(store, iter, c, &v, -1);
    return text_contains(std::to_string(v), search.folded);
  }
  gchar *text = NULL;
  gtk_tree_model_get(store, iter, c, &text, -1);
  bool found = text_contains(text ? text : "", search.folded);
  g_free(text);
  return found;
}

bool grid_row_matches(GtkTreeView *view, GtkTreeModel *store, GtkTreeIter *iter,
                      const GridSearch &search) {
  for (GtkTreeViewColumn *c : shown_columns(view))
    if (grid_cell_matches(view, c, store, iter, search))
      return true;
  return false;
}

void set_grid_filter(GtkTreeView *view, const std::string &text, bool match_null) {
  if (text.empty()) {
    end_grid_filter(view);
    return;
  }
  FilterState *s = state_of(view);
  if (!s) {
    GtkTreeModel *store = gtk_tree_view_get_model(view);
    if (!store || !GTK_IS_LIST_STORE(store))
      return;
    // A cell being edited ends as Return ends it: its row may go.
    end_cell_edit(view);
    s = new FilterState;
    s->view = view;
    s->store = GTK_TREE_MODEL(g_object_ref(store));
    s->text = text;
    s->match_null = match_null;
    choose_rows(s);
    // Before the filter model's own handler, so that it finds the row shown.
    s->inserted_handler =
        g_signal_connect(store, "row-inserted", G_CALLBACK(store_row_inserted), s);
    s->deleted_handler = g_signal_connect(store, "row-deleted", G_CALLBACK(store_row_deleted), s);
    g_object_set_data(G_OBJECT(store), STORE_FILTER_KEY, s);
    s->filter = GTK_TREE_MODEL_FILTER(gtk_tree_model_filter_new(store, NULL));
    gtk_tree_model_filter_set_visible_func(s->filter, row_visible, s, NULL);
    g_object_set_data_full(G_OBJECT(view), FILTER_KEY, s, free_state);
    gtk_tree_view_set_model(view, GTK_TREE_MODEL(s->filter));
    g_object_unref(s->filter);
    take_titles(s);
  } else {
    s->text = text;
    s->match_null = match_null;
    choose_rows(s);
    gtk_tree_model_filter_refilter(s->filter);
  }
  tell_change(view);
}

void end_grid_filter(GtkTreeView *view) {
  FilterState *s = state_of(view);
  if (!s)
    return;
  end_cell_edit(view);
  give_titles_back(view);
  GtkTreeModel *store = GTK_TREE_MODEL(g_object_ref(s->store));
  gtk_tree_view_set_model(view, store);
  g_object_unref(store);
  g_object_set_data(G_OBJECT(view), FILTER_KEY, NULL);
  tell_change(view);
}

bool grid_filtered(GtkTreeView *view) {
  return state_of(view) != NULL;
}

std::string grid_filter_text(GtkTreeView *view) {
  FilterState *s = state_of(view);
  return s ? s->text : "";
}

GtkTreeModel *grid_store(GtkTreeView *view) {
  FilterState *s = state_of(view);
  return s ? s->store : gtk_tree_view_get_model(view);
}

GtkTreePath *store_path_of(GtkTreeModel *store, const gchar *path_string) {
  GtkTreePath *path = path_string ? gtk_tree_path_new_from_string(path_string) : NULL;
  FilterState *s = state_of_store(store);
  if (!path || !s)
    return path;
  GtkTreePath *child = gtk_tree_model_filter_convert_path_to_child_path(s->filter, path);
  gtk_tree_path_free(path);
  return child;
}

void store_iter_of(GtkTreeView *view, GtkTreeIter *view_iter, GtkTreeIter *store_iter) {
  FilterState *s = state_of(view);
  if (s)
    gtk_tree_model_filter_convert_iter_to_child_iter(s->filter, store_iter, view_iter);
  else
    *store_iter = *view_iter;
}

bool selected_store_row(GtkTreeView *view, GtkTreeIter *store_iter) {
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(view), NULL, &iter))
    return false;
  store_iter_of(view, &iter, store_iter);
  return true;
}

GtkTreePath *view_path_of(GtkTreeView *view, GtkTreeIter *store_iter) {
  FilterState *s = state_of(view);
  GtkTreeModel *store = grid_store(view);
  if (!store)
    return NULL;
  GtkTreePath *path = gtk_tree_model_get_path(store, store_iter);
  if (!s || !path)
    return path;
  GtkTreePath *shown = gtk_tree_model_filter_convert_child_path_to_path(s->filter, path);
  gtk_tree_path_free(path);
  return shown;
}

void grid_row_counts(GtkTreeView *view, int *shown, int *total) {
  GtkTreeModel *store = grid_store(view);
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  *total = store ? gtk_tree_model_iter_n_children(store, NULL) : 0;
  *shown = model ? gtk_tree_model_iter_n_children(model, NULL) : 0;
}

std::string row_count_text(int shown, int total, bool filtered) {
  if (filtered)
    return "showing " + std::to_string(shown) + " of " + std::to_string(total) +
           (total == 1 ? " row" : " rows");
  return std::to_string(total) + (total == 1 ? " row" : " rows");
}

void on_grid_filter_change(void (*hook)(GtkTreeView *view)) {
  change_hook = hook;
}
