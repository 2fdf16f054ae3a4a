/*
 * Builds the --help and --version texts and decides, from the first command-line argument alone,
 * whether a program answers and ends or carries on. Control enters through
 * answer_standard_options, which has option_status classify the argument; that in turn calls
 * help_text or version_text and writes the result to the streams it was given. Only the outermost
 * function ends the process, so the others can be called with any streams and leave the decision
 * to their caller. The texts vary with the ProgramUsage handed in, and the call has to come before
 * the arguments are read as connection parameters.
 */
#include "app/options.h"

#include "db/config.h"
#include "db/connection.h"
#include "db/examples.h"
#include "ui/about.h"

#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <cppconn/version_info.h>

#include <glib.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

// The two flags of `u` work independently: takes_parameters picks the usage line and the paragraph
// on parameters, connects_in_main picks what is said about a failed connection. The rest is common
// to all programs, so a change there shows in each one's help.
std::string help_text(const ProgramUsage &u) {
  std::ostringstream t;
  const std::string name = u.name;
  if (u.takes_parameters)
    t << "Usage: " << name << " [URL [USER [PASSWORD [SCHEMA]]]]\n";
  else
    t << "Usage: " << name << "\n";
  t << "  or:  " << name << " -h | --help | --version\n" << u.summary << "\n";
  if (u.takes_parameters) {
    t << "Connection parameters, taken by position:\n"
         "  URL       connection URL of the server (default " EXAMPLE_HOST ")\n"
         "  USER      user name (default " EXAMPLE_USER ")\n"
         "  PASSWORD  password (default: the configured password, below)\n"
         "  SCHEMA    schema (database) to use (default " EXAMPLE_DB ")\n"
         "A parameter left out takes its default; an empty one is used as it is.\n"
         "A password typed here stays in the shell's history: prefer the\n"
         "configuration file. Only the first argument can be an option.\n"
      << "For example: " << name << " tcp://db.example.com:3306 alice\n"
      << "connects to that server as alice with the configured password.\n"
      << "URL may list the nodes of one Galera cluster, separated by commas:\n"
         "tcp://10.0.0.1:3306,tcp://10.0.0.2:3306. The connection, and every\n"
         "reconnection after a lost one, tries them in order and takes the first\n"
         "that answers and is ready (wsrep_ready ON); a reconnection takes only a\n"
         "node of the cluster the program started on, and a server that is not a\n"
         "cluster node is not used. So the program goes on through another node\n"
         "when one stops.\n\n";
  } else {
    // The EXAMPLE_ names are joined to the text around them by the compiler, so they must remain
    // string literals; a variable in their place would not compile here.
    t << "It connects to " EXAMPLE_HOST " as " EXAMPLE_USER " with the configured password\n"
         "(below) and uses the schema " EXAMPLE_DB " or the configured one (below);\n"
         "it ignores its arguments.\n\n";
  }
  // The path is asked for at run time, so the help shows the file for this user's environment. The
  // program's name is printed as the name of its own group, so it has to match the name given to
  // set_config_program.
  t << "Configuration: the file\n"
    << "  " << config_file_path() << "\n"
    << "($XDG_CONFIG_HOME/gridora/gridora.conf, by default under ~/.config) holds\n"
       "keys for every program in the group [connection], and for one program in\n"
       "a group named after it (["
    << name
    << "]), whose keys win:\n"
       "  [connection]\n"
       "  password=...   the password when none is given as an argument\n"
       "  database=...   the schema when none is given as an argument, in place\n"
       "                 of " EXAMPLE_DB "\n"
       "A value in double quotes keeps blanks at its ends (write \\\" for a quote\n"
       "and \\\\ for a backslash there). The file must be a regular file readable\n"
       "by you alone (chmod 600), of at most 64 KiB, with each key once per group:\n"
       "a file that breaks a rule is refused as a whole with a message naming the\n"
       "line, and the password is then empty, as it is when there is no file; so\n"
       "is an unknown group or key (\"_\" in a key is read as \"-\") and an empty\n"
       "value of a TLS key.\n"
       "The same groups hold how every connection is made (values in any case):\n"
       "  ssl-mode=MODE   TLS: preferred (the default without ssl-ca) encrypts\n"
       "                  whenever the server offers TLS; required refuses a\n"
       "                  server without it; verify-ca also checks that ssl-ca\n"
       "                  signs the server's certificate; verify-identity (the\n"
       "                  default with ssl-ca) also that it names the server's\n"
       "                  host; disabled never encrypts. A Unix socket (unix://)\n"
       "                  needs no TLS.\n"
       "  ssl-ca=FILE     the CA certificates (PEM) that sign the server's\n"
       "  ssl-capath=DIR  a directory of such CA certificates (hashed names)\n"
       "  ssl-cert=FILE, ssl-key=FILE   a client certificate and its key, for an\n"
       "                  account that REQUIRE X509\n"
       "  ssl-crl=FILE, ssl-crlpath=DIR   revoked certificates (verify-ca and up)\n"
       "  ssl-cipher=LIST, tls-version=TLSv1.2,TLSv1.3   the ciphers and versions\n"
       "  connect-timeout=10, read-timeout=60, write-timeout=60   seconds; a\n"
       "                  server that gives no answer in time is a lost connection\n"
       "  lock-wait-timeout=30, innodb-lock-wait-timeout=30   seconds a statement\n"
       "                  waits for another client's lock (below read-timeout)\n"
       "A server on another host, verified by its CA:\n"
       "  [connection]\n"
       "  password=...\n"
       "  ssl-ca=/etc/mysql/ca.pem\n\n"
       "Output: the window holds the grid; progress lines, the SQL statements the\n"
       "program runs and its error reports go to standard output.\n\n"
       "Options:\n"
       "  -h, --help  show this help and exit\n"
       "  --version   show the version and exit\n"
       "Any other first argument beginning with \"-\" is refused.\n\n"
       "Exit status:\n"
       "  0  the main window was closed, or an option was answered\n";
  // Status 1 is listed only for a program that ends when its first connection fails: its list
  // reads 0, 1, 2. For the others it reads 0, 2, and the note on the empty list follows after the
  // last status.
  if (u.connects_in_main)
    t << "  1  the connection could not be opened at start\n";
  t << "  2  an unknown option\n";
  if (!u.connects_in_main)
    t << "A connection that cannot be opened is reported on standard output, and\n"
         "the window opens with an empty list.\n";
  return t.str();
}

