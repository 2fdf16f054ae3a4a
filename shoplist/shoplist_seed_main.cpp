// shoplist-seed: seeds table test on the server named on the command line
// and edits the shopping list in memory.
#include "shoplist.h"

#include "db/connection.h"
#include "app/options.h"

namespace {

const ProgramUsage usage = {GRIDORA_PROGRAM, in_memory_summary, true, false};

} // namespace

int main(int argc, char **argv) {
  answer_standard_options(argc, argv, usage);
  ConnParams p = read_conn_params(argc, argv);
  url = p.url;
  user = p.user;
  pass = p.pass;
  database = p.database;
  gtk_init(&argc, &argv);
  build_shoplist_window();
  gtk_main();
  // The connections end with a goodbye to the server, not a cut.
  reset_shoplist_state();
  return 0;
}
