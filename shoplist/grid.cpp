// The shopping list window and grid, shared by the three programs.
#include "shoplist.h"

#include "db/cancel.h"
#include "ui/busy.h"
#include "ui/combo.h"
#include "ui/find_bar.h"
#include "ui/grid_filter.h"
#include "ui/grid_keys.h"
#include "ui/null_cells.h"
#include "ui/outcome.h"
#include "ui/widgets.h"

namespace {

Item &item_at(guint i) {
  return g_array_index(articles, Item, i);
}

// Takes back what count_number added. With two rows numbered 7 the count goes from 2 to 1 and the
// entry stays; the next call brings it to 0 and erases it, so an entry in the map means that some
// row holds the number. A NULL id was never counted, and its 0 must not lower the count of a real
// 0.
void forget_number(const Item &item) {
  auto it = number_uses.find(item.number);
  if (!item.number_null && it != number_uses.end() && --it->second <= 0)
    number_uses.erase(it);
}

// The store makes its own copy of the product text; the record goes on owning `item.product`.
void set_row(GtkListStore *store, GtkTreeIter *iter, const Item &item) {
  gtk_list_store_set(store, iter, COLUMN_ITEM_NUMBER, item.number, COLUMN_ITEM_PRODUCT,
                     item.product, COLUMN_ITEM_YUMMY, item.yummy, COLUMN_ITEM_NUMBER_NULL,
                     item.number_null, -1);
}

// Draws the Number cell: the number, or a grey, slanted NULL for a row
// whose id is NULL, so that it cannot be taken for a 0.
void number_cell_data(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
                      GtkTreeIter *iter, gpointer) {
  gint number;
  gboolean null;
  gtk_tree_model_get(model, iter, COLUMN_ITEM_NUMBER, &number, COLUMN_ITEM_NUMBER_NULL, &null, -1);
  // Both branches allocate, so that one g_free fits either.
  gchar *text = null ? g_strdup(NULL_MARK) : g_strdup_printf("%d", number);
  g_object_set(cell, "text", text, NULL);
  set_null_look(cell, null);
  g_free(text);
}

// Whether a cell holds NULL: only a Number can.
bool number_cell_null(GtkTreeModel *model, GtkTreeIter *iter, gint column) {
  gboolean null = FALSE;
  if (column == COLUMN_ITEM_NUMBER)
    gtk_tree_model_get(model, iter, COLUMN_ITEM_NUMBER_NULL, &null, -1);
  return null;
}

} // namespace

// A number not yet in the map starts at 0 here, so its first row makes it 1.
void count_number(const Item &item) {
  if (!item.number_null)
    number_uses[item.number]++;
}

guint null_number_rows() {
  guint n = 0;
  for (guint i = 0; articles && i < articles->len; i++)
    n += item_at(i).number_null ? 1 : 0;
  return n;
}

// The array takes the record as it is, pointer included: from here `articles` owns `item.product`
// and the caller must not free it. Both appends go to the end, which keeps element i and row i
// together.
void append_item(GtkListStore *store, const Item &item, GtkTreeIter *iter) {
  g_array_append_val(articles, item);
  count_number(item);
  gtk_list_store_append(store, iter);
  set_row(store, iter, item);
}

// The record is still needed for its number and its product, so it leaves the array last.
// g_array_remove_index moves the later elements down in order, as the store does with its rows:
// with index 1 of three removed, the old element 2 is element 1 in both.
void remove_item_at(GtkListStore *store, GtkTreeIter *iter, guint i) {
  gtk_list_store_remove(store, iter);
  forget_number(item_at(i));
  g_free(item_at(i).product);
  g_array_remove_index(articles, i);
}

void set_item_number(GtkListStore *store, GtkTreeIter *iter, guint i, gint number, gboolean null) {
  // The old number has to be uncounted before it is overwritten: for a change from 3 to 5,
  // forget_number must still find the 3 in the record.
  forget_number(item_at(i));
  item_at(i).number = null ? 0 : number;
  item_at(i).number_null = null;
  count_number(item_at(i));
  gtk_list_store_set(store, iter, COLUMN_ITEM_NUMBER, item_at(i).number, COLUMN_ITEM_NUMBER_NULL,
                     null, -1);
}

// The copy is made before the old text is freed, so `product` may even be the record's own string.
void set_item_product(GtkListStore *store, GtkTreeIter *iter, guint i, const gchar *product) {
  gchar *copy = g_strdup(product);
  g_free(item_at(i).product);
  item_at(i).product = copy;
  gtk_list_store_set(store, iter, COLUMN_ITEM_PRODUCT, copy, -1);
}

