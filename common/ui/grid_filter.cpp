#include "ui/grid_filter.h"

#include "ui/grid_keys.h"
#include "ui/null_cells.h"

#include <algorithm>
#include <cstring>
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

// The search text of a store's rows, so that a search reads no cell of
// the store: row by row in the store's order, each shown column's text as
// a search compares it (folded), each ended by a zero byte; a NULL cell as
// NULL_CELL_TEXT, a check box and what is not UTF-8 as the empty text. It
// is made when the find bar is first used, a slice at a time while the
// window is idle, and made again after any change to the store's rows
// (kept for a cell's edit: that row is made again at once).
const char *const INDEX_KEY = "grid-search-index"; // on the store
const char NULL_CELL_TEXT[] = "\x01null";
const int INDEX_SLICE = 20000; // rows made per idle call

struct SearchIndex {
  GtkTreeModel *store = NULL; // weak: the index is its object data
  GtkTreeView *view = NULL;   // whose keys tell NULL cells (weak)
  std::vector<gint> columns;  // the store columns searched, as shown
  std::vector<GType> types;
  std::string text;
  std::vector<size_t> row_start; // one more than the rows made
  std::vector<gpointer> rows;    // the list store's handle of each row
  GtkTreeIter next;              // the first row not made yet
  bool complete = false;
  guint idle = 0;
  gulong handlers[4] = {0, 0, 0, 0};
};

// Appends the folded text of one cell.
void append_folded(std::string &out, const char *text) {
  size_t from = out.size();
  bool ascii = true;
  for (const char *c = text; *c; c++)
    if ((unsigned char)*c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    out += text;
    for (size_t i = from; i < out.size(); i++)
      out[i] = (char)g_ascii_tolower(out[i]);
  } else if (g_utf8_validate(text, -1, NULL)) {
    out += folded_text(text);
  }
}

void append_row(SearchIndex *ix, GtkTreeIter *iter) {
  for (size_t i = 0; i < ix->columns.size(); i++) {
    gint c = ix->columns[i];
    GType type = ix->types[i];
    if (type == G_TYPE_STRING || type == G_TYPE_INT) {
      if (ix->view && grid_cell_null(ix->view, ix->store, iter, c)) {
        ix->text += NULL_CELL_TEXT;
      } else if (type == G_TYPE_INT) {
        gint v = 0;
        gtk_tree_model_get(ix->store, iter, c, &v, -1);
        ix->text += std::to_string(v);
      } else {
        gchar *t = NULL;
        gtk_tree_model_get(ix->store, iter, c, &t, -1);
        append_folded(ix->text, t ? t : "");
        g_free(t);
      }
    }
    ix->text += '\0';
  }
}

// Makes up to `rows` rows more; whether the index is complete.
bool make_rows(SearchIndex *ix, int rows) {
  for (int k = 0; k < rows && !ix->complete; k++) {
    if (ix->row_start.empty()) {
      ix->row_start.push_back(0);
      if (!gtk_tree_model_get_iter_first(ix->store, &ix->next)) {
        ix->complete = true;
        break;
      }
    }
    ix->rows.push_back(ix->next.user_data);
    append_row(ix, &ix->next);
    ix->row_start.push_back(ix->text.size());
    if (!gtk_tree_model_iter_next(ix->store, &ix->next))
      ix->complete = true;
  }
  return ix->complete;
}

gboolean make_slice(gpointer data) {
  SearchIndex *ix = static_cast<SearchIndex *>(data);
  if (!ix->view || make_rows(ix, INDEX_SLICE)) {
    ix->idle = 0;
    return FALSE;
  }
  return TRUE;
}

void restart_index(SearchIndex *ix) {
  ix->text.clear();
  ix->row_start.clear();
  ix->rows.clear();
  ix->complete = false;
  if (!ix->idle)
    ix->idle = g_idle_add_full(G_PRIORITY_LOW, make_slice, ix, NULL);
}

