// shoplist-live: edits table test as it is, writing every change through.
#include "shoplist.h"

#include "app/startup.h"
#include "app/options.h"

namespace {

const ProgramUsage usage = {
    GRIDORA_PROGRAM,
    "Edit the shopping list of table test as it is: every added, removed or\n"
    "edited row is written to the table at once, and each statement is echoed.\n",
    true, true};

} // namespace

int main(int argc, char **argv) {
  answer_standard_options(argc, argv, usage);
  if (!connect_from_command_line(argc, argv, session))
    return 1;
  gtk_init(&argc, &argv);
  caption_tells_outcome = true;
  build_shoplist_window();
  gtk_main();
  // The connections end with a goodbye to the server, not a cut.
  reset_shoplist_state();
  return 0;
}
