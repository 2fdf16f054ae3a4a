// The configuration file gridora.conf: where it is, how it is read, and
// the value of one key for the running program.
//
// The file holds groups of keys, one "key=value" a line:
//   [connection]         keys for every program
//   password=...
//   [querygrid]          keys for that program alone; they win over
//   database=shop        those of [connection]
// Lines that begin with "#" are comments. "_" in a key is read as "-". Only
// the known groups and keys are taken: any other is a fault that refuses the
// file, named by its key or group (never a value). Blanks after the "=" are dropped;
// a value wrapped in double quotes is taken between them (\" is a quote and
// \\ a backslash there, no other escape), so that it can keep blanks at
// either end. Only a
// regular file of at most CONFIG_MAX_BYTES that others cannot read is
// used; a file that breaks a rule is refused as a whole, with one line on
// standard error that never quotes the file (it may hold the password).
//
// State kept here (config.cpp): the program whose group is looked at first
// (set_config_program).
#ifndef GRIDORA_CONFIG_H
#define GRIDORA_CONFIG_H

#include <cstddef>
#include <map>
#include <optional>
#include <string>

// The largest file that is read.
constexpr std::size_t CONFIG_MAX_BYTES = 64 * 1024;

// What one file holds: the values by group, then key.
struct ConfigFile {
  std::map<std::string, std::map<std::string, std::string>> groups;
  // Set when a file was there but was not used (the message is printed).
  bool refused = false;
};

// $XDG_CONFIG_HOME/gridora/gridora.conf (by default under ~/.config).
std::string config_file_path();

// Test hook: the groups a file may hold, [connection] first and then one
// per program.
const char *const *config_group_names(int &count);

// Parses the text of a file into `out`: "_" in a key stands for "-"
// (ssl_ca is ssl-ca, as other clients' option files write it); an unknown
// group or key, and an empty value of a TLS key (ssl-..., tls-...), is a
// fault. On a fault returns false and puts
// into `why` what is wrong and on which line, never the line itself.
bool parse_config_text(const std::string &text, ConfigFile &out, std::string &why);

// Reads the file at `path`. No file: empty and not refused. A file that is
// refused is empty, `refused` set, and one line on standard error says why.
ConfigFile read_config_file(const std::string &path);

// The program whose group is looked at before [connection]. The standard
// options set it (answer_standard_options) before anything reads a key.
void set_config_program(const std::string &name);
const std::string &config_program();

// The configuration of this process: config_file_path() as read at the
// first call, and read again only when the file has changed since.
const ConfigFile &configuration();

// `key` of group `program` of `file`, else of [connection]; none when both
// lack it.
std::optional<std::string> config_lookup(const ConfigFile &file, const std::string &program,
                                         const std::string &key);
// `key` for this program: config_lookup on configuration().
std::optional<std::string> config_value(const std::string &key);

// The configured default password: key "password", empty when unset.
std::string configured_password();
// The configured schema: key "database", `fallback` when unset.
std::string configured_database(const std::string &fallback);

#endif
