/*
 * Builds a one-column list store from an array of lookup records; a null array gives an empty
 * list.
 */
#include "lookup.h"

GtkTreeModel *lookup_list_model(GArray *products) {
  GtkListStore *store = gtk_list_store_new(NUM_PRODUCT_COLUMNS, G_TYPE_STRING);
  for (guint i = 0; products && i < products->len; i++) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, COLUMN_PRODUCT_TEXT, g_array_index(products, Prod, i).product,
                       -1);
  }
  return GTK_TREE_MODEL(store);
}
