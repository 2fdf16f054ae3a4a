// productgrid-lite: the product list with its sold flag, loaded at start,
// edited with buttons.
#include "productgrid.h"
#include "options.h"

int main(int argc, char **argv) {
  answer_standard_options(argc, argv, GRIDORA_PROGRAM);
  return run_button_program(argc, argv, productgrid_lite_program);
}
