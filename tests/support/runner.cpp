#include "runner.h"

#include "db/connection.h"
#include "desktop.h"
#include "fixture.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace gridora_test {

namespace {

// The suite's own name: a parameterised suite is named Instance/Suite.
std::string own_name(const char *suite) {
  std::string s = suite;
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

bool starts_with(const std::string &s, const char *prefix) {
  return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool known_kind(const std::string &suite) {
  for (const char *kind : {"Pure", "Db", "Gui", "Serial", "Cluster"})
    if (starts_with(suite, kind))
      return true;
  return false;
}

// Without a display, stops the run before the first test that needs one.
class DisplayMissing : public testing::EmptyTestEventListener {
  void OnTestIterationStart(const testing::UnitTest &unit, int) override {
    for (int i = 0; i < unit.total_test_suite_count(); i++) {
      const testing::TestSuite *suite = unit.GetTestSuite(i);
      for (int j = 0; j < suite->total_test_count(); j++) {
        const testing::TestInfo *test = suite->GetTestInfo(j);
        if (test->should_run() && !starts_with(own_name(suite->name()), "Pure")) {
          const char *display = getenv("DISPLAY");
          fprintf(stderr, "%s.%s needs the X display, and GTK+ cannot open \"%s\"\n", suite->name(),
                  test->name(), display ? display : "");
          fflush(stderr);
          _exit(1);
        }
      }
    }
  }
};

// Warnings and criticals GLib logged while no test ran.
int warnings_outside_tests = 0;

// Every message of GLib's log that no handler of a test took comes here:
// a warning or critical (GTK+'s "assertion ... failed", say) is a failure
// of the test that runs, with its text; then it is printed as usual.
GLogWriterOutput log_writer(GLogLevelFlags level, const GLogField *fields, gsize n_fields,
                            gpointer) {
  if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) {
    const char *domain = nullptr;
    std::string message;
    for (gsize i = 0; i < n_fields; i++) {
      const char *v = static_cast<const char *>(fields[i].value);
      if (strcmp(fields[i].key, "GLIB_DOMAIN") == 0)
        domain = v;
      else if (strcmp(fields[i].key, "MESSAGE") == 0 && v)
        message = fields[i].length < 0 ? std::string(v) : std::string(v, fields[i].length);
    }
    if (!known_toolkit_warning(domain, message)) {
      const char *kind = (level & G_LOG_LEVEL_CRITICAL) ? "CRITICAL" : "WARNING";
      std::string what =
          std::string(domain ? domain : "") + (domain ? "-" : "") + kind + ": " + message;
#if defined(__SANITIZE_ADDRESS__)
      // Where it came from, in the test's output.
      fprintf(stderr, "GLib logged %s, at:\n", what.c_str());
      __sanitizer_print_stack_trace();
#endif
      if (testing::UnitTest::GetInstance()->current_test_info())
        ADD_FAILURE() << "GLib logged " << what;
      else {
        warnings_outside_tests++;
        fprintf(stderr, "GLib logged, while no test ran: %s\n", what.c_str());
      }
    }
  }
  return g_log_writer_default(level, fields, n_fields, nullptr);
}

} // namespace

int run_test_binary(int argc, char **argv, bool gtk) {
  setlocale(LC_ALL, "");
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest *unit = testing::UnitTest::GetInstance();
  for (int i = 0; i < unit->total_test_suite_count(); i++) {
    const char *name = unit->GetTestSuite(i)->name();
    if (!known_kind(own_name(name))) {
      printf("test suite %s: its name must begin with Pure, Db, Gui, Serial or Cluster, "
             "which say what its tests need\n",
             name);
      return 1;
    }
  }
  bool listing = GTEST_FLAG_GET(list_tests);
  g_log_set_writer_func(log_writer, nullptr, nullptr);
  if (gtk && !listing) {
    if (gtk_init_check(&argc, &argv))
      watch_dialogs(kDialogDeadline);
    else
      unit->listeners().Append(new DisplayMissing);
  }
  // The test server offers no TLS: the sessions tests open in this process
  // go plain without trying it, so that their windows have nothing to say
  // about it; the TLS tests set settings of their own.
  ConnSettings plain;
  plain.tls_mode = TlsMode::disabled;
  set_connection_settings(plain);
  int rc = RUN_ALL_TESTS();
  if (rc == 0 && !listing && unit->test_to_run_count() == 0) {
    printf("no test matches the filter \"%s\"\n", GTEST_FLAG_GET(filter).c_str());
    return 1;
  }
  if (rc == 0 && warnings_outside_tests > 0)
    return 1;
  return rc;
}

} // namespace gridora_test
