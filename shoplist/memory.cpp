// The in-memory editing of shoplist-first and shoplist-seed: the grid and
// the row array change, the table never does. Their loader seeds the table.
#include "shoplist.h"

#include "ui/grid_keys.h"

#include <cstdlib>

// Each handler turns a click or a finished cell edit into a row's iterator and index, then leaves
// the change to the row helpers, which keep array, number counts and store in step.
const char in_memory_summary[] =
    "A shopping list edited in memory: at every start it drops table test of the\n"
    "schema and re-creates it with four sample rows; nothing you change is\n"
    "written to the database.\n";

ErrorReport load_items() {
  return add_items_seeding();
}

void add_items() {
  load_items();
}

void add_item(GtkWidget *, gpointer data) {
  g_return_if_fail(articles != NULL);
  // The text is a heap copy because append_item hands it over to the array. Each new row gets
  // number 0, so two adds give two rows numbered 0; the handlers here find rows by index, not
  // number.
  Item item = {0, g_strdup("Description here"), 50, FALSE, FALSE, FALSE};
  GtkTreeIter iter;
  append_item(GTK_LIST_STORE(data), item, &iter);
  show_new_row(GTK_TREE_MODEL(data), &iter);
}

void remove_item(GtkWidget *, gpointer data) {
  GtkListStore *store;
  GtkTreeIter iter;
  guint i;
  if (selected_item(GTK_TREE_VIEW(data), &store, &iter, &i))
    remove_item_at(store, &iter, i);
}

void cell_edited(GtkCellRendererText *cell, const gchar *path_string, const gchar *new_text,
                 gpointer data) {
  GtkTreeIter iter;
  guint i;
  if (!item_at_path(GTK_TREE_MODEL(data), path_string, &iter, &i))
    return;
  GtkListStore *store = GTK_LIST_STORE(data);
  // The renderer carries its column as object data, so one handler serves both columns.
  switch (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), "column"))) {
  case COLUMN_ITEM_NUMBER:
    // atoi keeps leading digits: "12 eggs" gives 12, "eggs" gives 0.
    set_item_number(store, &iter, i, std::atoi(new_text));
    break;
  case COLUMN_ITEM_PRODUCT:
    set_item_product(store, &iter, i, new_text);
    break;
  default:
    break;
  }
}
