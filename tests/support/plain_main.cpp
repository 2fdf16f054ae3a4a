// Test main for binaries that need no display.
#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  setlocale(LC_ALL, "");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
