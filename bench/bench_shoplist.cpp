// shoplist-live: one Add item, one Product edit and one Remove item on a
// table of N rows, against the same single statement through the client.
#include "bench_support.h"
#include "shoplist.h"
#include "statements.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <string>

namespace {

const char SCHEMA[] = "bench_sl";

void pump() {
  while (gtk_events_pending())
    gtk_main_iteration_do(FALSE);
}

} // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  bench::recreate_schema(SCHEMA);
  open_connection(bench::server_params(SCHEMA), driver, con, stmt);
  for (int i = 1; i < argc; i++) {
    int n = std::atoi(argv[i]);
    if (n > 10000)
      continue; // measured on tables up to 10,000 rows
    bench::fill_shopping_table(SCHEMA, n);
    GtkTreeModel *items;
    {
      bench::StdoutTo out("/dev/null");
      items = create_items_model();
    }
    GtkWidget *view = gtk_tree_view_new_with_model(items);
    g_object_ref_sink(view);
    GtkCellRenderer *product_cell = gtk_cell_renderer_text_new();
    g_object_ref_sink(product_cell);
    g_object_set_data(G_OBJECT(product_cell), "column", GINT_TO_POINTER(COLUMN_ITEM_PRODUCT));
    pump();
    const int runs = 15;

    // Each round adds a row, edits its product and removes it again, so
    // the table keeps its size.
    std::vector<double> adds, edits, removes;
    for (int r = 0; r < runs; r++) {
      bench::StdoutTo out("/dev/null");
      double t0 = bench::now_seconds();
      add_item(NULL, items);
      double t1 = bench::now_seconds();
      int last = gtk_tree_model_iter_n_children(items, NULL) - 1;
      std::string path = std::to_string(last);
      std::string text = "Edited " + std::to_string(r) + " \xC3\xA9";
      cell_edited(GTK_CELL_RENDERER_TEXT(product_cell), path.c_str(), text.c_str(), items);
      double t2 = bench::now_seconds();
      GtkTreePath *p = gtk_tree_path_new_from_string(path.c_str());
      gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), p);
      gtk_tree_path_free(p);
      remove_item(NULL, view);
      double t3 = bench::now_seconds();
      adds.push_back(t1 - t0);
      edits.push_back(t2 - t1);
      removes.push_back(t3 - t2);
    }
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    int id = n + 100;
    double ref_add = bench::median_seconds(runs, nullptr, [&] {
      bench::client_seconds(SCHEMA, {"-e", insert_statement(id, "Description here", 50)});
    });
    double ref_edit = bench::median_seconds(runs, nullptr, [&] {
      bench::client_seconds(SCHEMA, {"-e", update_product_statement("Edited \xC3\xA9", id)});
    });
    double ref_remove = bench::median_seconds(runs, nullptr, [&] {
      bench::client_seconds(SCHEMA, {"-e", delete_statement(id)});
    });
    bench::print_line("shoplist-live Add item", n, median(adds), ref_add);
    bench::print_line("shoplist-live Product edit", n, median(edits), ref_edit);
    bench::print_line("shoplist-live Remove item", n, median(removes), ref_remove);
    g_object_unref(product_cell);
    g_object_unref(view);
  }
  bench::exec("", {std::string("DROP DATABASE ") + SCHEMA});
  return 0;
}
