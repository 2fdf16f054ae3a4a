// The lookup list behind the drop-down of product cells.
#ifndef GRIDORA_LOOKUP_H
#define GRIDORA_LOOKUP_H

#include <gtk/gtk.h>

// One lookup value, its UTF-8 text owned by the record.
struct Prod {
  gchar *product;
};

enum { COLUMN_PRODUCT_TEXT, NUM_PRODUCT_COLUMNS };

// A list store with one row per element of `products` (an array of Prod),
// in order; the caller owns its reference.
GtkTreeModel *lookup_list_model(GArray *products);

#endif
