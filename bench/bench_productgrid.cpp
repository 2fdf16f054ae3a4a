// productgrid-lite: load and save (table rebuild) of N rows, against the
// mariadb client doing the same work.
#include "bench_support.h"
#include "productgrid.h"
#include "statements.h"

#include <cppconn/statement.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char SCHEMA[] = "bench_pg";
GtkWidget *view = NULL;
GtkTreeModel *model = NULL;

void pump() {
  while (gtk_events_pending())
    gtk_main_iteration_do(FALSE);
}

void load_grid() {
  bench::StdoutTo out("/dev/null");
  if (view)
    gtk_widget_destroy(view);
  GtkTreeModel *list = NULL;
  view = create_grid_view(&model, &list);
  g_object_ref_sink(view);
  pump();
}

gboolean collect_insert(GtkTreeModel *m, GtkTreePath *, GtkTreeIter *iter, gpointer data) {
  SavedRow row;
  gchar *product = NULL;
  gtk_tree_model_get(m, iter, COLUMN_ITEM_FIXED, &row.fixed, COLUMN_ITEM_NUMBER, &row.number,
                     COLUMN_ITEM_PRODUCT, &product, COLUMN_ITEM_PRICE, &row.price, -1);
  row.product = product;
  std::ostringstream &sql = *static_cast<std::ostringstream *>(data);
  write_insert(sql, *program, "test", row);
  sql << ";\n";
  g_free(product);
  return FALSE;
}

// The rebuild's statements for the client: drop, create and the inserts,
// the inserts in one transaction.
std::string reference_save_script() {
  std::ostringstream sql;
  sql << drop_table_statement({"test"}) << ";\n"
      << creating_statement(*program, "test") << ";\nSTART TRANSACTION;\n";
  gtk_tree_model_foreach(model, collect_insert, &sql);
  sql << "COMMIT;\n";
  return sql.str();
}

// The reference for a load: the loader's SELECT through the client.
void client_load() {
  bench::client_seconds(
      SCHEMA, {"--batch", "-e", "SELECT id, product, price, flag FROM test ORDER BY id ASC"});
}

} // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  program = &productgrid_lite_program;
  bench::recreate_schema(SCHEMA);
  open_connection(bench::server_params(SCHEMA), driver, con, stmt);
  for (int i = 1; i < argc; i++) {
    int n = std::atoi(argv[i]);
    const int runs = 5;
    bench::fill_product_table(SCHEMA, n);

    std::vector<double> t =
        bench::interleaved_medians(runs, {{nullptr, load_grid}, {nullptr, client_load}});
    bench::print_line("productgrid-lite load", n, t[0], t[1]);

    auto save = [] {
      bench::StdoutTo out("/dev/null");
      save_items(NULL, model);
    };
    std::string script = bench::scratch_file("pg-save.sql", reference_save_script());
    t = bench::interleaved_medians(
        runs, {{nullptr, save}, {nullptr, [&] { bench::client_seconds(SCHEMA, {}, script); }}});
    bench::print_line("productgrid-lite save (table rebuild)", n, t[0], t[1]);
  }
  if (view)
    gtk_widget_destroy(view);
  bench::exec("", {std::string("DROP DATABASE ") + SCHEMA});
  return 0;
}
