// The configuration file: where it is, which files are read, how a line
// is read, and the keys the connection takes from it.
#include "db/config.h"
#include "db/conn_settings.h"
#include "db/connection.h"
#include "db/examples.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

using namespace gridora_test;

namespace {

// A private configuration directory for one test.
class ConfigDir {
public:
  // The old value is read before it is replaced, since the destructor needs it. The reload comes
  // after the setenv, so that whatever GLib caches about directories is rebuilt from the new
  // environment.
  ConfigDir() {
    dir_ = make_temp_dir("gridora-config");
    old_ = env_or("XDG_CONFIG_HOME", "");
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    g_reload_user_special_dirs_cache();
  }
  // Works from the inside out, because a directory can be removed only when it is empty. g_remove
  // takes plain files, FIFOs, sockets and empty directories alike, and of a symbolic link it
  // removes the link and not its target, so one call fits whatever a case put in place of the
  // file. Results are ignored: often there is no ".real" file, or no file at all.
  ~ConfigDir() {
    g_remove(file().c_str());
    g_remove((file() + ".real").c_str());
    g_rmdir((dir_ + "/gridora").c_str());
    g_rmdir(dir_.c_str());
    setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    g_reload_user_special_dirs_cache();
  }
  // The path GLib returns is allocated, so it is copied into the result before it is freed.
  std::string file() const {
    gchar *path = g_build_filename(dir_.c_str(), "gridora", "gridora.conf", NULL);
    std::string result = path;
    g_free(path);
    return result;
  }
  // Does nothing when the directory is there already, so a test may call write() several times.
  // Cases that put something other than a plain file in place call this themselves.
  void make_dir() { g_mkdir_with_parents((dir_ + "/gridora").c_str(), 0700); }
  // Replaces the whole file. The temporary stream is destroyed at the end of its statement, so the
  // text is flushed and closed before the mode is set. Setting the mode by chmod rather than at
  // creation makes it exact whatever the umask is, which the cases on 0600 and 0644 depend on.
  void write(const std::string &text, int mode) {
    make_dir();
    std::ofstream(file()) << text;
    g_chmod(file().c_str(), mode);
  }

private:
  // The temporary root that XDG_CONFIG_HOME points at, and the variable's value from before, which
  // the destructor puts back.
  std::string dir_, old_;
};

// The value a case expects of a key: none when unset.
using Want = std::optional<std::string>;

// Reads the configuration for `program` as the programs do, with what it
// printed on standard error.
struct Read {
  // Empty both when the file sets no password and when the file is refused; `refused` tells the
  // two apart.
  std::string password;
  Want database;
  bool refused;
  std::string err;
};
// The program's name is set first because it decides which group is read besides [connection], and
// the capture starts before the first lookup because reading the file is what prints the message.
// Three lookups share one capture, so a message repeated at each of them would show as extra
// lines. The name is cleared at the end so that it does not reach the next case.
Read read_as(const std::string &program) {
  set_config_program(program);
  testing::internal::CaptureStderr();
  Read r;
  r.password = configured_password();
  r.database = config_value("database");
  r.refused = configuration().refused;
  r.err = testing::internal::GetCapturedStderr();
  set_config_program("");
  return r;
}

} // namespace

