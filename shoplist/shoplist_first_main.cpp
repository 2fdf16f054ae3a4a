// shoplist-first: seeds table test on the local server and edits the
// shopping list in memory.
#include "shoplist.h"

#include "db/config.h"
#include "db/connection.h"
#include "db/examples.h"
#include "app/options.h"

namespace {

const ProgramUsage usage = {GRIDORA_PROGRAM, in_memory_summary, false, false};

} // namespace

int main(int argc, char **argv) {
  answer_standard_options(argc, argv, usage);
  url = EXAMPLE_HOST;
  user = EXAMPLE_USER;
  pass = configured_password();
  database = configured_database(EXAMPLE_DB);
  gtk_init(&argc, &argv);
  build_shoplist_window();
  gtk_main();
  // The connections end with a goodbye to the server, not a cut.
  reset_shoplist_state();
  return 0;
}
