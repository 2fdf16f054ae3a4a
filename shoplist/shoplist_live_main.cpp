// shoplist-live: edits table test as it is, writing every change through.
#include "shoplist.h"

#include "startup.h"
#include "options.h"

int main(int argc, char **argv) {
  answer_standard_options(argc, argv, GRIDORA_PROGRAM);
  if (!connect_from_command_line(argc, argv, session))
    return 1;
  gtk_init(&argc, &argv);
  caption_tells_outcome = true;
  build_shoplist_window();
  gtk_main();
  return 0;
}