std::string version_text(const char *name) {
  std::ostringstream t;
  t << name << " " << gridora_version << "\n";
  // The connector's own answer names the library actually loaded; the
  // version it was built against stands in if the driver cannot start.
  int major = MYCPPCONN_DM_MAJOR_VERSION, minor = MYCPPCONN_DM_MINOR_VERSION,
      patch = MYCPPCONN_DM_PATCH_VERSION;
  // Asking the driver for its version needs no server. If get_driver_instance throws, none of the
  // three numbers has been overwritten and the built-in ones are printed, so --version still gives
  // an answer. The driver object belongs to the connector and must not be deleted here.
  try {
    sql::Driver *driver = get_driver_instance();
    major = driver->getMajorVersion();
    minor = driver->getMinorVersion();
    patch = driver->getPatchVersion();
  } catch (sql::SQLException &) {
  }
  t << "MySQL Connector/C++ " << major << "." << minor << "." << patch << "\n";
  // These lower-case names are variables of the GTK library loaded at run time, unlike the
  // upper-case macros fixed at compile time. They can be read without gtk_init, so no display is
  // needed.
  t << "GTK+ " << gtk_major_version << "." << gtk_minor_version << "." << gtk_micro_version << "\n";
  return t.str();
}

int option_status(int argc, char **argv, const ProgramUsage &u, std::ostream &out,
                  std::ostream &err) {
  const char *program = u.name;
  // An empty first argument holds only its terminator, which is not a dash, so it gives -1 and
  // stays a positional parameter.
  if (argc < 2 || argv[1][0] != '-')
    return -1;

  // Only the first argument goes to the parser: the others are positional
  // parameters, and a password may well begin with "-". A URL never does,
  // so a first argument such as "-u" (a MySQL client's option) is refused
  // rather than taken for one.
  gboolean help = FALSE, version = FALSE;
  // The entries hold the addresses of `help` and `version`, which the parser sets to TRUE; both
  // variables must outlive the parse.
  const GOptionEntry entries[] = {
      {"help", 0, 0, G_OPTION_ARG_NONE, &help, "Show this help and exit", NULL},
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Show the version and exit", NULL},
      {NULL, 0, 0, G_OPTION_ARG_NONE, NULL, NULL, NULL},
  };
  GOptionContext *context = g_option_context_new(NULL);
  // GLib's built-in help would print its own text and exit the process from inside the parse,
  // bypassing help_text and `out`.
  g_option_context_set_help_enabled(context, FALSE);
  g_option_context_add_main_entries(context, entries, NULL);
  // "-h" is "--help"; any other argument with a single dash is refused
  // whole (the parser would read "-help" as the options h, e, l and p).
  char help_option[] = "--help";
  // Reading the second character is within bounds, since the first is known to be a dash. A lone
  // "-" has the terminator there, counts as single-dash and is refused.
  const bool single_dash = argv[1][1] != '-';
  const bool short_help = std::strcmp(argv[1], "-h") == 0;
  // The parser removes the options it recognises from the array it is given and lowers the count.
  // It works on this two-entry copy, so the caller's argv and argc stay as they were.
  char *first[] = {argv[0], short_help ? help_option : argv[1], NULL};
  char **args = first;
  int n = 2;
  GError *error = NULL;
  std::string refusal;
  if (single_dash && !short_help) {
    refusal = std::string("Unknown option ") + argv[1];
  } else if (!g_option_context_parse(context, &n, &args, &error)) {
    // The message belongs to `error`, so it is copied before the error is freed.
    refusal = error->message;
    g_error_free(error);
  } else if (!help && !version) {
    // Reached when the parse succeeds without setting either flag, as with a bare "--", which GLib
    // takes as the end of the options.
    refusal = std::string("Unknown option ") + argv[1];
  }
  g_option_context_free(context);

  // An empty `refusal` is the sign of success, so each path that refuses must leave some text in
  // it.
  if (!refusal.empty()) {
    err << program << ": " << refusal << "\n"
        << "Try \"" << program << " --help\" for more information." << std::endl;
    return 2;
  }
  if (help) {
    out << help_text(u);
  } else {
    out << version_text(program);
  }
  out.flush();
  return 0;
}

void answer_standard_options(int argc, char **argv, const ProgramUsage &u) {
  // Every key read from here on may come from the program's own group.
  set_config_program(u.name);
  // Both 0 (answered) and 2 (refused) end the process here; only -1 lets the caller go on.
  int status = option_status(argc, argv, u, std::cout, std::cerr);
  if (status >= 0)
    std::exit(status);
}
