// The two options every program answers before anything else, --help (or
// -h) and --version, and the rule for any other first argument beginning
// with "-".
#ifndef GRIDORA_OPTIONS_H
#define GRIDORA_OPTIONS_H

#include <ostream>
#include <string>

// What --help tells of one program. Each program defines its own beside its
// main and hands it to answer_standard_options.
struct ProgramUsage {
  const char *name;
  const char *summary;   // what the program does: whole lines, each ending in "\n"
  bool takes_parameters; // reads the four connection parameters by position
  bool connects_in_main; // a connection failure at start ends it with status 1
};

// The texts of --help and --version.
std::string help_text(const ProgramUsage &u);
std::string version_text(const char *name);

// Looks at the first argument alone, for the program `u` names. "--help" (or "-h") and
// "--version" write their text to `out` and give 0; any other first argument beginning with "-" is
// refused on `err` with a hint and gives 2. Otherwise gives -1: the program goes on and reads its
// arguments as always.
int option_status(int argc, char **argv, const ProgramUsage &u, std::ostream &out,
                  std::ostream &err);

// option_status on standard output and standard error; ends the process
// with the status when an option was answered or refused. It also names
// the program whose group of the configuration file is read
// (set_config_program).
void answer_standard_options(int argc, char **argv, const ProgramUsage &u);

#endif
