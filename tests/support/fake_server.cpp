#include "fake_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace gridora_test {

namespace {

// Capabilities of the greeting: those of a MariaDB server, without TLS
// (CLIENT_SSL, 0x800).
const unsigned base_capabilities =
    0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0200 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x40000;
const unsigned plugin_auth_capability = 0x80000;
const unsigned ssl_capability = 0x0800;
const unsigned more_results = 0x0008;

std::string u16(unsigned v) {
  return std::string{char(v & 0xff), char((v >> 8) & 0xff)};
}
std::string u32(unsigned v) {
  return u16(v & 0xffff) + u16(v >> 16);
}
std::string lenenc(const std::string &s) {
  return char(s.size()) + s; // every text here is shorter than 251 bytes
}

class Link {
public:
  explicit Link(int fd) : fd_(fd) {}
  ~Link() {
    if (ssl_)
      SSL_free(ssl_);
  }
  Link(const Link &) = delete;
  Link &operator=(const Link &) = delete;
  // The TLS handshake as the server, with `ctx`'s certificate; false when
  // it fails.
  bool start_tls(SSL_CTX *ctx) {
    ssl_ = SSL_new(ctx);
    return ssl_ && SSL_set_fd(ssl_, fd_) == 1 && SSL_accept(ssl_) == 1;
  }
  // One packet's payload; false at the end of the connection (or after
  // five seconds of silence).
  bool read(std::string &payload, std::string &raw) {
    unsigned char head[4];
    if (!read_n(head, 4))
      return false;
    std::size_t n = head[0] | head[1] << 8 | head[2] << 16;
    seq_ = head[3] + 1;
    payload.assign(n, '\0');
    if (n && !read_n(reinterpret_cast<unsigned char *>(&payload[0]), n))
      return false;
    raw.append(reinterpret_cast<char *>(head), 4);
    raw += payload;
    return true;
  }
  void write(const std::string &payload) {
    std::string p = u32(payload.size());
    p[3] = char(seq_++);
    p += payload;
    for (std::size_t off = 0; off < p.size();) {
      ssize_t w = ssl_ ? SSL_write(ssl_, p.data() + off, int(p.size() - off))
                       : ::send(fd_, p.data() + off, p.size() - off, MSG_NOSIGNAL);
      if (w <= 0)
        return;
      off += std::size_t(w);
    }
  }
  void reset_sequence() { seq_ = 0; }

private:
  bool read_n(unsigned char *into, std::size_t n) {
    while (n) {
      pollfd p{fd_, POLLIN, 0};
      if (!(ssl_ && SSL_pending(ssl_) > 0) && poll(&p, 1, 5000) <= 0)
        return false;
      ssize_t r = ssl_ ? SSL_read(ssl_, into, int(n)) : ::recv(fd_, into, n, 0);
      if (r <= 0)
        return false;
      into += r;
      n -= std::size_t(r);
    }
    return true;
  }
  int fd_;
  SSL *ssl_ = nullptr;
  unsigned seq_ = 0;
};

// A server context with the certificate and key, or null.
SSL_CTX *server_context(const std::string &cert, const std::string &key) {
  SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
  if (ctx && SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) == 1 &&
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) == 1)
    return ctx;
  SSL_CTX_free(ctx);
  return nullptr;
}

std::string ok_packet(unsigned status = 0x0002) {
  return std::string("\0\0\0", 3) + u16(status) + u16(0);
}
std::string eof_packet(unsigned status) {
  return "\xfe" + u16(0) + u16(status);
}

// A result of one row of texts.
void send_row(Link &link, const std::vector<std::string> &names,
              const std::vector<std::string> &values, unsigned status) {
  link.write(std::string(1, char(names.size())));
  for (const std::string &name : names)
    link.write(lenenc("def") + lenenc("") + lenenc("") + lenenc("") + lenenc(name) + lenenc("") +
               "\x0c" + u16(45) + u32(200) + "\xfd" + u16(0) + std::string(3, '\0'));
  link.write(eof_packet(status));
  std::string row;
  for (const std::string &v : values)
    row += lenenc(v);
  link.write(row);
  link.write(eof_packet(status));
}

} // namespace

