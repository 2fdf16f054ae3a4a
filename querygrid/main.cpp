// querygrid: browse and edit the rows of a table chosen by a SELECT.
#include "globals.h"
#include "app/startup.h"
#include "app/options.h"

#include <cstring>

namespace {

const ProgramUsage querygrid_usage = {
    GRIDORA_PROGRAM,
    "Browse and edit the rows of a MySQL or MariaDB table: the SELECT statement of\n"
    "the \"Data source\" dialog (Edit, Open) fills the grid, Edit, Save writes the\n"
    "grid back to its table.\n",
    true, true};

// querygrid-debug is built from this file too.
const ProgramUsage querygrid_debug_usage = {
    GRIDORA_PROGRAM,
    "The query browser querygrid, built with debugging information and no\n"
    "optimisation; it behaves as querygrid does.\n",
    true, true};

} // namespace

int main(int argc, char **argv) {
  const bool debug = std::strcmp(GRIDORA_PROGRAM, "querygrid-debug") == 0;
  answer_standard_options(argc, argv, debug ? querygrid_debug_usage : querygrid_usage);
  if (!connect_from_command_line(argc, argv, session))
    return 1;
  gtk_init(&argc, &argv);
  build_shell_window(querygrid_shell, EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  gtk_main();
  // The connections end with a goodbye to the server, not a cut.
  reset_querygrid_state();
  return 0;
}
