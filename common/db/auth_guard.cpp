#include "db/auth_guard.h"

#include <mysql.h>
#include <errmsg.h>
#include <mysql/plugin_auth.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>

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

bool need_tls = false;
LoginRecord record;
// The user name and password of a login that must go over TLS: the
// connector is given empty ones, and the guard puts these in place only
// once it knows the connection is encrypted, so that a login that runs
// without the guard (a greeting without the plugin authentication) carries
// neither.
std::string held_user, held_password;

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

// Refuses a method that sends the password as it is over plain TCP.
bool refuse_plain(MYSQL_PLUGIN_VIO *vio, MYSQL *mysql, const char *plugin) {
  if (!over_tcp(vio) || encrypted(mysql))
    return false;
  record.plain_plugin = plugin;
  char text[200];
  std::snprintf(text, sizeof text,
                "The server asks for the password in clear (%s) over a connection without TLS: "
                "refused",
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

} // namespace

bool install_auth_guard(std::string &why) {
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

void guard_next_login(bool tls, const std::string &user, const std::string &password) {
  need_tls = tls;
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
