// pricegrid: numbered products and their prices, loaded at start, edited
// with buttons.
#include "productgrid.h"

int main(int argc, char **argv) {
  return run_button_program(argc, argv, pricegrid_program);
}
