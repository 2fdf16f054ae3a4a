/*
 * Turns lookup values and the digits into one-column list stores for drop-downs. The store copies
 * each text, so the caller's array and the model are released independently of each other.
 */
#include "ui/lookup.h"

#include "text/grid_text.h"

Prod new_prod(const std::string &raw) {
  Prod prod;
  prod.product = grid_gtext(raw);
  return prod;
}

void free_prods(GArray *products) {
  if (!products)
    return;
  for (guint i = 0; i < products->len; i++)
    g_free(g_array_index(products, Prod, i).product);
  g_array_free(products, TRUE);
}
#include "ui/combo.h"

GtkTreeModel *lookup_list_model(GArray *products) {
  GtkListStore *store = gtk_list_store_new(NUM_PRODUCT_COLUMNS, G_TYPE_STRING);
  // A null array gives a list with no values, just what insert_separator_row adds.
  for (guint i = 0; products && i < products->len; i++) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, COLUMN_PRODUCT_TEXT, g_array_index(products, Prod, i).product,
                       -1);
  }
  insert_separator_row(store);
  return GTK_TREE_MODEL(store);
}

ModelLoad load_lookup_model(GArray **products, ErrorReport (*read)()) {
  // `read` takes no arguments, so it must reach the new array through the caller's own pointer.
  free_prods(*products);
  *products = g_array_sized_new(FALSE, FALSE, sizeof(Prod), 1);
  ModelLoad load;
  load.report = read();
  load.model = lookup_list_model(*products);
  return load;
}

GtkTreeModel *create_numbers_model() {
  GtkListStore *store = gtk_list_store_new(NUM_NUMBER_COLUMNS, G_TYPE_STRING);
  for (int k = 0; k < N_NUMBERS; k++) {
    // One character is enough because k stays below 10: k = 7 gives "7".
    const char text[2] = {static_cast<char>('0' + k), '\0'};
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, COLUMN_NUMBER_TEXT, text, -1);
  }
  return GTK_TREE_MODEL(store);
}
