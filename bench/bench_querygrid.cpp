// querygrid: load and save of N-row grids, and memory per row, against the
// mariadb client doing the same work.
//
// A load is timed as the user waits for it: add_treeview() (analysis,
// typing, data statement, lookup, stores, view) and the main loop until the
// grid has drawn its first frame. After that frame the tree view goes on
// measuring the heights of the rows out of sight in idle time; the grid is
// usable meanwhile, so that is a line of its own. The floor lines show what
// the toolkit and the connector cost alone at the same N.
#include "db/batch.h"
#include "db/cancel.h"
#include "bench_support.h"
#include "globals.h"
#include "querygrid.h"
#include "statements.h"
#include "ui/grid_keys.h"

#include <cppconn/connection.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char SCHEMA[] = "bench_qg";

// Runs everything pending, the tree view's background row validation too.
void pump() {
  while (gtk_events_pending())
    gtk_main_iteration_do(FALSE);
}

bool frame_drawn = false;

gboolean frame_expose(GtkWidget *view, GdkEventExpose *event, gpointer) {
  if (event->window == gtk_tree_view_get_bin_window(GTK_TREE_VIEW(view)))
    frame_drawn = true;
  return FALSE;
}

// Runs the main loop until `view` has drawn its rows once and the X server
// has done the drawing; false when that does not happen within a minute.
bool until_first_frame(GtkWidget *view) {
  frame_drawn = false;
  gulong id = g_signal_connect_after(view, "expose-event", G_CALLBACK(frame_expose), NULL);
  double deadline = bench::now_seconds() + 60;
  while (!frame_drawn && bench::now_seconds() < deadline)
    gtk_main_iteration_do(FALSE);
  g_signal_handler_disconnect(view, id);
  gdk_flush();
  if (!frame_drawn)
    std::cerr << "bench: the grid drew no frame" << std::endl;
  return frame_drawn;
}

void open_program_connection() {
  open_session(session, bench::server_params(SCHEMA));
}

// Opens the program's connection again, to the server as server_params()
// names it now.
void reopen_program_connection() {
  close_save_session(save_session);
  delete stmt;
  delete con;
  stmt = NULL;
  con = NULL;
  open_program_connection();
}

// Untimed: the next load starts with an empty grid area and a quiet loop.
void drop_grid() {
  if (treeview)
    gtk_widget_destroy(treeview);
  pump();
}

void load_to_first_frame() {
  bench::StdoutTo out("/dev/null");
  add_treeview();
  if (treeview)
    until_first_frame(treeview);
}

// A paste of `text` into the price cell of the first row, refused, until
// the window has drawn what it says and the X server has done the drawing.
void refused_paste(const std::string &text) {
  GtkTreePath *path = gtk_tree_path_new_first();
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(treeview), path,
                           gtk_tree_view_get_column(GTK_TREE_VIEW(treeview), 2), FALSE);
  gtk_tree_path_free(path);
  paste_at_cursor(GTK_TREE_VIEW(treeview), text);
  pump();
  gdk_display_sync(gdk_display_get_default());
}

// The window answers at once after a paste of a megabyte that a number
// cell refuses: the line that says so quotes a short part of it.
void refused_paste_line() {
  bench::fill_preset_table(SCHEMA, "test", 10);
  drop_grid();
  load_to_first_frame();
  if (!treeview)
    return;
  const std::string megabyte = std::string(1 << 20, '7') + "x", word = "12abc";
  std::vector<bench::Timing> t = bench::interleaved(
      9, {{nullptr, [&] { refused_paste(word); }}, {nullptr, [&] { refused_paste(megabyte); }}});
  bench::print_line("refused paste of 1 MiB into a number cell, until drawn: vs 5 bytes", 1, -1,
                    t[1], t[0]);
}

void load_until_validated() {
  bench::StdoutTo out("/dev/null");
  add_treeview();
  pump();
}