// Empties the array but keeps it allocated. The store is not touched: a caller whose grid is still
// in use has to clear that as well, or rows and records no longer match.
void clear_items() {
  if (articles) {
    for (guint i = 0; i < articles->len; i++)
      g_free(item_at(i).product);
    g_array_set_size(articles, 0);
  }
  number_uses.clear();
}

// Gives the store, the row and its index in `articles`. The list store is flat, so the first index
// of the path is the row number. FALSE means there is nothing to work on, and the outputs are then
// not to be used.
gboolean selected_item(GtkTreeView *treeview, GtkListStore **store, GtkTreeIter *iter, guint *i) {
  GtkTreeModel *model = grid_store(treeview);
  if (!articles || !selected_store_row(treeview, iter))
    return FALSE;
  GtkTreePath *path = gtk_tree_model_get_path(model, iter);
  *i = gtk_tree_path_get_indices(path)[0];
  // The indices belong to the path, so it is freed only after the index was read.
  gtk_tree_path_free(path);
  *store = GTK_LIST_STORE(model);
  return *i < articles->len;
}

gboolean item_at_path(GtkTreeModel *model, const gchar *path_string, GtkTreeIter *iter, guint *i) {
  GtkTreePath *path = store_path_of(model, path_string);
  gboolean found = path && articles && gtk_tree_model_get_iter(model, iter, path);
  if (found) {
    *i = gtk_tree_path_get_indices(path)[0];
    // An index past the end of the records is refused, since item_at does not check its argument.
    found = *i < articles->len;
  }
  if (path)
    gtk_tree_path_free(path);
  return found;
}

// Fills `articles` first and builds a new store from it, row i from element i. A cancelled load
// has no model; a load that ended with a report still has one, with the rows `articles` then
// holds. The caller owns the reference to the model.
ModelLoad load_items_model() {
  if (articles)
    clear_items();
  else
    articles = g_array_sized_new(FALSE, FALSE, sizeof(Item), 1);
  number_uses.clear();

  ModelLoad load;
  try {
    load.report = load_items();
  } catch (ActionCancelled &) {
    // Records fetched before the cancel have no store to stand beside, so they go too.
    clear_items();
    load.cancelled = true;
    return load;
  }

  GtkListStore *model =
      gtk_list_store_new(NUM_ITEM_COLUMNS, G_TYPE_INT, G_TYPE_STRING, G_TYPE_INT, G_TYPE_BOOLEAN);
  for (guint i = 0; i < articles->len; i++) {
    GtkTreeIter iter;
    gtk_list_store_append(model, &iter);
    set_row(model, &iter, item_at(i));
  }
  load.model = GTK_TREE_MODEL(model);
  return load;
}

// Passes on the model alone: NULL after a cancel, and the report is dropped.
GtkTreeModel *create_items_model() {
  return load_items_model().model;
}

// The Number and Product cells share the handler cell_edited; the "column" value on each renderer
// records its model column. The order of the inserts matters, because Product is looked up
// afterwards by its position, 1.
void add_columns(GtkTreeView *treeview, GtkTreeModel *items_model, GtkTreeModel *numbers_model) {
  GtkCellRenderer *renderer = gtk_cell_renderer_combo_new();
  g_object_set(renderer, "model", numbers_model, "text-column", COLUMN_NUMBER_TEXT, "has-entry",
               FALSE, "editable", TRUE, "xalign", 1.0, NULL);
  set_grid_column(renderer, COLUMN_ITEM_NUMBER);
  g_signal_connect(renderer, "edited", G_CALLBACK(cell_edited), items_model);
  g_signal_connect(renderer, "editing-started", G_CALLBACK(editing_started), NULL);
  g_object_set_data(G_OBJECT(renderer), "column", GINT_TO_POINTER(COLUMN_ITEM_NUMBER));
  prepare_null_look(renderer);
  // A data function instead of a "text" attribute, because the shown text depends on two model
  // columns, the number and its NULL mark.
  gtk_tree_view_insert_column_with_data_func(treeview, -1, "Number", renderer, number_cell_data,
                                             NULL, NULL);

  renderer = gtk_cell_renderer_text_new();
  g_object_set(renderer, "editable", TRUE, NULL);
  g_signal_connect(renderer, "edited", G_CALLBACK(cell_edited), items_model);
  g_object_set_data(G_OBJECT(renderer), "column", GINT_TO_POINTER(COLUMN_ITEM_PRODUCT));
  set_grid_column(renderer, COLUMN_ITEM_PRODUCT);
  gtk_tree_view_insert_column_with_attributes(treeview, -1, "Product", renderer, "text",
                                              COLUMN_ITEM_PRODUCT, NULL);
  cut_long_cells(gtk_tree_view_get_column(treeview, 1), renderer, COLUMN_ITEM_PRODUCT);
  gtk_tree_view_column_set_resizable(gtk_tree_view_get_column(treeview, 1), TRUE);

  // The bar's "value" runs from 0 to 100. The column has no "edited" handler, so yummy is only
  // shown here.
  renderer = gtk_cell_renderer_progress_new();
  g_object_set_data(G_OBJECT(renderer), "column", GINT_TO_POINTER(COLUMN_ITEM_YUMMY));
  set_grid_column(renderer, COLUMN_ITEM_YUMMY);
  gtk_tree_view_insert_column_with_attributes(treeview, -1, "Yummy", renderer, "value",
                                              COLUMN_ITEM_YUMMY, NULL);
}

