// Test main for binaries that use GTK+: the toolkit is initialised on the
// display the test command started.
#include "runner.h"

int main(int argc, char **argv) {
  return gridora_test::run_test_binary(argc, argv, true);
}