FakeServer::FakeServer(const FakeServerSetup &setup) : setup_(setup) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener_ < 0 || bind(listener_, (sockaddr *)&a, sizeof a) != 0 || listen(listener_, 16) ||
      getsockname(listener_, (sockaddr *)&a, &len) != 0 || pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { run(); });
}

FakeServer::~FakeServer() {
  if (write(wake_[1], "x", 1) != 1) {
  }
  thread_.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string FakeServer::url() const {
  return "tcp://127.0.0.1:" + std::to_string(port_);
}

std::string FakeServer::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

int FakeServer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

int FakeServer::logins() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logins_;
}

void FakeServer::run() {
  for (;;) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0)
      continue;
    if (p[1].revents)
      return;
    int fd = accept4(listener_, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connections_++;
    }
    serve(fd);
    close(fd);
  }
}

void FakeServer::serve(int fd) {
  Link link(fd);
  std::string raw;
  auto keep = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    received_ += raw;
    raw.clear();
  };
  const std::string scramble = "abcdefghijklmnopqrst";
  const bool tls = !setup_.tls_cert.empty();
  unsigned caps = base_capabilities | (setup_.plugin_auth ? plugin_auth_capability : 0) |
                  (tls ? ssl_capability : 0);
  std::string greeting = "\x0a";
  greeting += std::string("5.5.5-10.11.99-MariaDB-fake") + '\0';
  greeting += u32(7) + scramble.substr(0, 8) + '\0' + u16(caps & 0xffff) + char(45) + u16(2) +
              u16(caps >> 16) + char(setup_.plugin_auth ? 21 : 0) + std::string(10, '\0') +
              scramble.substr(8) + '\0';
  if (setup_.plugin_auth)
    greeting += setup_.greeting_plugin + '\0';
  link.write(greeting);
  std::string packet;
  if (!link.read(packet, raw))
    return keep();
  // The client's request for TLS: its capabilities and nothing of a login.
  if (tls && packet.size() == 32 && (packet[1] & (ssl_capability >> 8))) {
    SSL_CTX *ctx = server_context(setup_.tls_cert, setup_.tls_key);
    bool on = ctx && link.start_tls(ctx);
    SSL_CTX_free(ctx);
    if (!on || !link.read(packet, raw))
      return keep();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logins_++;
  }
  if (!setup_.switch_to.empty()) {
    std::string data =
        setup_.switch_to == "dialog" ? std::string("\x03Password: ") : scramble + '\0';
    link.write("\xfe" + setup_.switch_to + '\0' + data);
    if (!link.read(packet, raw))
      return keep();
  }
  link.write(ok_packet());
  keep();
  // Then OK to everything, and a cipher where one is asked for.
  for (;;) {
    link.reset_sequence();
    if (!link.read(packet, raw))
      return keep();
    keep();
    if (packet.empty() || packet[0] == 0x01) // COM_QUIT
      return;
    if (packet[0] != 0x03) { // COM_INIT_DB, COM_PING, ...
      link.write(ok_packet());
      continue;
    }
    const std::string text = packet.substr(1);
    if (text.find("SSL_CIPHER") != std::string::npos ||
        text.find("Ssl_cipher") != std::string::npos) {
      bool more = text.find(';') != std::string::npos;
      if (text.find("CONNECTION_ID()") != std::string::npos)
        send_row(link, {"id", "galera", "ready", "cluster", "cipher", "started"},
                 {"7", "0", "", "", "TLS_AES_256_GCM_SHA384", "1700000000"},
                 0x0002 | (more ? more_results : 0));
      else
        send_row(link, {"Variable_name", "Value"}, {"Ssl_cipher", "TLS_AES_256_GCM_SHA384"},
                 0x0002 | (more ? more_results : 0));
      if (more)
        link.write(ok_packet());
      continue;
    }
    std::size_t like = text.find("LIKE '");
    if (text.rfind("SHOW", 0) == 0 && like != std::string::npos) {
      std::string name = text.substr(like + 6, text.find('\'', like + 6) - like - 6);
      send_row(link, {"Variable_name", "Value"}, {name, "0"}, 0x0002);
      continue;
    }
    if (text.rfind("SELECT", 0) == 0) {
      send_row(link, {"value"}, {"0"}, 0x0002);
      continue;
    }
    link.write(ok_packet());
  }
}

} // namespace gridora_test
