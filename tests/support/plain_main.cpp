// Test main for binaries that need no display.
#include "runner.h"

int main(int argc, char **argv) {
  return gridora_test::run_test_binary(argc, argv, false);
}
