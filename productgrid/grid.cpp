// The product grid: its models, its columns and the editing handlers. Only
// the store and `articles` change here; the database is written by a save.
#include "productgrid.h"
#include "statements.h"

#include "db/cancel.h"

#include "text/statement_analysis.h"
#include "ui/combo.h"
#include "ui/grid_filter.h"
#include "ui/grid_keys.h"
#include "ui/undo.h"
#include "ui/kept_values.h"
#include "ui/null_cells.h"
#include "ui/outcome.h"
#include "ui/unsaved.h"
#include "ui/widgets.h"
#include "ui/busy.h"

#include <cstdlib>

void append_item_row(GtkListStore *store, const Item &item, GtkTreeIter *row) {
  GtkTreeIter iter;
  gtk_list_store_insert_with_values(store, row ? row : &iter, -1, COLUMN_ITEM_FIXED, item.fixed,
                                    COLUMN_ITEM_NUMBER, item.number, COLUMN_ITEM_PRODUCT,
                                    item.product, COLUMN_ITEM_PRICE, item.price, COLUMN_ITEM_NULLS,
                                    item.nulls, COLUMN_ITEM_KEPT, item.kept, -1);
}

namespace {

// One handler, cell_edited, serves all the text and drop-down cells; it reads this tag to learn
// which store column was edited.
void set_column_tag(GtkCellRenderer *renderer, gint column) {
  g_object_set_data(G_OBJECT(renderer), "column", GINT_TO_POINTER(column));
}

// The view column of an editable renderer of store column `column`; numbers
// are right-aligned, as in every table.
void append_edited_column(GtkTreeView *treeview, GtkTreeModel *items_model,
                          GtkCellRenderer *renderer, const char *title, gint column) {
  if (column != COLUMN_ITEM_PRODUCT)
    g_object_set(renderer, "xalign", 1.0, NULL);
  g_signal_connect(renderer, "edited", G_CALLBACK(cell_edited), items_model);
  set_column_tag(renderer, column);
  set_grid_column(renderer, column);
  GtkTreeViewColumn *col =
      gtk_tree_view_column_new_with_attributes(title, renderer, "text", column, NULL);
  show_null_cells(col, renderer, column);
  gtk_tree_view_column_set_sort_column_id(col, column);
  gtk_tree_view_column_set_resizable(col, TRUE);
  gtk_tree_view_append_column(treeview, col);
}

// A text renderer and its view column for a Number, Product or Price cell.
void append_text_column(GtkTreeView *treeview, GtkTreeModel *items_model, const char *title,
                        gint column) {
  GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
  g_object_set(renderer, "editable", TRUE, NULL);
  append_edited_column(treeview, items_model, renderer, title, column);
}

// A drop-down renderer over `list` and its view column.
GtkCellRenderer *append_combo_column(GtkTreeView *treeview, GtkTreeModel *items_model,
                                     GtkTreeModel *list, const char *title, gint column) {
  GtkCellRenderer *renderer = gtk_cell_renderer_combo_new();
  g_object_set(renderer, "model", list, "text-column", 0, "has-entry", FALSE, "editable", TRUE,
               NULL);
  append_edited_column(treeview, items_model, renderer, title, column);
  return renderer;
}

// An Item from row `iter` of the store, for the row array.
Item item_of_row(GtkTreeModel *model, GtkTreeIter *iter) {
  // gtk_tree_model_get returns a fresh copy of the product text, so the Item owns it and
  // release_item can free it without touching the store.
  Item item;
  gtk_tree_model_get(model, iter, COLUMN_ITEM_FIXED, &item.fixed, COLUMN_ITEM_NUMBER, &item.number,
                     COLUMN_ITEM_PRODUCT, &item.product, COLUMN_ITEM_PRICE, &item.price,
                     COLUMN_ITEM_NULLS, &item.nulls, -1);
  // The store keeps the values as read from here on.
  item.kept = NULL;
  return item;
}

// The row array follows an undo or a redo.
void undo_row_set(GtkTreeModel *model, GtkTreeIter *iter, guint i) {
  if (!articles || i >= articles->len)
    return;
  // The old record's text must be freed before it is overwritten, since the array holds the only
  // pointer to it.
  release_item(g_array_index(articles, Item, i));
  g_array_index(articles, Item, i) = item_of_row(model, iter);
}

void undo_row_inserted(GtkTreeModel *model, GtkTreeIter *iter, guint i) {
  if (!articles)
    return;
  Item item = item_of_row(model, iter);
  // A position past the end is cut to an append: with 3 records, 5 becomes 3. The array takes over
  // the text that item_of_row allocated.
  g_array_insert_val(articles, i <= articles->len ? i : articles->len, item);
}

void undo_row_removing(GtkTreeModel *, GtkTreeIter *, guint i) {
  if (!articles || i >= articles->len)
    return;
  // Removing an array element frees nothing it points to and moves the later records down by one,
  // so the release has to come first.
  release_item(g_array_index(articles, Item, i));
  g_array_remove_index(articles, i);
}

const UndoHooks undo_hooks = {undo_row_set, undo_row_inserted, undo_row_removing, &counter};

// The view's "destroy": the view took its models with it.
void grid_view_destroyed(GtkWidget *view, gpointer) {
  // A view that is no longer the current one must not clear the pointers to the grid that replaced
  // it.
  if (view != treeview)
    return;
  treeview = NULL;
  items_model = NULL;
  products_model = NULL;
}

} // namespace

