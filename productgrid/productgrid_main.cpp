// productgrid: the product list in the window with menus; the grid is
// loaded from the statements of the "Data source" dialog.
#include "productgrid.h"

#include "startup.h"
#include "options.h"

int main(int argc, char **argv) {
  answer_standard_options(argc, argv, GRIDORA_PROGRAM);
  program = &productgrid_program;
  if (!connect_from_command_line(argc, argv, session))
    return 1;
  gtk_init(&argc, &argv);
  build_shell_window(EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  gtk_main();
  return 0;
}