// The toolkit's own minimum for the grid's store: the same column types,
// every row inserted with constant values by one store call.
GtkListStore *constant_store(int n) {
  GtkListStore *store = new_items_store(fld_cnt, TypeArr);
  gint columns[MAX_FIELDS];
  GValue values[MAX_FIELDS] = {};
  int k = 0;
  for (int i = 0; i <= fld_cnt; i++) {
    GType t = store_type(TypeArr[i]);
    g_value_init(&values[k], t);
    if (t == G_TYPE_INT)
      g_value_set_int(&values[k], 4711);
    else if (t == G_TYPE_BOOLEAN)
      g_value_set_boolean(&values[k], TRUE);
    else
      g_value_set_static_string(&values[k], "Cr\xC3\xA8me 12345 Ink");
    columns[k++] = i;
  }
  GtkTreeIter iter;
  for (int r = 0; r < n; r++)
    gtk_list_store_insert_with_valuesv(store, &iter, -1, columns, values, k);
  for (int i = 0; i < k; i++)
    g_value_unset(&values[i]);
  return store;
}

// The same grid view as a load builds, over a constant store, shown in the
// main window until its first frame.
void constant_grid_to_first_frame(int n) {
  GtkListStore *store = constant_store(n);
  GtkListStore *lookup = gtk_list_store_new(NUM_PRODUCT_COLUMNS, G_TYPE_STRING);
  GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(view), TRUE);
  add_columns(GTK_TREE_VIEW(view), GTK_TREE_MODEL(store), GTK_TREE_MODEL(lookup));
  g_object_set_data_full(G_OBJECT(view), "products-model", lookup, g_object_unref);
  g_object_unref(store);
  gtk_container_add(GTK_CONTAINER(sw), view);
  gtk_widget_show_all(window);
  until_first_frame(view);
  gtk_widget_destroy(view);
}

long fetch_sink = 0;

// The connector alone: the data statement's rows read as the load reads
// them, into nothing.
void bare_fetch() {
  std::unique_ptr<sql::ResultSet> r(stmt->executeQuery(EXAMPLE_QUERY_1));
  long sum = 0;
  while (r->next())
    sum += (long)r->getString(1).length() + r->getInt(2) + r->getInt(3) + r->getBoolean(4);
  fetch_sink += sum;
}

// The fastest ways for the client to put the same rows in place of the
// table's: multi-row INSERTs, and LOAD DATA from a file, each in one
// transaction after the DELETE.
std::string multi_row_save_script(const std::string &echo_file) {
  std::string head = insert_head("test", fld_arr, fld_cnt);
  head.pop_back();
  return "START TRANSACTION;\nDELETE FROM test;\n" +
         bench::multi_row_inserts(head, bench::value_lists(echo_file)) + "COMMIT;\n";
}

std::string load_data_save_script() {
  std::string data = bench::tsv_file(SCHEMA, EXAMPLE_QUERY_1, "qg-rows.tsv");
  return "START TRANSACTION;\nDELETE FROM test;\nLOAD DATA LOCAL INFILE '" + data +
         "' INTO TABLE test CHARACTER SET utf8mb4 (products, no, price, flag);\nCOMMIT;\n";
}

