// A TCP proxy on loopback that holds every byte for a fixed time in each
// direction, so that a server on the same machine answers as one on the
// next host would: a round trip costs twice the delay, the bandwidth stays.
//
//   bench_delay_proxy LISTEN_PORT TARGET_PORT DELAY_US
//
// Listens on 127.0.0.1:LISTEN_PORT, connects every client to
// 127.0.0.1:TARGET_PORT and prints "ready" once it accepts connections. One
// thread; the bytes read at time t are written at t + DELAY_US.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <string>
#include <vector>

namespace {

long long now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct Chunk {
  long long due; // when the bytes may go on
  std::string bytes;
};

// One direction of a connection: bytes read from `from`, written to `to`
// once due.
struct Direction {
  int from = -1, to = -1;
  std::deque<Chunk> queue;
  size_t sent = 0;     // bytes of the first chunk already written
  size_t held = 0;     // bytes in the queue
  bool ended = false;  // `from` has closed its side
  bool shut = false;   // the end has been passed on to `to`
  bool failed = false; // a read or write failed: the link closes
};

struct Link {
  int client = -1, server = -1;
  Direction up, down;
  bool dead = false;
};

// No more is read from a side while this much waits for the other.
const size_t MAX_HELD = 8 << 20;

long long delay_ns = 0;

void set_socket_options(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

sockaddr_in loopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Reads what `d.from` has; false when the link must close.
bool read_side(Direction &d) {
  char buf[65536];
  ssize_t n = recv(d.from, buf, sizeof buf, 0);
  if (n > 0) {
    d.queue.push_back({now_ns() + delay_ns, std::string(buf, n)});
    d.held += n;
    return true;
  }
  if (n == 0) {
    d.ended = true;
    return true;
  }
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Writes the chunks that are due; false when the link must close.
bool write_side(Direction &d, long long now) {
  while (!d.queue.empty() && d.queue.front().due <= now) {
    Chunk &c = d.queue.front();
    ssize_t n = send(d.to, c.bytes.data() + d.sent, c.bytes.size() - d.sent, MSG_NOSIGNAL);
    if (n < 0)
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    d.sent += n;
    if (d.sent < c.bytes.size())
      return true;
    d.held -= c.bytes.size();
    d.sent = 0;
    d.queue.pop_front();
  }
  if (d.queue.empty() && d.ended && !d.shut) {
    shutdown(d.to, SHUT_WR);
    d.shut = true;
  }
  return true;
}

void close_link(Link &l) {
  close(l.client);
  close(l.server);
  l.dead = true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s LISTEN_PORT TARGET_PORT DELAY_US\n", argv[0]);
    return 2;
  }
  int listen_port = std::atoi(argv[1]), target_port = std::atoi(argv[2]);
  delay_ns = std::atoll(argv[3]) * 1000;
  signal(SIGPIPE, SIG_IGN);

  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in la = loopback(listen_port);
  if (bind(lfd, (sockaddr *)&la, sizeof la) != 0 || listen(lfd, 64) != 0) {
    std::perror("bench_delay_proxy: listen");
    return 1;
  }
  fcntl(lfd, F_SETFL, fcntl(lfd, F_GETFL) | O_NONBLOCK);
  std::printf("ready\n");
  std::fflush(stdout);

  std::list<Link> links;
  std::vector<pollfd> fds;
  std::vector<Direction *> owners; // the direction that reads or writes fds[i]
  for (;;) {
    fds.clear();
    owners.clear();
    fds.push_back({lfd, POLLIN, 0});
    owners.push_back(nullptr);
    long long now = now_ns(), next_due = -1;
    for (Link &l : links)
      for (Direction *d : {&l.up, &l.down}) {
        if (!d->ended && d->held < MAX_HELD) {
          fds.push_back({d->from, POLLIN, 0});
          owners.push_back(d);
        }
        if (!d->queue.empty()) {
          long long due = d->queue.front().due;
          if (due <= now) {
            fds.push_back({d->to, POLLOUT, 0});
            owners.push_back(d);
          } else if (next_due < 0 || due < next_due) {
            next_due = due;
          }
        }
      }
    timespec wait = {0, 0}, *timeout = nullptr;
    if (next_due >= 0) {
      long long ns = next_due - now;
      wait.tv_sec = ns / 1000000000LL;
      wait.tv_nsec = ns % 1000000000LL;
      timeout = &wait;
    }
    if (ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR) {
      std::perror("bench_delay_proxy: poll");
      return 1;
    }
    if (fds[0].revents & POLLIN) {
      int c;
      while ((c = accept(lfd, nullptr, nullptr)) >= 0) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in ta = loopback(target_port);
        if (connect(s, (sockaddr *)&ta, sizeof ta) != 0) {
          close(c);
          close(s);
          continue;
        }
        set_socket_options(c);
        set_socket_options(s);
        Link l;
        l.client = c;
        l.server = s;
        l.up.from = l.down.to = c;
        l.up.to = l.down.from = s;
        links.push_back(std::move(l));
      }
    }
    for (size_t i = 1; i < fds.size(); i++) {
      Direction *d = owners[i];
      if (fds[i].events == POLLIN && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        d->failed = !read_side(*d);
    }
    now = now_ns();
    for (Link &l : links) {
      bool ok = !l.up.failed && !l.down.failed && write_side(l.up, now) && write_side(l.down, now);
      if (!ok || (l.up.shut && l.down.shut))
        close_link(l);
    }
    links.remove_if([](const Link &l) { return l.dead; });
  }
}
