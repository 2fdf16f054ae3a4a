// The main of every test binary.
#ifndef GRIDORA_TEST_RUNNER_H
#define GRIDORA_TEST_RUNNER_H

namespace gridora_test {

// Runs the tests the command line selects. Refuses a binary with a suite
// whose name does not say what its tests need (see tests/CMakeLists.txt)
// and a run that selects no test. With `gtk`, GTK+ is initialised on the
// display unless the run only lists the tests; when the display cannot be
// opened, only Pure tests may run.
int run_test_binary(int argc, char **argv, bool gtk);

} // namespace gridora_test

#endif
