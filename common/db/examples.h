// Connection defaults shared by every program.
#ifndef GRIDORA_EXAMPLES_H
#define GRIDORA_EXAMPLES_H

#define EXAMPLE_HOST "tcp://127.0.0.1:3306"
#define EXAMPLE_USER "root"
#define EXAMPLE_DB "test"
#define EXAMPLE_NUM_TEST_ROWS 4

// What the error reports print where a function name would stand.
#define GRIDORA_FUNCTION_NA "(function n/a)"

#endif