void merge_grid_rows(GtkListStore *store, const std::vector<guint> &dropped, GtkTreeModel *added) {
  for (auto i = dropped.rbegin(); i != dropped.rend(); ++i) {
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &iter, NULL, (gint)*i))
      continue;
    gtk_list_store_remove(store, &iter);
    if (articles && *i < articles->len) {
      release_item(g_array_index(articles, Item, *i));
      g_array_remove_index(articles, *i);
    }
  }
  GtkTreeIter from;
  for (gboolean more = gtk_tree_model_get_iter_first(added, &from); more;
       more = gtk_tree_model_iter_next(added, &from)) {
    Item item;
    gchar *product = NULL;
    gtk_tree_model_get(added, &from, COLUMN_ITEM_FIXED, &item.fixed, COLUMN_ITEM_NUMBER,
                       &item.number, COLUMN_ITEM_PRODUCT, &product, COLUMN_ITEM_PRICE, &item.price,
                       COLUMN_ITEM_NULLS, &item.nulls, COLUMN_ITEM_KEPT, &item.kept, -1);
    item.product = product;
    append_item_row(store, item);
    if (articles) {
      // The array keeps no values as read (the store does).
      g_strfreev(item.kept);
      item.kept = NULL;
      g_array_append_val(articles, item);
    } else {
      release_item(item);
    }
  }
}

// Both free functions accept null. Setting the pointers to null afterwards makes a second release
// of the same record harmless.
void release_item(Item &item) {
  g_free(item.product);
  g_strfreev(item.kept);
  item.product = NULL;
  item.kept = NULL;
}

// The texts are freed record by record, because g_array_free releases only the array's own memory.
// The null pointer left behind tells the handlers that there are no records.
void release_articles() {
  if (!articles)
    return;
  for (guint i = 0; i < articles->len; i++)
    release_item(g_array_index(articles, Item, i));
  g_array_free(articles, TRUE);
  articles = NULL;
}

void release_products() {
  free_prods(products);
  products = NULL;
}

void add_items() {
  read_items();
}

void add_products() {
  read_products();
}

