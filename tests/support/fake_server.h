// A fake MySQL server on loopback, as an attacker in the path would play
// one: its greeting offers no TLS (and, if asked, not even the plugin
// authentication), it may ask the client to switch to another
// authentication method (mysql_clear_password, dialog), and then it
// answers OK to everything, with a cipher name where a client asks for
// SSL_CIPHER. It records every byte a client sends, so that a test can
// tell whether a user name or a password ever arrived.
//
// One thread of its own serves the connections, one after the other; every
// method may be called from any other thread.
#ifndef GRIDORA_TEST_FAKE_SERVER_H
#define GRIDORA_TEST_FAKE_SERVER_H

#include <mutex>
#include <string>
#include <thread>

namespace gridora_test {

struct FakeServerSetup {
  // The authentication method to ask for after the login packet ("" for
  // none: the login is answered OK at once).
  std::string switch_to;
  // Whether the greeting offers the plugin authentication.
  bool plugin_auth = true;
  // The method the greeting names.
  std::string greeting_plugin = "mysql_native_password";
  // With a certificate and its key (PEM files), the greeting offers TLS and
  // a client that asks for it gets it, with that certificate: an attacker
  // with a certificate of its own. What arrives over TLS is recorded as
  // the fake server reads it, decrypted.
  std::string tls_cert = "", tls_key = "";
};

class FakeServer {
public:
  explicit FakeServer(const FakeServerSetup &setup = FakeServerSetup());
  ~FakeServer();
  FakeServer(const FakeServer &) = delete;
  FakeServer &operator=(const FakeServer &) = delete;
  int port() const { return port_; }
  std::string url() const;
  // Everything the clients sent so far, all connections together.
  std::string received() const;
  // How many connections it took so far, and how many of them sent a
  // login packet.
  int connections() const;
  int logins() const;

private:
  void run();
  void serve(int fd);
  FakeServerSetup setup_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::string received_;
  int connections_ = 0;
  int logins_ = 0;
  std::thread thread_;
};

} // namespace gridora_test

#endif
