#include "runner.h"

#include "db/connection.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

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
  if (gtk && !listing && !gtk_init_check(&argc, &argv))
    unit->listeners().Append(new DisplayMissing);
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
  return rc;
}

} // namespace gridora_test