namespace {

// What the loaders set for the grid shown: a cancelled load puts it back.
struct LoadedGrid {
  GArray *articles = NULL;
  int counter = 0;
  std::string load_problem = no_load_problem();
  RowDigest loaded_rows;
  std::vector<unsigned long long> hashes;
  bool hashes_known = false;
  std::string accepted_losses;
  bool accepted_partial_statement = false;
  bool saved_whole = false;
};

LoadedGrid take_loaded_grid() {
  LoadedGrid g;
  g.articles = articles;
  g.counter = counter;
  g.load_problem = grid_load_problem;
  g.loaded_rows = loaded_rows;
  g.hashes = std::move(loaded_hashes);
  g.hashes_known = loaded_hashes_known;
  g.accepted_losses = accepted_losses;
  g.accepted_partial_statement = accepted_partial_statement;
  g.saved_whole = grid_saved_whole;
  articles = NULL;
  loaded_hashes.clear();
  return g;
}

// The grid `g` is the one loaded (LoadedGrid() for none); `g` loses its
// rows and their hashes.
void put_back_loaded_grid(LoadedGrid &g) {
  release_articles();
  articles = g.articles;
  g.articles = NULL;
  counter = g.counter;
  grid_load_problem = g.load_problem;
  loaded_rows = g.loaded_rows;
  loaded_hashes = std::move(g.hashes);
  loaded_hashes_known = g.hashes_known;
  accepted_losses = g.accepted_losses;
  accepted_partial_statement = g.accepted_partial_statement;
  grid_saved_whole = g.saved_whole;
}

} // namespace

ModelLoad load_items_model() {
  // The rows of the grid shown stay until the new ones are all read.
  LoadedGrid before = take_loaded_grid();
  articles = g_array_sized_new(FALSE, FALSE, sizeof(Item), 1);
  // A load that sent its data statement ahead said so already.
  if (!data_statement_sent())
    busy_reading_rows();
  ModelLoad load;
  try {
    load.report = read_items();
  } catch (ActionCancelled &) {
    forget_sent_data();
    put_back_loaded_grid(before);
    load.cancelled = true;
    return load;
  }
  std::swap(articles, before.articles);
  release_articles();
  articles = before.articles;
  // The rows are in: the store is filled to its end.
  CancelStageScope past(CANCEL_OVER);
  GtkListStore *store = new_items_list_store();
  for (guint i = 0; i < articles->len; i++) {
    append_item_row(store, g_array_index(articles, Item, i));
    if ((i + 1) % 1024 == 0)
      busy_load_progress(i + 1, articles->len);
  }
  load.model = GTK_TREE_MODEL(store);
  return load;
}

GtkTreeModel *create_items_model() {
  return load_items_model().model;
}

GtkListStore *new_items_list_store() {
  // The types stand in the order of the COLUMN_ITEM_ values, since the position in this array is
  // the store's column number.
  const GType types[NUM_ITEM_COLUMNS] = {G_TYPE_BOOLEAN, G_TYPE_INT, G_TYPE_STRING, G_TYPE_INT};
  return new_store_keeping_values(NUM_ITEM_COLUMNS, types);
}

ModelLoad load_products_model() {
  return load_lookup_model(&products, read_products);
}

GtkTreeModel *create_products_model() {
  return load_products_model().model;
}

