// pricegrid: numbered products and their prices, loaded at start, edited
// with buttons.
#include "productgrid.h"
#include "options.h"

int main(int argc, char **argv) {
  answer_standard_options(argc, argv, GRIDORA_PROGRAM);
  return run_button_program(argc, argv, pricegrid_program);
}
