// The program's own watch over every login over TCP. Three client
// authentication plugins of the program are registered with the client
// library (once per process):
//   gridora_guard         chosen for every TCP login (the connector's
//                         defaultAuth): when the settings ask for TLS and
//                         the connection has not started it, it refuses
//                         before anything of the login is written (no user
//                         name, no scramble); otherwise it hands over to
//                         the server's method. It records whether the
//                         login went encrypted, and with which cipher.
//   mysql_clear_password  and dialog, the two methods that send the
//                         password as it is: refused over plain TCP (a
//                         Unix socket is served); over TLS refused too
//                         where the settings ask for TLS, unless they
//                         allow these methods (enable-cleartext-plugin).
// State: what the next login must meet and the record of the last one,
// each of the thread that connects (a login runs within one connect call);
// whether the plugins are registered.
#ifndef GRIDORA_AUTH_GUARD_H
#define GRIDORA_AUTH_GUARD_H

#include <string>

// The plugin name to give the connector as defaultAuth.
extern const char AUTH_GUARD_PLUGIN[];

// Registers the plugins; later calls do nothing. False (with the library's
// reason in `why`) when the library refused one.
bool install_auth_guard(std::string &why);

// What the guard saw of one login.
struct LoginRecord {
  bool seen = false;           // the guard ran (a TCP login with the plugin authentication)
  bool refused = false;        // refused: no TLS where the settings ask for it
  std::string cipher;          // the connection's TLS cipher as the library has it, "" when plain
  std::string plain_plugin;    // a method refused for sending the password as it is
  bool plain_over_tls = false; // it was refused over TLS (the settings do not allow it)
};

// Starts the record of the next login: whether it must go over TLS. Such
// a login is given to the connector with an empty user name and password:
// the guard puts `user` and `password` in place once it knows that TLS is
// on, and forgets them. With `need_tls`, the methods that send the
// password as it is are refused over TLS too unless `clear_allowed`.
void guard_next_login(bool need_tls, const std::string &user, const std::string &password,
                      bool clear_allowed = false);
// Forgets what the login did not take (after a failed connect).
void guard_login_done();
const LoginRecord &last_login();

// When the certificate of the server at `url` ("tcp://HOST:PORT") ends, as
// "2020-02-01 00:00:00 UTC", read on a connection of its own that goes as
// far as the TLS handshake and sends nothing of a login; "" when it cannot
// be read within `timeout` seconds. For the report of a refused
// certificate only: nothing is decided on it.
std::string server_certificate_end(const std::string &url, int timeout);

#endif
