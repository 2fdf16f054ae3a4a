// productgrid-lite: load and save (table rebuild) of N rows, against the
// mariadb client doing the same work.
#include "db/batch.h"
#include "db/cancel.h"
#include "ui/find_bar.h"
#include "ui/grid_export.h"
#include "ui/grid_filter.h"
#include "ui/grid_keys.h"
#include "ui/grid_paste.h"
#include "bench_support.h"
#include "productgrid.h"
#include "statements.h"
#include "ui/outcome.h"
#include "ui/widgets.h"

#include <cppconn/connection.h>
#include <cppconn/statement.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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
  static_cast<std::vector<std::string> *>(data)->push_back(insert_statement(*program, "test", row));
  g_free(product);
  return FALSE;
}

// The INSERT statements of the grid's rows into table test.
std::vector<std::string> grid_inserts() {
  std::vector<std::string> inserts;
  gtk_tree_model_foreach(model, collect_insert, &inserts);
  return inserts;
}

std::string rebuild_head() {
  return drop_table_statement({"test"}) + ";\n" + creating_statement(*program, "test") + ";\n";
}

// The client's fastest ways to the same table: multi-row INSERTs in one
// transaction, and LOAD DATA.
std::string multi_row_save_script() {
  std::vector<std::string> rows;
  std::string head;
  for (const std::string &insert : grid_inserts()) {
    size_t at = insert.find(" VALUES (") + 8;
    head = insert.substr(0, at);
    rows.push_back(insert.substr(at));
  }
  return rebuild_head() + "START TRANSACTION;\n" + bench::multi_row_inserts(head, rows) +
         "COMMIT;\n";
}

std::string load_data_save_script() {
  std::string data = bench::tsv_file(
      SCHEMA, "SELECT id, product, price, flag FROM test ORDER BY id ASC", "pg-rows.tsv");
  return rebuild_head() + "LOAD DATA LOCAL INFILE '" + data +
         "' INTO TABLE test CHARACTER SET utf8mb4 (id, product, price, flag);\n";
}

// Export as CSV of the loaded grid, every row shown, to a scratch file.
void export_grid() {
  static const std::string path = bench::scratch_file("pg-export.csv", "");
  FILE *out = fopen(path.c_str(), "wb");
  if (!out || !write_grid_csv(GTK_TREE_VIEW(view), out, false))
    std::cerr << "bench: the export failed" << std::endl;
  if (out)
    fclose(out);
}

// The reference for a load: the loader's SELECT through the client.
void client_load() {
  bench::client_seconds(
      SCHEMA, {"--batch", "-e", "SELECT id, product, price, flag FROM test ORDER BY id ASC"});
}

void reopen_program_connection() {
  close_save_session(save_session);
  delete stmt;
  delete con;
  stmt = NULL;
  con = NULL;
  open_session(session, bench::server_params(SCHEMA));
}

// Times the save of a freshly loaded grid against the client sending our
// save's very statements (kept by a proxy in an untimed save) and the
// client's fastest ways. With `far` the program's connections go through
// that proxy now, which counts; otherwise a proxy without delay is put in
// for the untimed save that counts, and the timed ones go straight to the
// server.
void save_lines(const std::string &label, int n, gridora_test::Proxy *far) {
  load_grid();
  auto save = [] {
    bench::StdoutTo out("/dev/null");
    save_items(NULL, model);
  };
  std::vector<gridora_test::Proxy::Statement> sent;
  std::string url = bench::server_params(SCHEMA).url;
  int trips = bench::count_save_round_trips(far, save, reopen_program_connection, &sent);
  bench::Replay replay(url, SCHEMA, sent);
  bench::SaveReferences refs;
  refs.multi_row = bench::scratch_file("pg-save-multi.sql", multi_row_save_script());
  refs.load_data = bench::scratch_file("pg-save-load.sql", load_data_save_script());
  bench::save_lines(SCHEMA, label, n, save, refs, trips, &replay);
  if (far)
    return;
  // Another client changed 1% of the rows after the load: the save merges
  // (reads the rows' hashes, then those rows, and writes the table as it
  // is now with the grid's rows), against the same save when nothing
  // changed; both of a grid just loaded, whose first save opened the
  // connection of saves.
  auto changed = [] {
    load_grid();
    bench::exec(SCHEMA, {"UPDATE test SET price = price + 1 WHERE id % 100 = 0"});
  };
  std::vector<bench::Timing> t = bench::interleaved(5, {{changed, save}, {load_grid, save}});
  bench::print_line("  the same merging 1% another client changed, vs none", n, -1, t[0], t[1]);
}

