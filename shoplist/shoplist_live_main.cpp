// shoplist-live: edits table test as it is, writing every change through.
#include "globals.h"

#include "startup.h"

int main(int argc, char **argv) {
  if (!connect_from_command_line(argc, argv, "", driver, con, stmt))
    return 1;
  gtk_init(&argc, &argv);
  build_shoplist_window();
  gtk_main();
  return 0;
}
