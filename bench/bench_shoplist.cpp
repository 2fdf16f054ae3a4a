// shoplist-live: each write-through action (Add item, Product edit, Number
// edit, Remove item) on a table of N rows, one round trip away from the
// server, with the round trips it makes, against the same statements sent
// by a plain client; and the opening of a connection.
#include "bench_support.h"
#include "db/session.h"
#include "shoplist.h"
#include "statements.h"

#include <cppconn/connection.h>
#include <cppconn/driver.h>
#include <cppconn/statement.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char SCHEMA[] = "bench_sl";
// The reference client's copy of the table: the same statements keep it
// equal to ours.
const char TWIN[] = "bench_sl_twin";

void pump() {
  while (gtk_events_pending())
    gtk_main_iteration_do(FALSE);
}

// Opening a connection as the programs do (connect, schema, session set-up)
// against the connector's bare connect and schema, through `proxy`.
void connection_lines(gridora_test::Proxy &proxy) {
  ConnParams p = bench::server_params(SCHEMA);
  p.url = proxy.url();
  sql::Driver *d = NULL;
  sql::Connection *c = NULL;
  sql::Statement *st = NULL;
  Session s = {p, ConnOptions(), "\n", &d, &c, &st, NULL, false};
  auto ours = [&] {
    open_session(s, p);
    delete st;
    delete c;
    st = NULL;
    c = NULL;
  };
  auto bare = [&] {
    std::unique_ptr<sql::Connection> con(get_driver_instance()->connect(p.url, p.user, p.pass));
    con->setSchema(SCHEMA);
  };
  int ours_trips = bench::count_round_trips(proxy, ours);
  int bare_trips = bench::count_round_trips(proxy, bare);
  std::vector<bench::Timing> t = bench::interleaved(15, {{nullptr, ours}, {nullptr, bare}});
  std::string at = " at " + bench::rtt_text(bench::far_rtt_us());
  bench::print_line("opening a connection" + at + ", vs a bare connect", 1, ours_trips, t[0], t[1]);
  bench::print_line("  (info) the bare connect and schema alone", 1, bare_trips, t[1], {});
}

} // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  auto proxy = bench::proxy_to_server(bench::far_rtt_us());
  std::string at = " at " + bench::rtt_text(bench::far_rtt_us());
  bench::recreate_schema(SCHEMA);
  bench::recreate_schema(TWIN);
  connection_lines(*proxy);
  ConnParams p = bench::server_params(SCHEMA);
  p.url = proxy->url();
  open_session(session, p);
  GtkCellRenderer *renderers[NUM_ITEM_COLUMNS] = {NULL, NULL, NULL};
  for (int column : {COLUMN_ITEM_NUMBER, COLUMN_ITEM_PRODUCT}) {
    renderers[column] = gtk_cell_renderer_text_new();
    g_object_ref_sink(renderers[column]);
    g_object_set_data(G_OBJECT(renderers[column]), "column", GINT_TO_POINTER(column));
  }
  for (int i = 1; i < argc; i++) {
    int n = std::atoi(argv[i]);
    if (n > 10000)
      continue; // measured on tables up to 10,000 rows
    bench::fill_shopping_table(SCHEMA, n);
    bench::fill_shopping_table(TWIN, n);
    GtkTreeModel *items;
    {
      bench::StdoutTo out("/dev/null");
      items = create_items_model();
    }
    GtkWidget *view = gtk_tree_view_new_with_model(items);
    g_object_ref_sink(view);
    pump();

    // A round adds a row, edits its product and its number and removes it
    // again, so the table keeps its size and every round sends the same
    // texts.
    const std::string number = std::to_string(n + 1);
    auto last = [&] { return std::to_string(gtk_tree_model_iter_n_children(items, NULL) - 1); };
    auto edit = [&](int column, const std::string &text) {
      bench::StdoutTo out("/dev/null");
      std::string path = last();
      cell_edited(GTK_CELL_RENDERER_TEXT(renderers[column]), path.c_str(), text.c_str(), items);
    };
    struct Action {
      const char *name;
      std::function<void()> act;
      int round_trips = 0;
      std::vector<gridora_test::Proxy::Statement> sent;
    } actions[] = {
        {"shoplist-live Add item",
         [&] {
           bench::StdoutTo out("/dev/null");
           add_item(NULL, items);
         },
         0,
         {}},
        {"shoplist-live Product edit",
         [&] { edit(COLUMN_ITEM_PRODUCT, "Edited \xC3\xA9"); },
         0,
         {}},
        {"shoplist-live Number edit", [&] { edit(COLUMN_ITEM_NUMBER, number); }, 0, {}},
        {"shoplist-live Remove item",
         [&] {
           bench::StdoutTo out("/dev/null");
           GtkTreePath *path = gtk_tree_path_new_from_string(last().c_str());
           gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), path);
           gtk_tree_path_free(path);
           remove_item(NULL, view);
         },
         0,
         {}},
    };
    // A first round, untimed, counts and keeps what each action sends.
    for (Action &a : actions)
      a.round_trips = bench::count_round_trips(*proxy, a.act, &a.sent);
    std::vector<std::unique_ptr<bench::Replay>> replays;
    std::vector<bench::Step> steps;
    for (Action &a : actions) {
      replays.push_back(std::make_unique<bench::Replay>(proxy->url(), TWIN, a.sent));
      bench::Replay *r = replays.back().get();
      steps.push_back({nullptr, a.act});
      steps.push_back({nullptr, [r] { r->run(); }});
    }
    std::vector<bench::Timing> t = bench::interleaved(15, steps);
    for (size_t k = 0; k < sizeof actions / sizeof actions[0]; k++)
      bench::print_line(actions[k].name + at, n, actions[k].round_trips, t[2 * k], t[2 * k + 1]);
    g_object_unref(view);
    g_object_unref(items);
    clear_items();
  }
  for (GtkCellRenderer *r : renderers)
    if (r)
      g_object_unref(r);
  reset_shoplist_state();
  bench::exec("", {std::string("DROP DATABASE ") + SCHEMA, std::string("DROP DATABASE ") + TWIN});
  return 0;
}
