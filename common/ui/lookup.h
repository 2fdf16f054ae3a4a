// The lists behind the drop-downs of the grids: the lookup list of product
// cells and the digits of Number cells.
#ifndef GRIDORA_LOOKUP_H
#define GRIDORA_LOOKUP_H

#include "ui/outcome.h" // ModelLoad

#include <gtk/gtk.h>

#include <string>

// One lookup value, its UTF-8 text owned by the record: made by new_prod,
// released by free_prods.
struct Prod {
  gchar *product;
};

// The lookup value of the database text `raw`, in its grid form.
Prod new_prod(const std::string &raw);
// Releases the text of every Prod in `products`, then the array; null is
// allowed.
void free_prods(GArray *products);

enum { COLUMN_PRODUCT_TEXT, NUM_PRODUCT_COLUMNS };

// A list store with one row per element of `products` (an array of Prod),
// in order, and the drop-down's separator row of its own (combo.h); the
// caller owns its reference.
GtkTreeModel *lookup_list_model(GArray *products);
// The lookup list read anew: `*products` is released (free_prods) and made
// again empty, `read` fills it; its store (lookup_list_model), with what
// `read` reported.
ModelLoad load_lookup_model(GArray **products, ErrorReport (*read)());

enum { COLUMN_NUMBER_TEXT, NUM_NUMBER_COLUMNS };
// Entries of the Number drop-down: "0" to "9" (where it has the separator
// rule, its list gets the separator's row besides, combo.h).
#define N_NUMBERS 10
// A list store of the texts "0" to "9" in order; the caller owns its
// reference.
GtkTreeModel *create_numbers_model();

#endif
