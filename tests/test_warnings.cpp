// A warning or critical of GLib or GTK+ fails the test that caused it:
// logged in the test's own process, or printed by a program it runs.
#include "fixture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <glib.h>

namespace gridora_test {
namespace {

TEST(PureToolkitWarnings, TheLinesGLibPrintsAreFound) {
  // Four of these lines count. The ASan line lacks the "**" after its level, and the cell text has
  // the marker but no program and process number before it.
  std::string err = "starting\n"
                    "\n"
                    "(querygrid:123): Gtk-CRITICAL **: 15:57:34.428: IA__gtk_widget_event: "
                    "assertion 'WIDGET_REALIZED_FOR_EVENT (widget, event)' failed\n"
                    "(querygrid:123): GLib-GObject-WARNING **: 15:57:34.430: invalid unclassed "
                    "pointer in cast to 'GtkEntry'\n"
                    "** (querygrid:123): WARNING **: 15:57:35.000: no domain\n"
                    "(querygrid:123): Gtk-WARNING **: no time stamp\n"
                    "==123==WARNING: ASan is ignoring requested __asan_handle_no_return\n"
                    "#\t The save failed: WARNING **: is text of a cell\n";
  std::vector<std::string> found = toolkit_warnings(err);
  // Fatal on a mismatch, because the lines below index four entries.
  ASSERT_EQ(found.size(), 4u);
  // The first 37 characters run up to "15:", which shows that an entry starts at the beginning of
  // its line.
  EXPECT_EQ(found[0].substr(0, 37), "(querygrid:123): Gtk-CRITICAL **: 15:");
  EXPECT_NE(found[1].find("GLib-GObject-WARNING"), std::string::npos);
  EXPECT_NE(found[2].find("no domain"), std::string::npos);
  EXPECT_NE(found[3].find("no time stamp"), std::string::npos);
  EXPECT_TRUE(toolkit_warnings("(querygrid:123): Gtk-Message: 15:57:34.428: a message\n").empty());
}

TEST(PureToolkitWarnings, OneLoggedInTheTestFailsIt) {
  // EXPECT_NONFATAL_FAILURE passes only if the statement raises exactly one non-fatal failure
  // containing the given text. Domain and level are joined with a hyphen, as in Gtk-CRITICAL.
  EXPECT_NONFATAL_FAILURE(g_log("Gtk", G_LOG_LEVEL_CRITICAL, "gtk_widget_show: assertion failed"),
                          "GLib logged Gtk-CRITICAL: gtk_widget_show: assertion failed");
  EXPECT_NONFATAL_FAILURE(g_log("GLib-GObject", G_LOG_LEVEL_WARNING, "invalid cast"),
                          "GLib logged GLib-GObject-WARNING: invalid cast");
}

TEST(PureToolkitWarnings, OnePrintedByAProgramFailsTheTest) {
  // The program exits with 0, so the failure comes from its error output alone. The expected text
  // stops before the process number, which differs on each run.
  EXPECT_NONFATAL_FAILURE(
      {
        Program p("/bin/sh", {"-c", "echo fine; echo '(querygrid:7): Gtk-CRITICAL **: "
                                    "12:00:00.000: gtk_entry_set_text: assertion' >&2"});
        EXPECT_EQ(p.wait_exit(), 0);
      },
      "sh (pid ");
  // The warning is written before "up", so it is already out once wait_output returns. Nothing
  // waits for the exit here: the failure must be raised by the time p goes out of scope, with the
  // shell still sleeping.
  EXPECT_NONFATAL_FAILURE(
      {
        // Ended by the test, as most programs are.
        Program p("/bin/sh", {"-c", "echo '(x:7): GLib-WARNING **: lost' >&2; echo up; sleep 30"});
        EXPECT_TRUE(p.wait_output("up"));
      },
      "(x:7): GLib-WARNING **: lost");
  // Runs outside the macro, so a failure raised for ordinary error output would fail this test
  // itself.
  Program quiet("/bin/sh", {"-c", "echo 'a report of its own' >&2"});
  EXPECT_EQ(quiet.wait_exit(), 0);
  EXPECT_EQ(quiet.error_output(), "a report of its own\n");
}

} // namespace
} // namespace gridora_test