// The load through `far`, with its round trips, against the client
// sending the load's very statements.
void far_load_line(int n, gridora_test::Proxy &far) {
  load_grid();
  std::vector<gridora_test::Proxy::Statement> sent;
  int trips = bench::count_round_trips(far, load_grid, &sent);
  bench::Replay replay(far.url(), SCHEMA, sent);
  std::vector<bench::Timing> t =
      bench::interleaved(7, {{nullptr, load_grid}, {nullptr, [&] { replay.run(); }}});
  bench::print_line("productgrid-lite load at " + bench::rtt_text(bench::far_rtt_us()) +
                        ", vs the same statements",
                    n, trips, t[0], t[1]);
}

// Child process: loads the grid, then saves it; prints the resident size
// after the load and the peak during the save (the peak is reset to the
// resident size between the two).
int memory_save_child() {
  program = &productgrid_lite_program;
  open_session(session, bench::server_params(SCHEMA));
  load_grid();
  long after = bench::rss_bytes();
  bench::reset_peak_rss();
  {
    bench::StdoutTo out("/dev/null");
    save_items(NULL, model);
  }
  std::printf("%ld %ld\n", after, bench::peak_rss_bytes());
  std::fflush(stdout);
  return 0;
}

// The two sizes memory_save_child prints, from a child process of its own
// (so that nothing of the runs before counts).
bool child_rss(const char *self, long &after, long &peak) {
  int fd[2];
  if (pipe(fd) != 0)
    return false;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 1);
    close(fd[0]);
    execl(self, self, "--memory-save", (char *)NULL);
    _exit(127);
  }
  close(fd[1]);
  char buf[64] = {0};
  ssize_t r = read(fd[0], buf, sizeof buf - 1);
  close(fd[0]);
  int st;
  waitpid(pid, &st, 0);
  return r > 0 && std::sscanf(buf, "%ld %ld", &after, &peak) == 2;
}

// A shown main window of `width` by `height` with a caption (its outcome
// line) and the grid's scroller, `tools` with the grid's tools.
GtkWidget *bench_window(int width, int height, bool tools, GtkWidget **scroller) {
  GtkWidget *top = NULL;
  new_main_window("Gridora", &top);
  gtk_window_set_default_size(GTK_WINDOW(top), width, height);
  GtkWidget *box = gtk_vbox_new(FALSE, 5);
  gtk_container_add(GTK_CONTAINER(top), box);
  GtkWidget *caption = gtk_label_new("Caption");
  gtk_box_pack_start(GTK_BOX(box), caption, FALSE, FALSE, 0);
  set_outcome_label(caption, NULL);
  *scroller = new_grid_scroller();
  gtk_box_pack_start(GTK_BOX(box), *scroller, TRUE, TRUE, 0);
  if (tools)
    pack_grid_tools(caption, *scroller);
  gtk_widget_show_all(top);
  pump();
  return top;
}

