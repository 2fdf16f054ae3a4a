// Test main for binaries that use GTK+: the toolkit is initialised on the
// display the test command started.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