// Every rule of the file, one case each: what is in place of the file, the
// program that reads it, what it gets and what it says.
TEST(PureConfigFile, Cases) {
  // Put into most of the files below, refused ones included, so that one check in the loop can
  // show that no message quotes the file.
  const std::string secret = "Pa55-w0rd-never-shown";
  // 20 MiB on one line: far over the 64 KiB limit, and long enough to be noticed if a message
  // repeated it.
  const std::string long_line(20 * 1024 * 1024, 'x');
  // One row of the table. A message that is not empty also means that the file must be refused, so
  // there is no separate field for it.
  struct Case {
    const char *what;
    // Run inside the loop on that case's own directory, not while the table is built. An ASSERT
    // that fails in one of these functions leaves only that function; the loop still goes on to
    // read the file.
    std::function<void(ConfigDir &)> make;
    const char *program;
    std::string password;
    // std::nullopt means that the key is not set at all, which differs from a key set to an empty
    // text.
    Want database;
    std::string message; // a piece of the one line on standard error; "" for none
  } cases[] = {
      {"no file", [](ConfigDir &) {}, "querygrid", "", std::nullopt, ""},
      {"a plain value, blanks after = dropped, at the end kept",
       [&](ConfigDir &c) { c.write("[connection]\npassword =  s3cr=t  \n", 0600); }, "querygrid",
       "s3cr=t  ", std::nullopt, ""},
      {"a quoted value keeps its blanks; \\\" and \\\\ are its escapes",
       [&](ConfigDir &c) {
         c.write("# mine\n[connection]\r\npassword = \" a \\\"b\\\" \\\\ \"  \r\n", 0600);
       },
       "querygrid", " a \"b\" \\ ", std::nullopt, ""},
      {"an empty quoted value",
       [&](ConfigDir &c) { c.write("[connection]\npassword=\"\"\n", 0600); }, "querygrid", "",
       std::nullopt, ""},
      {"the program's group wins over [connection]",
       [&](ConfigDir &c) {
         // The password stands in [connection] and in [pricegrid], the database in [connection]
         // and [querygrid]. Read as querygrid, the password comes from [connection], the database
         // is "mine" and not "shared", and the "p" of pricegrid plays no part.
         c.write("[connection]\npassword=" + secret +
                     "\ndatabase=shared\n[querygrid]\ndatabase=mine\n[pricegrid]\npassword=p\n",
                 0600);
       },
       "querygrid", secret, Want("mine"), ""},
      {"another program's group is not read",
       [&](ConfigDir &c) {
         // Read as productgrid, the file gives the shared password but no database, since that key
         // stands only in the group of querygrid.
         c.write("[connection]\npassword=" + secret + "\n[querygrid]\ndatabase=mine\n", 0600);
       },
       "productgrid", secret, std::nullopt, ""},
      {"a FIFO is refused at once",
       [&](ConfigDir &c) {
         c.make_dir();
         // Nobody writes to this FIFO, so a plain blocking open for reading would wait for ever
         // and hang the test instead of failing it.
         ASSERT_EQ(mkfifo(c.file().c_str(), 0600), 0);
       },
       "querygrid", "", std::nullopt, "it is a FIFO, not a regular file"},
      {"a socket is refused",
       [&](ConfigDir &c) {
         c.make_dir();
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr = {};
         addr.sun_family = AF_UNIX;
         // Strictly less, so that at least one zero byte is left after the path in sun_path.
         ASSERT_LT(c.file().size(), sizeof addr.sun_path);
         // std::string::copy writes no terminating NUL; the zeroed structure supplies it.
         c.file().copy(addr.sun_path, c.file().size());
         // Binding is what creates the socket's entry in the file system. The entry outlives the
         // descriptor, so it is still there to be found after the close below.
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
         close(fd);
       },
       "querygrid", "", std::nullopt, "it is a socket, not a regular file"},
      {"a device is refused",
       [&](ConfigDir &c) {
         c.make_dir();
         // The link leads to a device that gives bytes without end, so reading up to the end of
         // the file would not finish. The message speaks of a device and not of a link: what
         // counts is the thing the link leads to.
         ASSERT_EQ(symlink("/dev/zero", c.file().c_str()), 0);
       },
       "querygrid", "", std::nullopt, "it is a device, not a regular file"},
      {"a directory is refused",
       [&](ConfigDir &c) {
         c.make_dir();
         ASSERT_EQ(g_mkdir(c.file().c_str(), 0700), 0);
       },
       "querygrid", "", std::nullopt, "it is a directory, not a regular file"},
      {"a dangling symbolic link has its own message",
       [&](ConfigDir &c) {
         c.make_dir();
         // The ".gone" name is not created, so the link exists but its target does not. This must
         // not pass for "no file", which is silent.
         ASSERT_EQ(symlink((c.file() + ".gone").c_str(), c.file().c_str()), 0);
       },
       "querygrid", "", std::nullopt, "it is a symbolic link to a file that does not exist"},
      {"a symbolic link to a private file is read",
       [&](ConfigDir &c) {
         c.write("[connection]\npassword=" + secret + "\n", 0600);
         // The file is moved aside under the ".real" name, which the destructor of ConfigDir also
         // removes, and the link takes its place. The rename keeps the mode 0600, so the target is
         // still private.
         ASSERT_EQ(g_rename(c.file().c_str(), (c.file() + ".real").c_str()), 0);
         ASSERT_EQ(symlink((c.file() + ".real").c_str(), c.file().c_str()), 0);
       },
       "querygrid", secret, std::nullopt, ""},
      {"a file others can read is refused",
       [&](ConfigDir &c) { c.write("[connection]\npassword=" + secret + "\n", 0644); }, "querygrid",
       "", std::nullopt, "other users can read it"},
      {"a file larger than 64 KiB is refused",
       [&](ConfigDir &c) {
         // The dashes alone make up 64 KiB, so the lines around them put the file over the limit.
         // The password comes first and is well formed, yet it must not be used.
         c.write("[connection]\npassword=" + secret + "\n# " + std::string(64 * 1024, '-') + "\n",
                 0600);
       },
       "querygrid", "", std::nullopt, "it is larger than 64 KiB"},
      {"a 20 MB line is not echoed",
       [&](ConfigDir &c) { c.write("[connection]\n" + long_line + secret + "\n", 0600); },
       "querygrid", "", std::nullopt, "it is larger than 64 KiB"},
      {"a line that is no key, group or comment is named by its number only",
       [&](ConfigDir &c) { c.write("[connection]\n\n" + secret + "\n", 0600); }, "querygrid", "",
       std::nullopt, "line 3 is not a [group], a key=value line or a comment"},
      {"a key given twice",
       [&](ConfigDir &c) {
         c.write("[connection]\npassword=" + secret + "\n[querygrid]\n[connection]\npassword=x\n",
                 0600);
       },
       "querygrid", "", std::nullopt,
       "line 5 gives key password of group [connection] a second time (line 2 gave it first)"},
      {"a quote that is not closed",
       [&](ConfigDir &c) { c.write("[connection]\npassword=\"" + secret + "\n", 0600); },
       "querygrid", "", std::nullopt, "line 2: a quoted value has no closing quote"},
      {"another escape in quotes",
       [&](ConfigDir &c) { c.write("[connection]\npassword=\"" + secret + "\\n\"\n", 0600); },
       "querygrid", "", std::nullopt,
       "line 2: in a quoted value a backslash may stand only before \" or \\"},
      {"more after the closing quote",
       [&](ConfigDir &c) { c.write("[connection]\npassword=\"" + secret + "\" x\n", 0600); },
       "querygrid", "", std::nullopt,
       "line 2: only blanks may follow the closing quote of a value"},
      {"a key before the first group",
       [&](ConfigDir &c) { c.write("password=" + secret + "\n", 0600); }, "querygrid", "",
       std::nullopt, "line 1 holds a key before the first group (such as [connection])"},
      {"an unknown key is named, never its value",
       [&](ConfigDir &c) {
         // The key is written with "_" and reported with "-", so the spelling is made uniform
         // before the key is looked up. The value is the secret, which the loop looks for in the
         // message.
         c.write("[connection]\npassword=" + secret + "\nssl_mdoe=" + secret + "\n", 0600);
       },
       "querygrid", "", std::nullopt, "line 3 gives an unknown key ssl-mdoe in group [connection]"},
      {"an unknown group",
       [&](ConfigDir &c) { c.write("[connection]\npassword=" + secret + "\n[client]\n", 0600); },
       "querygrid", "", std::nullopt,
       "line 3 names an unknown group [client]; the groups are [connection] and one per program"},
      {"an empty TLS value",
       [&](ConfigDir &c) { c.write("[connection]\npassword=" + secret + "\nssl_ca=\n", 0600); },
       "querygrid", "", std::nullopt,
       "line 3 gives key ssl-ca an empty value: leave the key out to have its default"},
      {"a key written both ways is given twice",
       [&](ConfigDir &c) { c.write("[connection]\nssl-mode=required\nssl_mode=disabled\n", 0600); },
       "querygrid", "", std::nullopt,
       "line 3 gives key ssl-mode of group [connection] a second time (line 2 gave it first)"},
      {"a broken group line",
       [&](ConfigDir &c) { c.write("[connection\npassword=" + secret + "\n", 0600); }, "querygrid",
       "", std::nullopt, "line 1 is not a group line such as [connection]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, removed at the end of the round, so nothing is left over from
    // the case before.
    ConfigDir dir;
    c.make(dir);
    Read r = read_as(c.program);
    // For a refused file the rows expect an empty password and no database: good lines in a file
    // with one fault are not used either.
    EXPECT_EQ(r.password, c.password);
    EXPECT_EQ(r.database, c.database);
    EXPECT_EQ(r.refused, !c.message.empty());
    if (c.message.empty()) {
      // An accepted or absent file must be read in silence.
      EXPECT_EQ(r.err, "");
    } else {
      // One line: the program's name, the file and why.
      EXPECT_EQ(r.err.rfind("gridora: ignoring " + dir.file() + ": ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      // The text ends with its only newline, although the file was consulted three times.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(r.err.find(secret), std::string::npos) << "the file's text printed";
    // A bound on the whole message, which holds for the file with the 20 MiB line as well.
    EXPECT_LT(r.err.size(), 400u);
  }
}

// The file is read again once it has changed, and only then.
TEST(PureConfigFile, ReadAgainWhenChanged) {
  ConfigDir dir;
  dir.write("[connection]\npassword=one\n", 0600);
  EXPECT_EQ(configured_password(), "one");
  // The new text is longer than the first, so the two versions differ in size even if both were
  // written within one tick of the file system's clock.
  dir.write("[connection]\npassword=two, longer\n", 0600);
  EXPECT_EQ(configured_password(), "two, longer");
  // A refused file says so once, not at every key.
  dir.write("[connection]\npassword=three\n", 0644);
  // Started before the first lookup after the change, as that is the one expected to print.
  testing::internal::CaptureStderr();
  // Once the file is refused, the password read from the earlier version is not kept in use.
  EXPECT_EQ(configured_password(), "");
  EXPECT_EQ(configured_password(), "");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The database key stands in for the schema argument when it is left out.
TEST(PureConfigFile, DatabaseKeyForTheSchema) {
  // A file's text and the schema expected from it; an empty text stands for no file, and then the
  // built-in example schema is used. In the last row the program's own group sets an empty value,
  // which counts as set and wins over "shop".
  const std::pair<std::string, std::string> files[] = {
      {"", EXAMPLE_DB},
      {"[connection]\ndatabase=shop\n", "shop"},
      {"[connection]\ndatabase=shop\n[shoplist-seed]\ndatabase=\"\"\n", ""},
  };
  for (auto &f : files) {
    SCOPED_TRACE(f.first);
    ConfigDir dir;
    if (!f.first.empty())
      dir.write(f.first, 0600);
    // Set after the file is in place and before any lookup, so that the [shoplist-seed] group of
    // the last row applies.
    set_config_program("shoplist-seed");
    // Writable strings, made anew for each file, because read_conn_params overwrites the password
    // argument in place.
    std::string args[] = {"prog", "tcp://h:1", "bob", "pw", "given"};
    char *argv[] = {&args[0][0], &args[1][0], &args[2][0], &args[3][0], &args[4][0], nullptr};
    // The schema is argv[4], so each count from 1 to 4 leaves it out, even though the array holds
    // it. From the call with 4 on, argv[3] no longer holds "pw", which does not matter as only the
    // schema is compared here.
    for (int argc = 1; argc <= 4; argc++)
      EXPECT_EQ(read_conn_params(argc, argv).database, f.second) << argc;
    EXPECT_EQ(read_conn_params(5, argv).database, "given");
    // The fallback is used only when the key is missing. The empty value of the last row is
    // returned as it is and not replaced by "fallback".
    EXPECT_EQ(configured_database("fallback"), f.first.empty() ? "fallback" : f.second);
    set_config_program("");
  }
}

// Arguments left out take their defaults, while an argument given as an empty text stays empty:
// four arguments with "" last give an empty schema, not the example one. Whatever follows the
// schema is ignored.
TEST(PureConnParams, ByPosition) {
  ConfigDir cfg; // no file: empty default password
  struct {
    std::vector<std::string> args;
    ConnParams want;
  } cases[] = {
      {{}, {EXAMPLE_HOST, EXAMPLE_USER, "", EXAMPLE_DB}},
      {{"tcp://h:1", "bob"}, {"tcp://h:1", "bob", "", EXAMPLE_DB}},
      {{"u", "v", "pw", ""}, {"u", "v", "pw", ""}},
      {{"u", "v", "a-long-password-of-27-bytes"},
       {"u", "v", "a-long-password-of-27-bytes", EXAMPLE_DB}},
      {{"", "", "", "s", "extra"}, {"", "", "", "s"}},
  };
  for (auto &c : cases) {
    // Filled completely before pointers into it are taken, since a vector that grows moves its
    // strings.
    std::vector<std::string> store = {"prog"};
    store.insert(store.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    for (auto &s : store)
      argv.push_back(&s[0]);
    // The closing null pointer follows the convention of main and is not counted: the argc passed
    // below is the size of `store`.
    argv.push_back(nullptr);
    ConnParams p = read_conn_params(static_cast<int>(store.size()), argv.data());
    EXPECT_EQ(p.url, c.want.url);
    EXPECT_EQ(p.user, c.want.user);
    // The password returned must be whole although the argument it came from is wiped by the same
    // call.
    EXPECT_EQ(p.pass, c.want.pass);
    EXPECT_EQ(p.database, c.want.database);
    // More than three entries means the program's name, URL, user and a password were given.
    if (store.size() > 3) {
      // One "*" and NULs: neither the password nor its length in the list.
      const std::string want = store[3].empty() ? "" : "*";
      EXPECT_EQ(std::string(argv[3]), want) << "password overwritten";
      // Compares the full old length, past the first NUL. "pw" must become "*" and one NUL, and
      // the 27-byte password "*" and 26 NULs. The size kept by store[3] is still the old one,
      // because the bytes were changed through the pointer.
      EXPECT_EQ(std::string(argv[3], store[3].size()),
                want + std::string(store[3].size() - want.size(), '\0'));
    }
  }
}

// Each block has its own ConfigDir, so each starts without a file and leaves none to the next.
TEST(PureConfiguredPassword, FileRules) {
  {
    ConfigDir cfg;
    EXPECT_EQ(configured_password(), "");
  }
  {
    ConfigDir cfg;
    cfg.write("[connection]\npassword=s3cr=t\n", 0600);
    EXPECT_EQ(configured_password(), "s3cr=t");
    // Only the program's name is given, so the password has to come from the file.
    int argc = 1;
    char prog[] = "prog";
    char *argv[] = {prog, nullptr};
    EXPECT_EQ(read_conn_params(argc, argv).pass, "s3cr=t");
  }
  {
    ConfigDir cfg;
    cfg.write("[connection]\npassword=visible\n", 0644);
    testing::internal::CaptureStderr();
    EXPECT_EQ(configured_password(), "");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("other users can read it"), std::string::npos) << err;
    EXPECT_EQ(err.find("visible"), std::string::npos) << "password must not be printed";
  }
  {
    ConfigDir cfg;
    cfg.write("[other]\nx=1\n", 0600);
    EXPECT_EQ(configured_password(), "");
  }
}

// Other clients' option files write "_" for "-": every key is taken so, and
// the TLS settings follow (a verify-identity written ssl_mode is not lost).
TEST(PureConfigFile, UnderscoresInKeys) {
  ConfigDir dir;
  dir.write("[connection]\nssl_mode=verify-identity\nssl_ca=/etc/ca.pem\nread_timeout=50\n"
            "[querygrid]\nlock_wait_timeout=7\n",
            0600);
  // Needed for lock_wait_timeout, which stands in the group of querygrid; the other keys come from
  // [connection].
  set_config_program("querygrid");
  std::vector<std::string> problems;
  ConnSettings s = read_conn_settings(config_value, problems);
  set_config_program("");
  // The read timeout of 50 s is longer than both the lock wait of 7 s and the InnoDB lock wait,
  // which is left at its default of 30 s, so no complaint about their order arises.
  EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
  EXPECT_EQ(s.tls_mode, TlsMode::verify_identity);
  // Tells a mode written in the file from one that was derived or taken by default.
  EXPECT_TRUE(s.tls_mode_given);
  EXPECT_EQ(s.ssl_ca, "/etc/ca.pem");
  EXPECT_EQ(s.read_timeout, 50);
  EXPECT_EQ(s.lock_wait_timeout, 7);
}

// enable-cleartext-plugin, as the MySQL clients spell it, is on or off; any
// other word is a fault and leaves it off.
TEST(PureConfigFile, TheClearTextMethodsAreOffUnlessTurnedOn) {
  // The line is added to an otherwise good [connection] group. No line at all is no fault, but the
  // key with nothing after "=" is one. "TRUE" shows that capitals are accepted.
  struct Case {
    const char *line;
    bool allowed;
    bool problem;
  } cases[] = {{"", false, false},
               {"enable-cleartext-plugin=on\n", true, false},
               {"enable_cleartext_plugin=1\n", true, false},
               {"enable-cleartext-plugin=TRUE\n", true, false},
               {"enable-cleartext-plugin=off\n", false, false},
               {"enable-cleartext-plugin=0\n", false, false},
               {"enable-cleartext-plugin=maybe\n", false, true},
               {"enable-cleartext-plugin=\n", false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    ConfigDir dir;
    dir.write(std::string("[connection]\nssl-mode=required\n") + c.line, 0600);
    std::vector<std::string> problems;
    ConnSettings s = read_conn_settings(config_value, problems);
    EXPECT_EQ(s.cleartext_allowed, c.allowed);
    // The whole list is compared, so a second complaint or one about another key fails the case
    // too.
    EXPECT_EQ(problems, c.problem ? std::vector<std::string>{"enable-cleartext-plugin must be on "
                                                             "or off"}
                                  : std::vector<std::string>{});
  }
}

// The groups a file may hold are [connection] and one per program.
TEST(PureConfigFile, AGroupForEveryProgram) {
  int n = 0;
  const char *const *groups = config_group_names(n);
  std::vector<std::string> names(groups, groups + n);
  // Stops the test here if the list is empty, as names[0] would then be out of bounds.
  ASSERT_FALSE(names.empty());
  // Checked before the sorting below, which loses the order.
  EXPECT_EQ(names[0], "connection");
  gchar **programs = g_strsplit(GRIDORA_PROGRAM_NAMES, ",", -1);
  std::vector<std::string> want = {"connection"};
  for (gchar **p = programs; *p; p++)
    want.push_back(*p);
  g_strfreev(programs);
  // Past the first name the order is free, so both lists are sorted. A missing, extra or repeated
  // name still makes them differ.
  std::sort(names.begin(), names.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
}
