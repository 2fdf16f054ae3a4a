#include "db/auth_guard.h"

#include <mysql.h>
#include <errmsg.h>
#include <mysql/plugin_auth.h>

#include <cstdarg>
#include <cstdio>
#include <netdb.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <mutex>

const char AUTH_GUARD_PLUGIN[] = "gridora_guard";

namespace {

// An authentication plugin as mysql/client_plugin.h lays it out (that
// header includes one Debian does not install, ma_compress.h).
const int authentication_plugin_type = 2;
const unsigned authentication_plugin_interface = 0x0100;
struct AuthPlugin {
  int type;
  unsigned int interface_version;
  const char *name;
  const char *author;
  const char *desc;
  unsigned int version[3];
  const char *license;
  void *mysql_api;
  int (*init)(char *, size_t, int, va_list);
  int (*deinit)(void);
  int (*options)(const char *option, const void *);
  int (*authenticate_user)(MYSQL_PLUGIN_VIO *vio, MYSQL *mysql);
};

// One login runs within one connect call, on the thread that makes it:
// what it must meet and what it did are that thread's, so that several
// threads may open connections at once.
thread_local bool need_tls = false;
thread_local bool clear_allowed = false;
thread_local LoginRecord record;
// The user name and password of a login that must go over TLS: the
// connector is given empty ones, and the guard puts these in place only
// once it knows the connection is encrypted, so that a login that runs
// without the guard (a greeting without the plugin authentication) carries
// neither.
thread_local std::string held_user, held_password;

void forget_held() {
  std::fill(held_user.begin(), held_user.end(), '\0');
  std::fill(held_password.begin(), held_password.end(), '\0');
  held_user.clear();
  held_password.clear();
}

void replace(char *&field, const std::string &value) {
  std::free(field);
  field = strdup(value.c_str());
}

// Sets the connection's error as the library reports it; CR_ERROR.
int fail(MYSQL *mysql, unsigned code, const char *text) {
  mysql->net.last_errno = code;
  std::snprintf(mysql->net.last_error, sizeof mysql->net.last_error, "%s", text);
  std::snprintf(mysql->net.sqlstate, sizeof mysql->net.sqlstate, "%s", "HY000");
  return CR_ERROR;
}

bool over_tcp(MYSQL_PLUGIN_VIO *vio) {
  MYSQL_PLUGIN_VIO_INFO info;
  std::memset(&info, 0, sizeof info);
  vio->info(vio, &info);
  return info.protocol != MYSQL_PLUGIN_VIO_INFO::MYSQL_VIO_SOCKET;
}

bool encrypted(MYSQL *mysql) {
  const char *cipher = mysql_get_ssl_cipher(mysql);
  return cipher && *cipher;
}

// The first method of every TCP login. The library starts TLS with the
// first packet the client writes, when both sides would (CLIENT_SSL in the
// server's greeting, TLS in the client's options); nothing has been
// written before this runs.
int guard_login(MYSQL_PLUGIN_VIO *vio, MYSQL *mysql) {
  record.seen = true;
  bool tls = (mysql->server_capabilities & CLIENT_SSL) && mysql->options.use_ssl;
  if (need_tls && over_tcp(vio) && !tls) {
    record.refused = true;
    return fail(mysql, CR_SSL_CONNECTION_ERROR,
                "TLS/SSL error: SSL is required, but the server does not support it");
  }
  if (need_tls) {
    replace(mysql->user, held_user);
    replace(mysql->passwd, held_password);
    forget_held();
  }
  // The server's own method follows: the login packet goes without a
  // scramble (it was made for another method), and the server asks for
  // its method again.
  if (vio->write_packet(vio, reinterpret_cast<const unsigned char *>(""), 0))
    return CR_ERROR; // the library's error (the TLS handshake's, say) stands
  if (encrypted(mysql))
    record.cipher = mysql_get_ssl_cipher(mysql);
  else if (need_tls && over_tcp(vio))
    // Said it would, and did not: nothing more goes.
    return fail(mysql, CR_SSL_CONNECTION_ERROR, "TLS/SSL error: the connection is not encrypted");
  return CR_OK;
}

// Refuses a method that sends the password as it is over plain TCP, and
// over TLS where the settings ask for TLS without allowing it: under
// ssl-mode=required the other end of the TLS connection may be anyone.
bool refuse_plain(MYSQL_PLUGIN_VIO *vio, MYSQL *mysql, const char *plugin) {
  if (!over_tcp(vio))
    return false;
  const bool tls = encrypted(mysql);
  if (tls && (!need_tls || clear_allowed))
    return false;
  record.plain_plugin = plugin;
  record.plain_over_tls = tls;
  char text[200];
  std::snprintf(text, sizeof text,
                tls ? "The server asks for the password as it is (%s) over TLS, which the "
                      "settings do not allow: refused"
                    : "The server asks for the password in clear (%s) over a connection without "
                      "TLS: refused",
                plugin);
  fail(mysql, CR_AUTH_PLUGIN_ERR, text);
  return true;
}

int send_text(MYSQL_PLUGIN_VIO *vio, const char *text) {
  const char *t = text ? text : "";
  return vio->write_packet(vio, reinterpret_cast<const unsigned char *>(t),
                           static_cast<int>(std::strlen(t) + 1))
             ? CR_ERROR
             : CR_OK;
}

int clear_password(MYSQL_PLUGIN_VIO *vio, MYSQL *mysql) {
  if (refuse_plain(vio, mysql, "mysql_clear_password"))
    return CR_ERROR;
  return send_text(vio, mysql->passwd);
}

// The questions of the dialog method: the first byte is the kind (2 a
// password, 4 an ordinary question; bit 0 marks the last question). Only
// password questions are answered, with the password; the programs have no
// one to ask.
int dialog(MYSQL_PLUGIN_VIO *vio, MYSQL *mysql) {
  if (refuse_plain(vio, mysql, "dialog"))
    return CR_ERROR;
  for (;;) {
    unsigned char *packet = nullptr;
    int n = vio->read_packet(vio, &packet);
    if (n < 0)
      return CR_ERROR;
    if (n == 0 || (packet[0] >> 1) != 1)
      return fail(mysql, CR_AUTH_PLUGIN_ERR,
                  "The server's dialog asks a question other than the password");
    if (send_text(vio, mysql->passwd) != CR_OK)
      return CR_ERROR;
    if (packet[0] & 1)
      return CR_OK;
  }
}

AuthPlugin plugin(const char *name, const char *desc,
                  int (*authenticate)(MYSQL_PLUGIN_VIO *, MYSQL *)) {
  AuthPlugin p;
  std::memset(&p, 0, sizeof p);
  p.type = authentication_plugin_type;
  p.interface_version = authentication_plugin_interface;
  p.name = name;
  p.author = "Gridora";
  p.desc = desc;
  p.version[0] = 1;
  p.license = "GPL";
  p.authenticate_user = authenticate;
  return p;
}

AuthPlugin plugins[] = {
    plugin(AUTH_GUARD_PLUGIN, "No login in the clear where TLS is asked for", guard_login),
    plugin("mysql_clear_password", "The clear password over TLS or a Unix socket only",
           clear_password),
    plugin("dialog", "The dialog's password over TLS or a Unix socket only", dialog),
};

bool installed = false;
std::mutex installing;

} // namespace