void add_columns(GtkTreeView *treeview, GtkTreeModel *items_model, GtkTreeModel *products_model) {
  if (!program->lookup_statement) {
    // The price grid: the digits drop-down in the Number column, no flag.
    append_combo_column(treeview, items_model, products_model, "Number", COLUMN_ITEM_NUMBER);
    append_text_column(treeview, items_model, "Product", COLUMN_ITEM_PRODUCT);
    append_text_column(treeview, items_model, "Price", COLUMN_ITEM_PRICE);
    return;
  }
  append_text_column(treeview, items_model, "Number", COLUMN_ITEM_NUMBER);
  GtkCellRenderer *combo =
      append_combo_column(treeview, items_model, products_model, "Product", COLUMN_ITEM_PRODUCT);
  g_signal_connect(combo, "editing-started", G_CALLBACK(editing_started), NULL);
  append_text_column(treeview, items_model, "Price", COLUMN_ITEM_PRICE);

  GtkCellRenderer *toggle = gtk_cell_renderer_toggle_new();
  set_grid_column(toggle, COLUMN_ITEM_FIXED);
  // The handler's model is taken from the view, so the view must have its model set before the
  // columns are added.
  g_signal_connect(toggle, "toggled", G_CALLBACK(fixed_toggled), gtk_tree_view_get_model(treeview));
  GtkTreeViewColumn *col =
      gtk_tree_view_column_new_with_attributes("Sold?", toggle, "active", COLUMN_ITEM_FIXED, NULL);
  show_null_cells(col, toggle, COLUMN_ITEM_FIXED);
  gtk_tree_view_column_set_sizing(col, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_fixed_width(col, 50);
  gtk_tree_view_append_column(treeview, col);
}

GtkWidget *create_grid_view(GtkTreeModel **items, GtkTreeModel **list, bool tell_success,
                            bool *cancelled) {
  ModelLoad rows = load_items_model();
  if (cancelled)
    *cancelled = rows.cancelled;
  if (rows.cancelled)
    return NULL;
  // The rows are in: from here the load goes on to its end, but for a
  // first load (no grid shown before it), which has nothing to keep: a
  // cancel while its drop-down list is read leaves nothing loaded.
  const bool first = !treeview;
  CancelStageScope past(first ? CANCEL_OPEN : CANCEL_OVER);
  GtkTreeModel *model = rows.model;
  // The rows' failure is told before the drop-down list is read, so that a
  // list that fails too cannot hide it.
  if (rows.report)
    tell_outcome(NL, outcome_after_report(rows.report, "", "nothing was loaded"));
  ModelLoad lookup;
  try {
    if (program->lookup_statement)
      lookup = load_products_model();
    else
      lookup.model = create_numbers_model();
  } catch (ActionCancelled &) {
    g_object_unref(model);
    LoadedGrid none;
    put_back_loaded_grid(none);
    if (cancelled)
      *cancelled = true;
    return NULL;
  }
  CancelStageScope over(CANCEL_OVER);
  GtkTreeModel *dropdown = lookup.model;
  if (!rows.report && (lookup.report || tell_success))
    tell_outcome(
        NL, outcome_loaded(row_count_text(gtk_tree_model_iter_n_children(model, NULL)) + " loaded",
                           lookup.report));
  else if (!rows.report)
    tell_quiet_success();
  GtkWidget *view = new_grid_view(model);
  add_columns(GTK_TREE_VIEW(view), model, dropdown);
  use_undo(&undo_hooks);
  g_object_unref(dropdown);
  g_object_unref(model);
  *items = model;
  *list = dropdown;
  return view;
}

void add_treeview() {
  if (!sw)
    return;
  BusyScope busy;
  // A text that is not a SELECT must not reach the server (a DELETE typed
  // in the dialog would run): refused as querygrid refuses it; the grid
  // and its edits stay.
  if (refuse_invalid_statement(analyse_statement(program->data_statement()))) {
    tell_outcome(NL, outcome_refused("", INVALID_STATEMENT_LINE));
    return;
  }
  // No ping first: a connection that is gone is found by the data
  // statement, sent while the grid is still there; when it cannot be
  // opened again the grid stays as it is, with its edits.
  // Escape or Cancel ends the data statement on the server; a cancelled
  // load leaves the grid, its rows and its edits as they were.
  CancelTarget on(session);
  // The grid shown stays until the rows are read, out of sight: a grid of
  // many rows would measure them all again at each change of the window's
  // layout (the progress line), holding the load up.
  if (treeview)
    gtk_widget_hide(treeview);
  bool sent = session_open(session);
  bool cancelled = false;
  try {
    if (sent) {
      busy_reading_rows();
      sent = send_data_statement();
    }
  } catch (ActionCancelled &) {
    forget_sent_data();
    cancelled = true;
  }
  if (!sent && !cancelled) {
    if (treeview)
      gtk_widget_show(treeview);
    tell_outcome(NL, outcome_connection_lost());
    return;
  }
  GtkTreeModel *model = NULL, *list = NULL;
  GtkWidget *view = cancelled ? NULL : create_grid_view(&model, &list, true, &cancelled);
  if (!view) {
    if (treeview)
      gtk_widget_show(treeview);
    tell_outcome(NL, outcome_refused(treeview ? LOAD_CANCELLED_TEXT : FIRST_LOAD_CANCELLED_TEXT));
    return;
  }
  if (treeview)
    gtk_container_remove(GTK_CONTAINER(sw), treeview);
  forget_unsaved();
  treeview = view;
  items_model = model;
  products_model = list;
  g_signal_connect(view, "destroy", G_CALLBACK(grid_view_destroyed), NULL);
  GridKeys keys = {
      G_CALLBACK(add_item), NULL,         G_CALLBACK(remove_item), NULL, NULL, NULL, false,
      product_cell_null,    set_cell_null};
  attach_grid_keys(view, keys);
  gtk_container_add(GTK_CONTAINER(sw), view);
  if (window)
    gtk_widget_show_all(window);
}

void add_item(GtkWidget *, gpointer data) {
  g_return_if_fail(articles != NULL);
  GtkTreeModel *model = data ? GTK_TREE_MODEL(data) : items_model;
  if (!model)
    return;
  Item item;
  item.fixed = FALSE;
  // The row gets the count before it is raised: after a load of 3 rows the new one has number 3
  // and `counter` becomes 4.
  item.number = counter++;
  item.product = g_strdup("Description here");
  item.price = 50;
  item.nulls = 0;
  item.kept = NULL;
  undo_begin();
  // The array copies the struct and with it the pointer to the text, so the array owns that text
  // from here and `item` must not be released.
  g_array_append_val(articles, item);
  GtkTreeIter iter;
  append_item_row(GTK_LIST_STORE(model), item, &iter);
  note_row_changed(model, &iter);
  undo_row_after(model, &iter);
  undo_end();
  show_new_row(model, &iter);
}

void remove_item(GtkWidget *, gpointer data) {
  GtkWidget *widget_of_view = data ? GTK_WIDGET(data) : treeview;
  if (!widget_of_view)
    return;
  GtkTreeView *view = GTK_TREE_VIEW(widget_of_view);
  GtkTreeModel *model = grid_store(view);
  GtkTreeIter iter;
  if (!selected_store_row(view, &iter))
    return;
  GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
  guint i = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  undo_begin();
  undo_row_removing(model, &iter);
  note_row_removed(model, &iter);
  gtk_list_store_remove(GTK_LIST_STORE(model), &iter);
  if (articles && i < articles->len) {
    release_item(g_array_index(articles, Item, i));
    g_array_remove_index(articles, i);
  }
  counter--;
  undo_end();
}

void cell_edited(GtkCellRendererText *cell, const gchar *path_string, const gchar *new_text,
                 gpointer data) {
  GtkTreeModel *model = GTK_TREE_MODEL(data);
  GtkTreePath *path = store_path_of(model, path_string);
  gint column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), "column"));
  GtkTreeIter iter;
  if (!path || !gtk_tree_model_get_iter(model, &iter, path)) {
    if (path)
      gtk_tree_path_free(path);
    return;
  }
  guint i = gtk_tree_path_get_indices(path)[0];
  Item *item = articles && i < articles->len ? &g_array_index(articles, Item, i) : NULL;
  // Leaving a cell showing what it showed is no edit: its value as read
  // stays. Any other edit is stored, also an empty text or 0 over a NULL.
  bool editable =
      column == COLUMN_ITEM_NUMBER || column == COLUMN_ITEM_PRICE || column == COLUMN_ITEM_PRODUCT;
  if (editable && edit_changes_cell(model, &iter, column, new_text)) {
    undo_begin();
    undo_row_before(model, &iter);
    if (column == COLUMN_ITEM_PRODUCT) {
      if (item) {
        g_free(item->product);
        item->product = g_strdup(new_text);
      }
      gtk_list_store_set(GTK_LIST_STORE(model), &iter, column, new_text, -1);
    } else {
      gint value = std::atoi(new_text);
      if (item)
        (column == COLUMN_ITEM_NUMBER ? item->number : item->price) = value;
      gtk_list_store_set(GTK_LIST_STORE(model), &iter, column, value, -1);
    }
    forget_original(GTK_LIST_STORE(model), &iter, column);
    note_row_changed(model, &iter);
    undo_row_after(model, &iter);
    undo_end();
  }
  gtk_tree_path_free(path);
}

