// querygrid: browse and edit the rows of a table chosen by a SELECT.
#include "globals.h"
#include "startup.h"
#include "options.h"

int main(int argc, char **argv) {
  answer_standard_options(argc, argv, GRIDORA_PROGRAM);
  if (!connect_from_command_line(argc, argv, session))
    return 1;
  gtk_init(&argc, &argv);
  build_shell_window(EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  gtk_main();
  return 0;
}