bool install_auth_guard(std::string &why) {
  std::lock_guard<std::mutex> lock(installing);
  if (installed)
    return true;
  MYSQL *m = mysql_init(nullptr);
  if (!m) {
    why = "the client library could not start";
    return false;
  }
  bool ok = true;
  for (AuthPlugin &p : plugins) {
    if (!mysql_client_register_plugin(m, reinterpret_cast<st_mysql_client_plugin *>(&p))) {
      why = std::string("the authentication plugin ") + p.name +
            " could not be registered: " + mysql_error(m);
      ok = false;
      break;
    }
  }
  mysql_close(m);
  installed = ok;
  return ok;
}

void guard_next_login(bool tls, const std::string &user, const std::string &password, bool clear) {
  need_tls = tls;
  clear_allowed = clear;
  record = LoginRecord();
  forget_held();
  if (tls) {
    held_user = user;
    held_password = password;
  }
}

void guard_login_done() {
  forget_held();
}

const LoginRecord &last_login() {
  return record;
}

namespace {

// HOST and PORT of "tcp://HOST:PORT" ("[V6]" for an IPv6 address).
bool host_and_port(const std::string &url, std::string &host, std::string &port) {
  std::string rest = url.compare(0, 6, "tcp://") == 0 ? url.substr(6) : url;
  rest = rest.substr(0, rest.find('/'));
  std::size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    std::size_t end = rest.find(']');
    if (end == std::string::npos)
      return false;
    host = rest.substr(1, end - 1);
    colon = rest.find(':', end);
  } else {
    colon = rest.rfind(':');
    host = rest.substr(0, colon);
  }
  port = colon == std::string::npos ? "3306" : rest.substr(colon + 1);
  return !host.empty() && !port.empty();
}

int connect_to(const std::string &host, const std::string &port, int timeout) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
    return -1;
  int fd = -1;
  for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0)
      continue;
    timeval tv{timeout, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

bool read_all(int fd, unsigned char *into, std::size_t n) {
  while (n) {
    ssize_t r = recv(fd, into, n, 0);
    if (r <= 0)
      return false;
    into += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The greeting is read and answered with the request to start TLS (the
// client's capabilities, no user name).
bool ask_for_tls(int fd) {
  unsigned char head[4];
  if (!read_all(fd, head, 4))
    return false;
  std::size_t n = head[0] | head[1] << 8 | head[2] << 16;
  std::string greeting(n, '\0');
  if (!read_all(fd, reinterpret_cast<unsigned char *>(&greeting[0]), n) || n == 0 ||
      static_cast<unsigned char>(greeting[0]) == 0xff)
    return false;
  const unsigned caps = 0x0001 | 0x0200 | CLIENT_SSL | 0x8000;
  unsigned char request[36] = {32, 0, 0, 1};
  for (int i = 0; i < 4; i++)
    request[4 + i] = static_cast<unsigned char>(caps >> (8 * i));
  request[10] = 0x01; // the largest packet: 16 MiB
  request[12] = 45;   // utf8mb4
  return send(fd, request, sizeof request, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request);
}

} // namespace

std::string server_certificate_end(const std::string &url, int timeout) {
  std::string host, port;
  if (!host_and_port(url, host, port))
    return "";
  int fd = connect_to(host, port, timeout);
  if (fd < 0)
    return "";
  std::string date;
  SSL_CTX *ctx = ask_for_tls(fd) ? SSL_CTX_new(TLS_client_method()) : nullptr;
  SSL *ssl = ctx ? SSL_new(ctx) : nullptr;
  if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1) {
    if (X509 *cert = SSL_get1_peer_certificate(ssl)) {
      struct tm end {};
      if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &end) == 1) {
        char text[40];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &end);
        date = text;
      }
      X509_free(cert);
    }
  }
  if (ssl)
    SSL_free(ssl);
  if (ctx)
    SSL_CTX_free(ctx);
  close(fd);
  return date;
}