// Cancels of a save of `n` rows, `rtt_us` away: the grid in a shown main
// window, Escape given `after` seconds into each save; then of loads of
// the table into that window, Escape `load_after` seconds into each.
void cancel_lines(int n, long rtt_us, const std::vector<double> &after,
                  const std::vector<double> &load_after) {
  auto proxy = bench::proxy_to_server(rtt_us);
  bench::ServerUrl far(proxy->url());
  bench::fill_product_table(SCHEMA, n);
  reopen_program_connection();
  GtkWidget *scroller = NULL;
  GtkWidget *top = bench_window(400, 300, false, &scroller);
  load_grid();
  gtk_container_add(GTK_CONTAINER(scroller), view);
  gtk_widget_show_all(top);
  pump();
  auto ids = [] { return std::vector<long long>{session.identity.id, save_session.identity.id}; };
  // The connection of saves is opened by a first save, not timed.
  {
    bench::StdoutTo out("/dev/null");
    save_items(NULL, model);
  }
  for (double a : after) {
    bench::CancelTiming t = bench::time_cancel(
        top, a,
        [] {
          bench::StdoutTo out("/dev/null");
          save_items(NULL, model);
        },
        ids, [] { wait_undone(save_session); });
    char label[128];
    std::snprintf(label, sizeof label, "productgrid-lite save cancelled at %.1f s, %s", a,
                  bench::rtt_text(rtt_us).c_str());
    bench::print_cancel_line(label, n, t, 0.5);
  }
  // Loads of the table again into the window's grid, cancelled.
  sw = scroller;
  treeview = view;
  items_model = model;
  for (double a : load_after) {
    bench::CancelTiming t = bench::time_cancel(
        top, a,
        [] {
          bench::StdoutTo out("/dev/null");
          add_treeview();
        },
        ids);
    char label[128];
    std::snprintf(label, sizeof label, "productgrid-lite load cancelled at %.1f s, %s", a,
                  bench::rtt_text(rtt_us).c_str());
    bench::print_cancel_line(label, n, t, 0.5);
  }
  // A load that ended first put a grid of its own in the window.
  if (gtk_widget_get_parent(view) == scroller)
    gtk_container_remove(GTK_CONTAINER(scroller), view);
  sw = NULL;
  gtk_widget_destroy(top);
  treeview = NULL;
  items_model = NULL;
  reopen_program_connection();
}

// --nothing-changed N ROUNDS: the save of a loaded N-row grid when nobody
// changed anything since (neither the user nor another client), ROUNDS
// times after an untimed save that opens the connection of saves; the
// seconds of each on a line of its own on standard output. What
// scripts/bench-env.sh sets against an older build (GRIDORA_BENCH_BEFORE).
int nothing_changed(int n, int rounds) {
  bench::fill_product_table(SCHEMA, n);
  load_grid();
  auto save = [] {
    bench::StdoutTo out("/dev/null");
    save_items(NULL, model);
  };
  save();
  for (int r = 0; r < rounds; r++) {
    double start = bench::now_seconds();
    save();
    std::printf("%.6f\n", bench::now_seconds() - start);
    std::fflush(stdout);
  }
  gtk_widget_destroy(view);
  bench::exec("", {std::string("DROP DATABASE ") + SCHEMA});
  return 0;
}

