// productgrid-lite: the product list with its sold flag, loaded at start,
// edited with buttons.
#include "productgrid.h"
#include "app/options.h"

namespace {

const ProgramUsage usage = {
    GRIDORA_PROGRAM,
    "Edit the product list of table test (id, product, price, flag), loaded at\n"
    "start, with the buttons Add item, Remove item and Save; Save rebuilds table\n"
    "test from the grid.\n",
    true, true};

} // namespace

int main(int argc, char **argv) {
  answer_standard_options(argc, argv, usage);
  return run_button_program(argc, argv, productgrid_lite_program);
}