void fixed_toggled(GtkCellRendererToggle *, const gchar *path_str, gpointer data) {
  GtkTreeModel *model = GTK_TREE_MODEL(data);
  GtkTreePath *path = store_path_of(model, path_str);
  GtkTreeIter iter;
  if (path && gtk_tree_model_get_iter(model, &iter, path)) {
    gboolean fixed;
    gtk_tree_model_get(model, &iter, COLUMN_ITEM_FIXED, &fixed, -1);
    undo_begin();
    undo_row_before(model, &iter);
    gtk_list_store_set(GTK_LIST_STORE(model), &iter, COLUMN_ITEM_FIXED, !fixed, -1);
    forget_original(GTK_LIST_STORE(model), &iter, COLUMN_ITEM_FIXED);
    note_row_changed(model, &iter);
    undo_row_after(model, &iter);
    undo_end();
  }
  if (path)
    gtk_tree_path_free(path);
}

// Columns outside the shown ones are refused, which protects the hidden bookkeeping columns. A
// cell that is NULL already returns early, so repeating the command adds no undo step and marks no
// new edit.
void set_cell_null(GtkTreeModel *model, GtkTreeIter *iter, gint column, const char *) {
  // Every column of the table a save writes takes NULL.
  if (column < 0 || column >= NUM_ITEM_COLUMNS || cell_is_null(model, iter, column))
    return;
  GtkListStore *store = GTK_LIST_STORE(model);
  GtkTreePath *path = gtk_tree_model_get_path(model, iter);
  guint i = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  Item *item = articles && i < articles->len ? &g_array_index(articles, Item, i) : NULL;
  undo_begin();
  undo_row_before(model, iter);
  forget_original(store, iter, column);
  if (column == COLUMN_ITEM_PRODUCT) {
    gtk_list_store_set(store, iter, column, NULL, -1);
    if (item) {
      g_free(item->product);
      item->product = NULL;
    }
  } else if (column == COLUMN_ITEM_FIXED) {
    gtk_list_store_set(store, iter, column, FALSE, -1);
    if (item)
      item->fixed = FALSE;
  } else {
    gtk_list_store_set(store, iter, column, 0, -1);
    if (item)
      (column == COLUMN_ITEM_NUMBER ? item->number : item->price) = 0;
  }
  // The marks are read again here, after forget_original has dealt with this cell, and only this
  // column's bit is added. With the flag's mark set (1), making the product NULL adds 1 << 2 and
  // stores 5, so the other marks survive.
  guint nulls = 0;
  gtk_tree_model_get(model, iter, COLUMN_ITEM_NULLS, &nulls, -1);
  gtk_list_store_set(store, iter, COLUMN_ITEM_NULLS, nulls | (1u << column), -1);
  note_row_changed(model, iter);
  undo_row_after(model, iter);
  undo_end();
}

bool product_cell_null(GtkTreeModel *model, GtkTreeIter *iter, gint column) {
  return cell_is_null(model, iter, column);
}