void index_row_changed(GtkTreeModel *, GtkTreePath *path, GtkTreeIter *iter, gpointer data) {
  SearchIndex *ix = static_cast<SearchIndex *>(data);
  size_t r = (size_t)gtk_tree_path_get_indices(path)[0];
  if (r + 1 >= ix->row_start.size() || ix->rows[r] != iter->user_data) {
    if (r + 1 < ix->row_start.size())
      restart_index(ix);
    return;
  }
  // The row is made again in place when its text keeps its length (most
  // edits of a number, a box ticked), else everything after it moves.
  std::string old = ix->text.substr(ix->row_start[r], ix->row_start[r + 1] - ix->row_start[r]);
  std::string rest = ix->text.substr(ix->row_start[r + 1]);
  ix->text.resize(ix->row_start[r]);
  append_row(ix, iter);
  ptrdiff_t moved = (ptrdiff_t)(ix->text.size() - ix->row_start[r]) - (ptrdiff_t)old.size();
  ix->text += rest;
  if (moved != 0)
    for (size_t i = r + 1; i < ix->row_start.size(); i++)
      ix->row_start[i] += moved;
}

void index_rows_inserted(GtkTreeModel *, GtkTreePath *, GtkTreeIter *, gpointer data) {
  restart_index(static_cast<SearchIndex *>(data));
}

void index_rows_deleted(GtkTreeModel *, GtkTreePath *, gpointer data) {
  restart_index(static_cast<SearchIndex *>(data));
}

void index_rows_reordered(GtkTreeModel *, GtkTreePath *, GtkTreeIter *, gpointer, gpointer data) {
  restart_index(static_cast<SearchIndex *>(data));
}

void free_index(gpointer data) {
  SearchIndex *ix = static_cast<SearchIndex *>(data);
  if (ix->idle)
    g_source_remove(ix->idle);
  if (ix->view)
    g_object_remove_weak_pointer(G_OBJECT(ix->view), (gpointer *)&ix->view);
  // The store is going: its handlers go with it.
  delete ix;
}

// The index of the store of `view` for its shown columns, made anew when
// they changed; null without a list store.
SearchIndex *index_of(GtkTreeView *view) {
  GtkTreeModel *store = grid_store(view);
  if (!store || !GTK_IS_LIST_STORE(store))
    return NULL;
  std::vector<gint> columns;
  std::vector<GType> types;
  for (GtkTreeViewColumn *c : grid_shown_columns(view)) {
    gint sc = grid_store_column(c);
    columns.push_back(sc);
    types.push_back(sc >= 0 && sc < gtk_tree_model_get_n_columns(store)
                        ? gtk_tree_model_get_column_type(store, sc)
                        : G_TYPE_INVALID);
  }
  SearchIndex *ix = static_cast<SearchIndex *>(g_object_get_data(G_OBJECT(store), INDEX_KEY));
  if (ix && ix->columns == columns && ix->view == view)
    return ix;
  if (ix) {
    for (gulong h : ix->handlers)
      g_signal_handler_disconnect(store, h);
    g_object_set_data(G_OBJECT(store), INDEX_KEY, NULL);
  }
  ix = new SearchIndex;
  ix->store = store;
  ix->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), (gpointer *)&ix->view);
  ix->columns = columns;
  ix->types = types;
  ix->handlers[0] = g_signal_connect(store, "row-changed", G_CALLBACK(index_row_changed), ix);
  ix->handlers[1] = g_signal_connect(store, "row-inserted", G_CALLBACK(index_rows_inserted), ix);
  ix->handlers[2] = g_signal_connect(store, "row-deleted", G_CALLBACK(index_rows_deleted), ix);
  ix->handlers[3] = g_signal_connect(store, "rows-reordered", G_CALLBACK(index_rows_reordered), ix);
  g_object_set_data_full(G_OBJECT(store), INDEX_KEY, ix, free_index);
  restart_index(ix);
  return ix;
}