namespace {

// The window's box, which gets the grid's scrolled window and, once the
// list is loaded, the button row.
GtkWidget *window_box = NULL;
// Both boxes are set by build_shoplist_window before it calls load_list, which uses them
// unchecked.
GtkWidget *grid_scroller = NULL;

void load_list_again();

// Loads the list into a grid with the buttons below it. The load
// can be cancelled (the window is shown in the busy state when it is
// slow): then neither grid nor buttons are there, and a Load button
// beside the outcome line loads again.
void load_list() {
  ModelLoad items;
  {
    // The inner block ends the busy state before the outcome is told and the grid is built.
    BusyScope busy;
    busy_show_when_slow();
    items = load_items_model();
  }
  if (items.cancelled) {
    tell_outcome("", outcome_refused(FIRST_LOAD_CANCELLED_TEXT, START_LOAD_CANCELLED_WINDOW_TEXT));
    offer_load_again(load_list_again);
    return;
  }
  GtkTreeModel *items_model = items.model;
  // Without caption_tells_outcome a report leaves the caption as it is, and the grid is built all
  // the same.
  if (caption_tells_outcome && items.report)
    tell_outcome("", outcome_after_report(items.report, "", "nothing was loaded"));
  else if (!items.report)
    tell_quiet_success();
  GtkTreeModel *numbers_model = create_numbers_model();
  // The separator of the Number drop-down gets a row of its own.
  insert_separator_row(GTK_LIST_STORE(numbers_model));

  GtkWidget *treeview = new_grid_view(items_model);
  add_columns(GTK_TREE_VIEW(treeview), items_model, numbers_model);
  g_object_unref(numbers_model);
  // The view keeps the store alive from here on. The Add button, the keys and the edit handlers
  // get it as a bare pointer, valid only as long as the grid.
  g_object_unref(items_model);
  gtk_container_add(GTK_CONTAINER(grid_scroller), treeview);

  GtkWidget *hbox = gtk_hbox_new(TRUE, 4);
  gtk_box_pack_start(GTK_BOX(window_box), hbox, FALSE, FALSE, 0);

  GtkWidget *add = pack_button(hbox, "Add item", G_CALLBACK(add_item), items_model);
  GtkWidget *remove = pack_button(hbox, "Remove item", G_CALLBACK(remove_item), treeview);
  gtk_widget_set_tooltip_text(add, "Add an item (Insert)");
  gtk_widget_set_tooltip_text(remove, "Remove the selected item (Delete)");
  GridKeys keys = {
      G_CALLBACK(add_item), items_model, G_CALLBACK(remove_item), treeview, NULL, NULL, true,
      number_cell_null,     NULL};
  attach_grid_keys(treeview, keys);
}

// Runs from the Load button. The grid and buttons are made after the window was first shown, so
// they need a show of their own.
void load_list_again() {
  if (!window)
    return;
  load_list();
  gtk_widget_show_all(window);
}

} // namespace

void build_shoplist_window() {
  new_main_window("Shopping list", &window);

  window_box = gtk_vbox_new(FALSE, 5);
  gtk_container_add(GTK_CONTAINER(window), window_box);

  GtkWidget *caption = gtk_label_new("Shopping list (you can edit the cells!)");
  gtk_box_pack_start(GTK_BOX(window_box), caption, FALSE, FALSE, 0);
  // The caption tells what a key refused in every program; shoplist-live
  // tells there what its load and each write-through did, too.
  set_outcome_label(caption, NULL);

  grid_scroller = new_grid_scroller();
  gtk_box_pack_start(GTK_BOX(window_box), grid_scroller, TRUE, TRUE, 0);
  pack_grid_tools(caption, grid_scroller);
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);

  // Comes after the outcome label and the scroller are in place, because the load writes to the
  // one and fills the other.
  load_list();
  gtk_widget_show_all(window);
}
