// productgrid: the product list in the window with menus; the grid is
// loaded from the statements of the "Data source" dialog.
#include "productgrid.h"

#include "app/startup.h"
#include "app/options.h"

namespace {

const ProgramUsage usage = {
    GRIDORA_PROGRAM,
    "Edit the product list of table test (id, product, price, flag) in a window\n"
    "with menus; the \"Data source\" dialog (Edit, Open) loads the grid, Edit, Save\n"
    "rebuilds table test from it.\n",
    true, true};

} // namespace

int main(int argc, char **argv) {
  answer_standard_options(argc, argv, usage);
  program = &productgrid_program;
  if (!connect_from_command_line(argc, argv, session))
    return 1;
  gtk_init(&argc, &argv);
  build_shell_window(productgrid_shell, EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  gtk_main();
  // The connections end with a goodbye to the server, not a cut.
  reset_productgrid_state();
  return 0;
}