// The cell of row `r` of the index, from `first` to `last` (both
// included; going back from `last` when `backward`), whose text matches;
// -1 when none does.
int matching_cell(const SearchIndex *ix, size_t r, int first, int last, bool backward,
                  const GridSearch &search, bool null_matches) {
  const char *row = ix->text.data() + ix->row_start[r];
  size_t length = ix->row_start[r + 1] - ix->row_start[r];
  // Most rows hold no match at all.
  if (!null_matches || !memchr(row, '\x01', length)) {
    if (!memmem(row, length, search.folded.data(), search.folded.size()))
      return -1;
  }
  std::vector<const char *> cells;
  for (const char *c = row; c < row + length; c += strlen(c) + 1)
    cells.push_back(c);
  for (int k = 0; k <= last - first; k++) {
    int c = backward ? last - k : first + k;
    if (c < 0 || c >= (int)cells.size())
      continue;
    const char *cell = cells[c];
    bool found = cell[0] == '\x01' ? null_matches : strstr(cell, search.folded.c_str()) != NULL;
    if (found)
      return c;
  }
  return -1;
}

void choose_rows(FilterState *s) {
  s->shown.clear();
  GridSearch search = grid_search(s->text, s->match_null);
  SearchIndex *ix = index_of(s->view);
  if (ix && ix->complete) {
    bool null_matches = search.match_null && text_contains(NULL_MARK, search.folded);
    int last = (int)ix->columns.size() - 1;
    for (size_t r = 0; r < ix->rows.size(); r++)
      if (matching_cell(ix, r, 0, last, false, search, null_matches) >= 0)
        s->shown.insert(ix->rows[r]);
    return;
  }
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
    // A new filter model: the view takes its rows at once, where a filter
    // model told of each row that goes or comes would tell the view row by
    // row (seconds with many rows).
    end_cell_edit(view);
    // The cursor stays on its row when the row is still shown.
    GtkTreePath *path = NULL;
    GtkTreeViewColumn *column = NULL;
    gtk_tree_view_get_cursor(view, &path, &column);
    GtkTreeIter at, store_at;
    bool had = path && gtk_tree_model_get_iter(GTK_TREE_MODEL(s->filter), &at, path);
    if (had)
      store_iter_of(view, &at, &store_at);
    if (path)
      gtk_tree_path_free(path);
    s->filter = GTK_TREE_MODEL_FILTER(gtk_tree_model_filter_new(s->store, NULL));
    gtk_tree_model_filter_set_visible_func(s->filter, row_visible, s, NULL);
    gtk_tree_view_set_model(view, GTK_TREE_MODEL(s->filter));
    g_object_unref(s->filter);
    path = had ? view_path_of(view, &store_at) : NULL;
    if (path) {
      gtk_tree_view_set_cursor(view, path, column, FALSE);
      gtk_tree_path_free(path);
    }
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

void prepare_grid_search(GtkTreeView *view) {
  index_of(view);
}

bool indexed_find(GtkTreeView *view, const GridSearch &search, int row, int cell, bool backward,
                  bool include_start, int *found_row, int *found_cell) {
  SearchIndex *ix = index_of(view);
  if (!ix || !ix->complete || search.folded.empty())
    return false;
  *found_row = *found_cell = -1;
  long rows = (long)ix->rows.size();
  int last = (int)ix->columns.size() - 1;
  if (rows == 0 || last < 0)
    return true;
  bool null_matches = search.match_null && text_contains(NULL_MARK, search.folded);
  FilterState *s = state_of(view);
  auto shown = [&](long r) { return !s || s->shown.count(ix->rows[r]) > 0; };
  row = std::max(0, std::min(row, (int)rows - 1));
  int from = include_start ? cell : backward ? cell - 1 : cell + 1;
  // The start row from the cursor cell on, every other row, then the start
  // row's cells before it.
  for (long k = 0; k <= rows; k++) {
    long r = ((backward ? row - k : row + k) % rows + rows) % rows;
    if (!shown(r))
      continue;
    int lo = 0, hi = last;
    if (k == 0)
      (backward ? hi : lo) = from;
    else if (k == rows)
      (backward ? lo : hi) = backward ? from + 1 : from - 1;
    if (lo > hi)
      continue;
    int c = matching_cell(ix, (size_t)r, lo, hi, backward, search, null_matches);
    if (c >= 0) {
      *found_row = (int)r;
      *found_cell = c;
      return true;
    }
  }
  return true;
}
