/*
 * Holds the address of the program being served, not a copy; reading it before it is set stops at
 * the assertion.
 */
#include "shell/shell.h"

namespace {

const ShellProgram *in_use = NULL;

} // namespace

void use_shell_program(const ShellProgram &program) {
  in_use = &program;
}

const ShellProgram &shell_in_use() {
  g_assert(in_use != NULL);
  return *in_use;
}
