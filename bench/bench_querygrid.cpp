// querygrid: load and save of N-row grids, and memory per row, against the
// mariadb client doing the same work.
#include "bench_support.h"
#include "globals.h"

#include <cppconn/statement.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char SCHEMA[] = "bench_qg";

void pump() {
  while (gtk_events_pending())
    gtk_main_iteration_do(FALSE);
}

void open_program_connection() {
  open_connection(bench::server_params(SCHEMA), driver, con, stmt);
}

void load_grid() {
  bench::StdoutTo out("/dev/null");
  add_treeview();
  pump();
}

// The reference for a save: the same DELETE and INSERT statements that our
// save echoed, in one transaction, through the client.
std::string reference_save_script(const std::string &echo_file) {
  std::ifstream in(echo_file);
  std::ostringstream sql;
  sql << "START TRANSACTION;\nDELETE FROM test;\n";
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("INSERT INTO ", 0) == 0)
      sql << line << ";\n";
  sql << "COMMIT;\n";
  return sql.str();
}

// Child process: loads an n-row grid (n may be 0) and prints the peak RSS.
int memory_child(int n) {
  (void)n;
  open_program_connection();
  build_shell_window(EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  pump();
  load_grid();
  std::printf("%ld\n", bench::peak_rss_bytes());
  return 0;
}

long child_peak_rss(const char *self, int n) {
  int fd[2];
  if (pipe(fd) != 0)
    return 0;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 1);
    close(fd[0]);
    std::string arg = std::to_string(n);
    execl(self, self, "--memory", arg.c_str(), (char *)NULL);
    _exit(127);
  }
  close(fd[1]);
  char buf[64] = {0};
  ssize_t r = read(fd[0], buf, sizeof buf - 1);
  close(fd[0]);
  int st;
  waitpid(pid, &st, 0);
  return r > 0 ? std::atol(buf) : 0;
}

} // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc == 3 && std::string(argv[1]) == "--memory")
    return memory_child(std::atoi(argv[2]));

  bench::recreate_schema(SCHEMA);
  open_program_connection();
  build_shell_window(EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  pump();
  int largest = 0;
  for (int i = 1; i < argc; i++) {
    int n = std::atoi(argv[i]);
    largest = std::max(largest, n);
    int runs = n >= 100000 ? 3 : 5;
    bench::fill_preset_table(SCHEMA, "test", n);

    double ours = bench::median_seconds(runs, nullptr, load_grid);
    double ref = bench::median_seconds(runs, nullptr, [] {
      bench::client_seconds(SCHEMA, {"--batch", "-e", EXAMPLE_QUERY_1});
    });
    bench::print_line("querygrid load (analysis, types, rows, view)", n, ours, ref);

    std::string echo = bench::scratch_file("qg-save-echo.txt", "");
    ours = bench::median_seconds(runs, nullptr, [&] {
      bench::StdoutTo out(echo);
      save_items(NULL, NULL);
    });
    std::string script = bench::scratch_file("qg-save.sql", reference_save_script(echo));
    ref = bench::median_seconds(runs, nullptr, [&] { bench::client_seconds(SCHEMA, {}, script); });
    bench::print_line("querygrid save, unedited grid (echo to file)", n, ours, ref);
  }

  if (largest > 0) {
    bench::fill_preset_table(SCHEMA, "test", largest);
    long full = child_peak_rss(argv[0], largest);
    bench::fill_preset_table(SCHEMA, "test", 0);
    long empty = child_peak_rss(argv[0], 0);
    bench::print_line("querygrid memory per grid row (bytes)", largest,
                      double(full - empty) / largest, 0, "B");
  }
  bench::exec("", {std::string("DROP DATABASE ") + SCHEMA});
  return 0;
}