// The grid's find and filter at `n` rows, in a shown main window with its
// tools, each keystroke timed until the window has drawn what it changed;
// then pastes of many lines into that grid.
void tools_lines(int n) {
  bench::fill_product_table(SCHEMA, n);
  GtkWidget *scroller = NULL;
  GtkWidget *top = bench_window(500, 400, true, &scroller);
  // A grid as the window loads it, with the keys of the grid.
  auto load = [&] {
    if (view && gtk_widget_get_parent(view) == scroller)
      gtk_container_remove(GTK_CONTAINER(scroller), view);
    load_grid();
    GridKeys keys = {
        G_CALLBACK(add_item), NULL,         G_CALLBACK(remove_item), NULL, NULL, NULL, false,
        product_cell_null,    set_cell_null};
    attach_grid_keys(view, keys);
    items_model = model;
    gtk_container_add(GTK_CONTAINER(scroller), view);
    gtk_widget_show_all(top);
    pump();
  };
  load();
  GtkTreeView *tv = GTK_TREE_VIEW(view);
  auto drawn = [] { gdk_window_process_all_updates(); };
  auto cursor_at = [&](int row) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), path, NULL, FALSE);
    gtk_tree_path_free(path);
  };
  const int runs = 5;
  // Find: the cursor on the first row, the bar's text set as one keystroke
  // would (the entry's change), until the cursor's new place is drawn.
  auto find_step = [&](const std::string &typed) -> bench::Step {
    return {[&, typed] {
              set_find_text(tv, typed.substr(0, typed.size() - 1));
              cursor_at(0);
              pump();
            },
            [&, typed] {
              set_find_text(tv, typed);
              drawn();
            }};
  };
  // The find bar opened: the search text of the rows is made while the
  // window is idle.
  double opened = bench::now_seconds();
  open_find_bar(tv, false);
  pump();
  bench::Timing made;
  made.min = made.median = bench::now_seconds() - opened;
  bench::print_line("find: the bar opened, its search text made", n, -1, made, bench::Timing());
  // The id of the last row is found in its row alone: every row before it
  // is read first.
  struct Find {
    const char *what;
    std::string typed;
  } finds[] = {
      {"find: a keystroke, the match a few rows on", "ta"},
      {"find: a keystroke, the match in the last row", std::to_string(n - 1)},
      {"find: a keystroke, no cell matches", "qqx"},
  };
  for (const Find &f : finds) {
    std::vector<bench::Timing> t = bench::interleaved(runs, {find_step(f.typed)});
    bench::print_line(f.what, n, -1, t[0], bench::Timing());
  }
  // Filter: the box ticked, the text's change chosen at once (as after its
  // wait for more typing), until the grid is drawn with the rows shown.
  set_find_text(tv, "");
  set_find_filter(tv, true);
  pump();
  auto filter_step = [&](const std::string &from, const std::string &to) -> bench::Step {
    return {[&, from] {
              set_find_text(tv, from);
              pump();
            },
            [&, to] {
              set_find_text(tv, to);
              drawn();
            }};
  };
  struct Filter {
    const char *what;
    std::string from, to;
  } filters[] = {
      {"filter: a keystroke from every row to few", "", std::to_string(n - 1)},
      {"filter: a keystroke from every row to none", "", "q"},
      {"filter: a keystroke, from many rows shown to fewer", "e", "e "},
      {"filter: the text cleared, every row again", "q", ""},
  };
  for (const Filter &f : filters) {
    std::vector<bench::Timing> t = bench::interleaved(runs, {filter_step(f.from, f.to)});
    bench::print_line(f.what, n, -1, t[0], bench::Timing());
  }
  set_find_text(tv, "");
  set_find_filter(tv, false);
  close_find_bar(tv);
  pump();
  // A paste of many lines (Ctrl+V), over rows of the grid from its first
  // row, and as rows added at its end.
  const int lines = std::min(n, 100000);
  std::string text;
  for (int i = 0; i < lines; i++)
    text += std::to_string(i) + "\tPen\t" + std::to_string(i % 50) + "\t1\n";
  auto paste_step = [&](bool at_end) -> bench::Step {
    return {[&, at_end] {
              load();
              tv = GTK_TREE_VIEW(view);
              cursor_at(at_end ? n - 1 : 0);
            },
            [&] {
              bench::StdoutTo out("/dev/null");
              if (!paste_rows_text(tv, text))
                std::cerr << "bench: the paste failed" << std::endl;
              drawn();
            }};
  };
  std::vector<bench::Timing> t = bench::interleaved(1, {paste_step(false)});
  bench::print_line("paste of " + std::to_string(lines) + " lines over rows", n, -1, t[0],
                    bench::Timing());
  t = bench::interleaved(1, {paste_step(true)});
  bench::print_line("paste of " + std::to_string(lines) + " lines as new rows", n, -1, t[0],
                    bench::Timing());
  gtk_container_remove(GTK_CONTAINER(scroller), view);
  gtk_widget_destroy(top);
  items_model = NULL;
}

} // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc == 2 && std::string(argv[1]) == "--memory-save")
    return memory_save_child();
  program = &productgrid_lite_program;
  if (argc == 4 && std::string(argv[1]) == "--nothing-changed") {
    bench::recreate_schema(SCHEMA);
    open_session(session, bench::server_params(SCHEMA));
    return nothing_changed(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  bench::recreate_schema(SCHEMA);
  open_session(session, bench::server_params(SCHEMA));
  // --tools N...: the find, filter and paste lines alone.
  if (argc > 1 && std::string(argv[1]) == "--tools") {
    for (int i = 2; i < argc; i++)
      tools_lines(std::atoi(argv[i]));
    if (view)
      gtk_widget_destroy(view);
    bench::exec("", {std::string("DROP DATABASE ") + SCHEMA});
    return 0;
  }
  // --export N...: the load and export lines alone (a million rows' saves
  // take long).
  if (argc > 1 && std::string(argv[1]) == "--export") {
    for (int i = 2; i < argc; i++) {
      int n = std::atoi(argv[i]);
      bench::fill_product_table(SCHEMA, n);
      load_grid();
      std::vector<bench::Timing> t =
          bench::interleaved(3, {{nullptr, export_grid}, {nullptr, client_load}});
      bench::print_line("productgrid-lite export as CSV", n, -1, t[0], t[1]);
    }
    if (view)
      gtk_widget_destroy(view);
    bench::exec("", {std::string("DROP DATABASE ") + SCHEMA});
    return 0;
  }
  int largest = 0;
  for (int i = 1; i < argc; i++) {
    int n = std::atoi(argv[i]);
    largest = std::max(largest, n);
    const int runs = 5;
    bench::fill_product_table(SCHEMA, n);

    std::vector<bench::Timing> t =
        bench::interleaved(runs, {{nullptr, load_grid}, {nullptr, client_load}});
    bench::print_line("productgrid-lite load", n, -1, t[0], t[1]);
    // The rows loaded, written out as CSV, against the client printing them
    // (mariadb --batch).
    t = bench::interleaved(runs, {{nullptr, export_grid}, {nullptr, client_load}});
    bench::print_line("productgrid-lite export as CSV", n, -1, t[0], t[1]);
    save_lines("productgrid-lite save", n, nullptr);
  }

  // The save once more, to the same server one round trip away.
  const char *far_env = getenv("GRIDORA_BENCH_FAR_ROWS");
  int far_rows = std::atoi(far_env ? far_env : "10000");
  if (bench::far_rtt_us() > 0 && far_rows > 0) {
    auto proxy = bench::proxy_to_server(bench::far_rtt_us());
    bench::ServerUrl far(proxy->url());
    bench::fill_product_table(SCHEMA, far_rows);
    reopen_program_connection();
    far_load_line(far_rows, *proxy);
    save_lines("productgrid-lite save at " + bench::rtt_text(bench::far_rtt_us()), far_rows,
               proxy.get());
    reopen_program_connection();
  }

  // Cancels (GRIDORA_BENCH_CANCEL_ROWS rows, a GRIDORA_BENCH_CANCEL_RTT_US
  // round trip, default 10 ms).
  const char *cancel_env = getenv("GRIDORA_BENCH_CANCEL_ROWS");
  int cancel_rows = std::atoi(cancel_env ? cancel_env : "0");
  if (cancel_rows > 0) {
    const char *rtt_env = getenv("GRIDORA_BENCH_CANCEL_RTT_US");
    cancel_lines(cancel_rows, std::atol(rtt_env ? rtt_env : "10000"), {0.3, 1.5, 5.0},
                 {0.3, 1.5, 3.0});
  }

  // The memory of a save at the largest size (GRIDORA_BENCH_MEMORY_ROWS:
  // at that size instead), in a process of its own.
  const char *memory_env = getenv("GRIDORA_BENCH_MEMORY_ROWS");
  if (memory_env && *memory_env)
    largest = std::atoi(memory_env);
  long loaded = 0, save_peak = 0;
  if (largest > 0) {
    bench::fill_product_table(SCHEMA, largest);
    if (child_rss(argv[0], loaded, save_peak)) {
      const double MB = 1 << 20;
      bench::print_size_line("productgrid-lite save: VmHWM peak vs VmRSS after load", largest,
                             save_peak / MB, loaded / MB, "MB");
    }
  }
  if (view)
    gtk_widget_destroy(view);
  bench::exec("", {std::string("DROP DATABASE ") + SCHEMA});
  return 0;
}
