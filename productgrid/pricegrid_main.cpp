// pricegrid: numbered products and their prices, loaded at start, edited
// with buttons.
#include "productgrid.h"
#include "app/options.h"

namespace {

const ProgramUsage usage = {
    GRIDORA_PROGRAM,
    "Edit numbered products and their prices in table test (id, product, price),\n"
    "loaded at start, with the buttons Add item, Remove item and Save; Save\n"
    "rebuilds table test from the grid, without a sold flag.\n",
    true, true};

} // namespace

int main(int argc, char **argv) {
  answer_standard_options(argc, argv, usage);
  return run_button_program(argc, argv, pricegrid_program);
}
