#include "proxy.h"

#include "db/session.h"

#include <cppconn/connection.h>
#include <cppconn/statement.h>

#include "fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace gridora_test {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(port);
  if (fd >= 0 && connect(fd, (sockaddr *)&a, sizeof a) == 0)
    return fd;
  if (fd >= 0)
    close(fd);
  return -1;
}

// Writes all of `n` bytes; false when the peer has gone.
bool write_all(int fd, const char *buf, ssize_t n) {
  while (n > 0) {
    ssize_t w = send(fd, buf, n, MSG_NOSIGNAL);
    if (w <= 0)
      return false;
    buf += w;
    n -= w;
  }
  return true;
}

} // namespace

Proxy::Proxy(int server_port)
    : server_port_(server_port ? server_port
                               : std::atoi(env_or("GRIDORA_TEST_PORT", "3306").c_str())) {
  open_listener();
  thread_ = std::thread([this] { run(); });
}

Proxy::~Proxy() {
  stop_ = true;
  thread_.join();
  for (Pair &p : pairs_)
    close_pair(p);
  if (listener_ >= 0)
    close(listener_);
}

std::string Proxy::url() const {
  return "tcp://127.0.0.1:" + std::to_string(port_);
}

void Proxy::cut_reply_after(const std::string &text, bool then_down) {
  std::lock_guard<std::mutex> lock(mutex_);
  cut_text_ = text;
  down_after_cut_ = then_down;
}

void Proxy::hold_packet(const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_text_ = text;
}

bool Proxy::wait_held(double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.005) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (held_server_ >= 0)
        return true;
    }
    usleep(5000);
  }
  return false;
}

void Proxy::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  release_wanted_ = true;
}

void Proxy::set_down(bool down) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    down_wanted_ = down;
  }
  // Wait until the forwarding thread has done it.
  for (double waited = 0; waited < 10; waited += 0.005) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (down_ == down)
        return;
    }
    usleep(5000);
  }
  ADD_FAILURE() << "the proxy did not go " << (down ? "down" : "up") << " within 10 s";
}

void Proxy::open_listener() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(port_);
  if (bind(listener_, (sockaddr *)&a, sizeof a) != 0 || listen(listener_, 16) != 0)
    throw std::runtime_error("proxy: cannot listen on 127.0.0.1");
  socklen_t len = sizeof a;
  getsockname(listener_, (sockaddr *)&a, &len);
  port_ = ntohs(a.sin_port);
}

void Proxy::go_down() {
  if (listener_ >= 0)
    close(listener_);
  listener_ = -1;
  for (Pair &p : pairs_)
    close_pair(p);
}

void Proxy::close_pair(Pair &p) {
  if (p.client >= 0)
    close(p.client);
  if (p.server >= 0)
    close(p.server);
  p.client = p.server = -1;
}

void Proxy::run() {
  char buf[65536];
  while (!stop_) {
    bool want_down;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      want_down = down_wanted_;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (release_wanted_ && held_server_ >= 0)
        write_all(held_server_, held_.data(), held_.size());
      if (release_wanted_) {
        held_server_ = -1;
        held_.clear();
        release_wanted_ = false;
      }
    }
    if (want_down != down_) {
      if (want_down)
        go_down();
      else
        open_listener();
      std::lock_guard<std::mutex> lock(mutex_);
      down_ = want_down;
    }

    std::vector<pollfd> fds;
    if (listener_ >= 0)
      fds.push_back({listener_, POLLIN, 0});
    for (Pair &p : pairs_) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.server, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), 20) <= 0)
      continue;
    size_t k = 0;
    if (listener_ >= 0) {
      if (fds[0].revents & POLLIN) {
        int client = accept(listener_, NULL, NULL);
        if (client >= 0) {
          int server = connect_to(server_port_);
          if (server < 0)
            close(client);
          else
            pairs_.push_back({client, server, false});
        }
      }
      k = 1;
    }
    // A pair accepted just now was not polled yet.
    const size_t polled = (fds.size() - k) / 2;
    for (size_t i = 0; i < polled; i++) {
      Pair &p = pairs_[i];
      const pollfd &from_client = fds[k + 2 * i];
      const pollfd &from_server = fds[k + 2 * i + 1];
      if (from_client.revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t r = recv(p.client, buf, sizeof buf, 0);
        std::string cut, hold;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          cut = cut_text_;
          hold = hold_text_;
        }
        if (r > 0 && !hold.empty() && std::string(buf, r).find(hold) != std::string::npos) {
          std::lock_guard<std::mutex> lock(mutex_);
          hold_text_.clear();
          held_.assign(buf, r);
          held_server_ = p.server;
          continue;
        }
        if (r > 0 && !cut.empty() && std::string(buf, r).find(cut) != std::string::npos) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            cut_text_.clear();
          }
          p.dropping = true;
        }
        if (r <= 0 || !write_all(p.server, buf, r)) {
          close_pair(p);
          continue;
        }
      }
      if (from_server.revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t r = recv(p.server, buf, sizeof buf, 0);
        if (r > 0 && p.dropping) {
          // The statement has run: its answer goes nowhere. The cut is
          // counted before any socket closes, so a program that has seen
          // its connection end also sees the count.
          cuts_++;
          std::lock_guard<std::mutex> lock(mutex_);
          if (down_after_cut_) {
            // Refuse the program's next connection already.
            go_down();
            down_ = down_wanted_ = true;
            down_after_cut_ = false;
          }
          close_pair(p);
          continue;
        }
        if (r <= 0 || !write_all(p.client, buf, r)) {
          close_pair(p);
          continue;
        }
      }
    }
    for (size_t i = pairs_.size(); i-- > 0;)
      if (pairs_[i].client < 0)
        pairs_.erase(pairs_.begin() + i);
  }
}

void reopen_through(Session &s, const Proxy &proxy) {
  ConnParams p = s.params;
  p.url = proxy.url();
  delete *s.stmt;
  *s.stmt = NULL;
  delete *s.con;
  *s.con = NULL;
  open_session(s, p);
}

} // namespace gridora_test