// Child process: loads an n-row grid (n may be 0), lets the view validate
// every row, and prints the resident size then and its peak.
int memory_child() {
  open_program_connection();
  build_shell_window(querygrid_shell, EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  pump();
  load_until_validated();
  std::printf("%ld %ld\n", bench::rss_bytes(), bench::peak_rss_bytes());
  return 0;
}

// Child process: loads the n-row grid, then saves it; prints the resident
// size after the load and the peak during the save (the peak is reset to
// the resident size between the two).
int memory_save_child() {
  open_program_connection();
  build_shell_window(querygrid_shell, EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  pump();
  load_until_validated();
  long after = bench::rss_bytes();
  bench::reset_peak_rss();
  {
    bench::StdoutTo out("/dev/null");
    save_items(NULL, NULL);
  }
  std::printf("%ld %ld\n", after, bench::peak_rss_bytes());
  return 0;
}

// For a profiler: one load of an n-row table to the first frame, and with
// `save` one save of it after that.
int profile(int n, bool save) {
  bench::recreate_schema(SCHEMA);
  bench::fill_preset_table(SCHEMA, "test", n);
  open_program_connection();
  build_shell_window(querygrid_shell, EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  pump();
  double start = bench::now_seconds();
  load_to_first_frame();
  std::cerr << "bench: load to first frame " << bench::now_seconds() - start << " s" << std::endl;
  // GRIDORA_BENCH_SHOT=FILE.png: what the screen shows at that moment.
  const char *shot = getenv("GRIDORA_BENCH_SHOT");
  if (shot && *shot) {
    std::string command = std::string("import -window root '") + shot + "'";
    if (std::system(command.c_str()) != 0)
      std::cerr << "bench: no screenshot" << std::endl;
  }
  if (save) {
    bench::StdoutTo out(bench::scratch_file("qg-save-echo.txt", ""));
    start = bench::now_seconds();
    save_items(NULL, NULL);
    std::cerr << "bench: save " << bench::now_seconds() - start << " s" << std::endl;
  }
  bench::exec("", {std::string("DROP DATABASE ") + SCHEMA});
  return 0;
}

// The two sizes a child prints: with `mode` "--memory" the resident size
// holding an n-row grid and its peak; with "--memory-save" the resident
// size after the load and the peak during the save.
bool child_rss(const char *self, const char *mode, int n, long &after, long &peak) {
  int fd[2];
  if (pipe(fd) != 0)
    return false;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 1);
    close(fd[0]);
    std::string arg = std::to_string(n);
    execl(self, self, mode, arg.c_str(), (char *)NULL);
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

// Times the save of the grid loaded now against the client sending our
// save's very statements (kept by a proxy in an untimed save) and against
// the client's fastest ways. With `far` the program's connections go
// through that proxy now, which counts; otherwise a proxy without delay is
// put in for the untimed save that counts, and the timed ones go straight
// to the server.
void save_lines(const std::string &label, int n, gridora_test::Proxy *far) {
  std::string echo = bench::scratch_file("qg-save-echo.txt", "");
  auto save = [&] {
    bench::StdoutTo out(echo);
    save_items(NULL, NULL);
  };
  drop_grid();
  load_to_first_frame();
  if (!far) {
    // Another client changed 1% of the rows after the load: the save merges
    // (reads them again, writes the table as it is now with the grid's
    // rows), against the same save when nothing changed; both of a grid
    // just loaded, its rows measured as they are by the time a user saves
    // (rows the view has yet to measure are measured in the repaints of
    // the save: a save right after a load, or after a merge that filled the
    // grid again, is not the plain save).
    auto fresh = [] {
      drop_grid();
      load_until_validated();
    };
    auto changed = [&] {
      fresh();
      bench::exec(SCHEMA, {"UPDATE test SET price = price + 1 WHERE no % 100 = 0"});
    };
    std::vector<bench::Timing> merged = bench::interleaved(5, {{changed, save}, {fresh, save}});
    bench::print_line("querygrid save merging 1% another client changed, vs none", n, -1, merged[0],
                      merged[1]);
  }
  std::vector<gridora_test::Proxy::Statement> sent;
  std::string url = bench::server_params(SCHEMA).url;
  std::vector<std::string> prepared;
  int trips = bench::count_save_round_trips(far, save, reopen_program_connection, &sent, &prepared);
  bench::Replay replay(url, SCHEMA, sent, prepared);
  bench::SaveReferences refs;
  refs.multi_row = bench::scratch_file("qg-save-multi.sql", multi_row_save_script(echo));
  refs.load_data = bench::scratch_file("qg-save-load.sql", load_data_save_script());
  bench::save_lines(SCHEMA, label, n, save, refs, trips, &replay);
  if (far)
    return;
  // The check against other clients' changes: the same save without it.
  auto unchecked = [&] {
    bench::StdoutTo out(echo);
    save_items_unchecked();
  };
  std::vector<bench::Timing> t = bench::interleaved(5, {{nullptr, save}, {nullptr, unchecked}});
  bench::print_line("  its check of other clients' changes: vs no check", n, -1, t[0], t[1]);
}

// The load of the 4-field statement through `far`, with its round trips,
// against the client sending the load's very statements.
void far_load_line(int n, gridora_test::Proxy &far) {
  drop_grid();
  load_to_first_frame();
  std::vector<gridora_test::Proxy::Statement> sent;
  int trips = bench::count_round_trips(
      far,
      [] {
        drop_grid();
        load_to_first_frame();
      },
      &sent);
  bench::Replay replay(far.url(), SCHEMA, sent);
  std::vector<bench::Timing> t =
      bench::interleaved(7, {{drop_grid, load_to_first_frame}, {nullptr, [&] { replay.run(); }}});
  bench::print_line("querygrid load at " + bench::rtt_text(bench::far_rtt_us()) +
                        ", vs the same statements",
                    n, trips, t[0], t[1]);
}

// Cancels of a load and a save of `n` rows, `rtt_us` away: Escape given to
// the main window `after` seconds into each.
void cancel_lines(int n, long rtt_us, const std::vector<double> &load_after,
                  const std::vector<double> &after) {
  auto proxy = bench::proxy_to_server(rtt_us);
  bench::ServerUrl far(proxy->url());
  bench::fill_preset_table(SCHEMA, "test", n);
  reopen_program_connection();
  drop_grid();
  // The grid as a user has it before loading again: its rows measured.
  load_until_validated();
  auto ids = [] { return std::vector<long long>{session.identity.id, save_session.identity.id}; };
  for (double a : load_after) {
    bench::CancelTiming t = bench::time_cancel(
        window, a,
        [] {
          bench::StdoutTo out("/dev/null");
          add_treeview();
        },
        ids);
    char label[128];
    std::snprintf(label, sizeof label, "querygrid load cancelled at %.1f s, %s", a,
                  bench::rtt_text(rtt_us).c_str());
    bench::print_cancel_line(label, n, t, 0.5);
  }
  // The connection of saves is opened by a first save, not timed.
  {
    bench::StdoutTo out("/dev/null");
    save_items(NULL, NULL);
  }
  for (double a : after) {
    bench::CancelTiming t = bench::time_cancel(
        window, a,
        [] {
          bench::StdoutTo out("/dev/null");
          save_items(NULL, NULL);
        },
        ids, [] { wait_undone(save_session); });
    char label[128];
    std::snprintf(label, sizeof label, "querygrid save cancelled at %.1f s, %s", a,
                  bench::rtt_text(rtt_us).c_str());
    bench::print_cancel_line(label, n, t, 0.5);
  }
  drop_grid();
  reopen_program_connection();
}

// --nothing-changed N ROUNDS: the save of a loaded N-row grid when nobody
// changed anything since (neither the user nor another client), ROUNDS
// times after an untimed save that opens the connection of saves and
// prepares its statements; the seconds of each on a line of its own on
// standard output. What scripts/bench-env.sh sets against an older build
// (GRIDORA_BENCH_BEFORE).
int nothing_changed(int n, int rounds) {
  bench::recreate_schema(SCHEMA);
  bench::fill_preset_table(SCHEMA, "test", n);
  open_program_connection();
  build_shell_window(querygrid_shell, EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  pump();
  load_to_first_frame();
  std::string echo = bench::scratch_file("qg-save-echo.txt", "");
  auto save = [&] {
    bench::StdoutTo out(echo);
    save_items(NULL, NULL);
  };
  save();
  for (int r = 0; r < rounds; r++) {
    double start = bench::now_seconds();
    save();
    std::printf("%.6f\n", bench::now_seconds() - start);
    std::fflush(stdout);
  }
  drop_grid();
  bench::exec("", {std::string("DROP DATABASE ") + SCHEMA});
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc == 3 && std::string(argv[1]) == "--memory")
    return memory_child();
  if (argc == 3 && std::string(argv[1]) == "--memory-save")
    return memory_save_child();
  if (argc == 3 && std::string(argv[1]) == "--profile-load")
    return profile(std::atoi(argv[2]), false);
  if (argc == 3 && std::string(argv[1]) == "--profile-save")
    return profile(std::atoi(argv[2]), true);
  if (argc == 4 && std::string(argv[1]) == "--nothing-changed")
    return nothing_changed(std::atoi(argv[2]), std::atoi(argv[3]));

  bench::recreate_schema(SCHEMA);
  open_program_connection();
  build_shell_window(querygrid_shell, EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  pump();
  int largest = 0;
  for (int i = 1; i < argc; i++) {
    int n = std::atoi(argv[i]);
    largest = std::max(largest, n);
    int runs = n >= 100000 ? 7 : 9;
    bench::fill_preset_table(SCHEMA, "test", n);

    std::vector<bench::Timing> t = bench::interleaved(
        runs, {{nullptr,
                [] {
                  bench::client_seconds(SCHEMA, {"--batch", "-e", EXAMPLE_QUERY_1});
                }},
               {drop_grid, load_to_first_frame},
               {drop_grid, load_until_validated},
               {drop_grid, [n] { constant_grid_to_first_frame(n); }},
               {nullptr, [n] { g_object_unref(constant_store(n)); }},
               {nullptr, bare_fetch}});
    bench::Timing ref = t[0];
    bench::print_line("querygrid load, to the grid's first frame", n, -1, t[1], ref);
    bench::print_line("  (info) load until all rows are validated", n, -1, t[2], ref);
    bench::print_line("  floor: constant store + view, first frame", n, -1, t[3], ref);
    bench::print_line("  floor: constant store alone", n, -1, t[4], ref);
    bench::print_line("  floor: connector fetch alone, no store", n, -1, t[5], ref);

    save_lines("querygrid save", n, nullptr);
  }

  refused_paste_line();

  // The save once more, to the same server one round trip away.
  const char *far_env = getenv("GRIDORA_BENCH_FAR_ROWS");
  int far_rows = std::atoi(far_env ? far_env : "10000");
  if (bench::far_rtt_us() > 0 && far_rows > 0) {
    auto proxy = bench::proxy_to_server(bench::far_rtt_us());
    bench::ServerUrl far(proxy->url());
    bench::fill_preset_table(SCHEMA, "test", far_rows);
    reopen_program_connection();
    far_load_line(far_rows, *proxy);
    save_lines("querygrid save at " + bench::rtt_text(bench::far_rtt_us()), far_rows, proxy.get());
    reopen_program_connection();
  }

  // Cancels (GRIDORA_BENCH_CANCEL_ROWS rows, a GRIDORA_BENCH_CANCEL_RTT_US
  // round trip, default 10 ms).
  const char *cancel_env = getenv("GRIDORA_BENCH_CANCEL_ROWS");
  int cancel_rows = std::atoi(cancel_env ? cancel_env : "0");
  if (cancel_rows > 0) {
    const char *rtt_env = getenv("GRIDORA_BENCH_CANCEL_RTT_US");
    cancel_lines(cancel_rows, std::atol(rtt_env ? rtt_env : "10000"), {0.3, 1.0, 2.0},
                 {0.3, 1.5, 5.0});
  }

  // GRIDORA_BENCH_MEMORY_ROWS: the memory lines at that size instead.
  const char *memory_env = getenv("GRIDORA_BENCH_MEMORY_ROWS");
  if (memory_env && *memory_env)
    largest = std::atoi(memory_env);
  if (largest > 0) {
    bench::fill_preset_table(SCHEMA, "test", largest);
    long full = 0, full_peak = 0, empty = 0, empty_peak = 0, loaded = 0, save_peak = 0;
    child_rss(argv[0], "--memory", largest, full, full_peak);
    child_rss(argv[0], "--memory-save", largest, loaded, save_peak);
    bench::fill_preset_table(SCHEMA, "test", 0);
    child_rss(argv[0], "--memory", 0, empty, empty_peak);
    double after = double(full - empty) / largest;
    bench::print_size_line("querygrid memory per grid row", largest, after, 0, "B");
    bench::print_size_line("  peak during the load, vs after it", largest,
                           double(full_peak - empty_peak) / largest, after, "B");
    const double MB = 1 << 20;
    bench::print_size_line("querygrid save: peak (VmHWM) vs after the load (VmRSS)", largest,
                           save_peak / MB, loaded / MB, "MB");
  }
  bench::exec("", {std::string("DROP DATABASE ") + SCHEMA});
  return 0;
}
