// How every connection of a program is opened beyond its four parameters:
// transport security (TLS), timeouts and the session's lock-wait bounds,
// read from group [connection] of the configuration file. The functions
// here are pure: texts and checks, no server.
#ifndef GRIDORA_CONN_SETTINGS_H
#define GRIDORA_CONN_SETTINGS_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The client option ssl-mode of the MySQL and MariaDB clients.
enum class TlsMode {
  disabled,       // always plain
  preferred,      // TLS when the server offers it, plain only when it has none
  required,       // TLS; the certificate is not checked
  verify_ca,      // TLS with a certificate signed by a CA of ssl-ca
  verify_identity // verify_ca, and the certificate names the host of the URL
};

struct ConnSettings {
  TlsMode tls_mode = TlsMode::preferred;
  bool tls_mode_given = false; // ssl-mode was in the file
  std::string ssl_ca, ssl_capath, ssl_cert, ssl_key;
  std::string ssl_crl, ssl_crlpath; // revoked certificates: a PEM file, a directory
  std::string ssl_cipher;           // the ciphers allowed (OpenSSL's list)
  std::string tls_version;          // "TLSv1.2", "TLSv1.3" or both, by a comma
  // Whether, where ssl-mode asks for TLS, a server may have the password
  // as it is over TLS (mysql_clear_password, dialog: PAM, LDAP accounts).
  bool cleartext_allowed = false;
  int connect_timeout = 10; // seconds, for each server of a URL list
  int read_timeout = 60;
  int write_timeout = 60;
  int lock_wait_timeout = 30;        // the session's lock_wait_timeout
  int innodb_lock_wait_timeout = 30; // and innodb_lock_wait_timeout
  // Whether the file sets anything of TLS (the window then tells whether
  // the session is encrypted).
  bool tls_configured() const;
  // Whether ssl-ca or ssl-capath names the CAs to verify with.
  bool has_ca() const;
};

// Whether `text` is a tls-version the programs take: TLSv1.2, TLSv1.3 or
// both, separated by a comma.
bool tls_version_valid(const std::string &text);

// The keys of [connection] read here, in the order --help lists them.
extern const char *const conn_setting_keys[];
extern const int n_conn_setting_keys;

// A mode as the configuration file writes it ("verify-ca").
const char *tls_mode_name(TlsMode mode);
// The mode written `text`, in any case; nullopt when it names none.
std::optional<TlsMode> parse_tls_mode(const std::string &text);

// Where a key's value comes from: the value of `key` in [connection], or
// nullopt when the file does not give it.
using ConfigLookup = std::function<std::optional<std::string>(const std::string &key)>;

// The settings the lookup gives, over the defaults: ssl-mode defaults to
// verify-identity when ssl-ca or ssl-capath is given, else to preferred. A value that
// cannot be used is told in `problems` (one sentence each, naming the key
// and never echoing a value other than a mode or a number), and its key
// keeps the default. A read timeout not longer than the lock-wait bounds is
// a problem too: the bounds are then lowered below it, so that a lock wait
// still ends as a lock wait.
ConnSettings read_conn_settings(const ConfigLookup &lookup, std::vector<std::string> &problems);

// Whether `url` names a Unix socket ("unix://..."): no TLS there, and the
// connection counts as secure as it is.
bool url_is_socket(const std::string &url);

// The one statement that prepares a new session: utf8mb4; a sql_mode
// without NO_BACKSLASH_ESCAPES (the programs' string literals escape
// backslashes) and with STRICT_ALL_TABLES (a value the table cannot hold is
// refused, never cut); the lock-wait bounds; and on a Galera node
// wsrep_sync_wait=1, so that a read waits until the node has applied every
// write the cluster committed before the read began.
std::string session_setup_statement(const ConnSettings &s, bool galera);

// The query that tells what a new connection reached, one row: connection
// id, whether the server is a Galera node (0 or 1), wsrep_ready ("ON", "OFF"), the cluster's state
// uuid, the session's TLS cipher ("" when plain), the server's start time
// (Unix time, to within a second).
std::string session_identity_query();

// Whether the connection `id` still has a thread on the server (1 or 0).
std::string old_connection_query(long long id);

// The whole opening of a connection that takes several statements in one
// text, one round trip: session_identity_query(), then the set-up of
// session_setup_statement() in one SET, whose read wait of a Galera cluster
// the server decides itself: wsrep_sync_wait = 1 on a node of a cluster
// that is ready, else as it was.
std::string session_opening_text(const ConnSettings &s);
// The number of statements in it.
extern const int session_opening_statements;

#endif
