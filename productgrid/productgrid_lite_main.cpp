// productgrid-lite: the product list with its sold flag, loaded at start,
// edited with buttons.
#include "productgrid.h"

int main(int argc, char **argv) {
  return run_button_program(argc, argv, productgrid_lite_program);
}
