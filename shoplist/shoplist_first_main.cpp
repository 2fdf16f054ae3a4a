// shoplist-first: seeds table test on the local server and edits the
// shopping list in memory.
#include "shoplist.h"

#include "connection.h"
#include "examples.h"
#include "options.h"

int main(int argc, char **argv) {
  answer_standard_options(argc, argv, GRIDORA_PROGRAM);
  url = EXAMPLE_HOST;
  user = EXAMPLE_USER;
  pass = configured_password();
  database = EXAMPLE_DB;
  gtk_init(&argc, &argv);
  build_shoplist_window();
  gtk_main();
  return 0;
}
