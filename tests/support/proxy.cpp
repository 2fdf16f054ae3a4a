/*
 * Relays TCP connections between a client and a database server on the loopback address, and can
 * delay, hold, stall or cut the traffic. One thread, in run(), accepts, reads and writes; public
 * methods set fields under mutex_ and, where the thread must act at once, write to a pipe that
 * ends its ppoll(). Bytes read from one side are queued with a due time and sent on when it has
 * come, and client bytes also go through parse(), which feeds the log and counters. changed_
 * reports back to callers waiting for a hold or for the listener to go down or up.
 */
#include "proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace gridora_test {

namespace {

// No more is read from a side while this much waits for the other.
const size_t MAX_QUEUED = 8 << 20;
// How much of a statement's text the log keeps.
const size_t LOGGED_TEXT = 200;

// Monotonic time, so that a change of the system clock cannot make queued chunks early or late.
long long now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

sockaddr_in loopback(int port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Without TCP_NODELAY the kernel could hold back small packets and add to the delay the proxy is
// set to. Non-blocking mode matters because one thread serves all links: a blocking send on one
// would stop the others.
void set_socket_options(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(port);
  if (fd >= 0 && connect(fd, (sockaddr *)&a, sizeof a) == 0)
    return fd;
  if (fd >= 0)
    close(fd);
  return -1;
}

// Looks at errno, so it must be called directly after the failed call. An interrupted call counts
// as well: the next pass of run() tries again.
bool would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

int default_server_port() {
  const char *v = getenv("GRIDORA_TEST_PORT");
  return v && *v ? std::atoi(v) : 3306;
}

// The MySQL protocol's command codes that the log names.
std::string command_name(unsigned char code) {
  switch (code) {
  case 0x01:
    return "QUIT";
  case 0x02:
    return "INIT_DB";
  case 0x03:
    return "QUERY";
  case 0x0e:
    return "PING";
  case 0x11:
    return "CHANGE_USER";
  case 0x16:
    return "PREPARE";
  case 0x17:
    return "EXECUTE";
  case 0x18:
    return "SEND_LONG_DATA";
  case 0x19:
    return "CLOSE_STMT";
  case 0x1a:
    return "RESET_STMT";
  case 0x1b:
    return "SET_OPTION";
  case 0x1f:
    return "RESET_CONNECTION";
  default: {
    char buf[24];
    std::snprintf(buf, sizeof buf, "COMMAND 0x%02x", code);
    return buf;
  }
  }
}

// Commands the server does not answer: no round trip.
bool answered(unsigned char code) {
  return code != 0x01 && code != 0x18 && code != 0x19;
}

// Commands whose payload after the code is a text worth logging.
bool has_text(unsigned char code) {
  return code == 0x02 || code == 0x03 || code == 0x16;
}

} // namespace

// A server_port of 0 means the test server's port. The listener opens before the thread starts, so
// url() already has the real port when the constructor returns.
Proxy::Proxy(int server_port, int listen_port)
    : server_port_(server_port ? server_port : default_server_port()), port_(listen_port) {
  if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0)
    throw std::runtime_error("proxy: no pipe");
  open_listener();
  thread_ = std::thread([this] { run(); });
}

// The links and descriptors are closed only after the join, when no other thread can be using
// them; that is why no lock is taken here.
Proxy::~Proxy() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake();
  thread_.join();
  for (Link &l : links_)
    close_link(l);
  if (listener_ >= 0)
    close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string Proxy::url() const {
  return "tcp://127.0.0.1:" + std::to_string(port_);
}

// The write end does not block, and one unread byte is enough to end the wait, so several calls
// may merge into one wake-up.
void Proxy::wake() {
  char c = 0;
  if (write(wake_[1], &c, 1) < 0) {
    // Full: the thread is awake anyway.
  }
}

void Proxy::set_round_trip_us(long us) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Microseconds to half the trip in nanoseconds: 2000 us gives 1000000 ns for each direction.
    // Chunks already queued keep the due time they got when read.
    half_delay_ns_ = us * 500LL;
  }
  wake();
}

// Arms a single cut. The statement containing the text still reaches the server; the next bytes
// the server sends on that link are dropped and the link is closed. No wake-up is needed, as the
// fields matter only when more bytes arrive.
void Proxy::cut_reply_after(const std::string &text, bool then_down) {
  std::lock_guard<std::mutex> lock(mutex_);
  cut_text_ = text;
  down_after_cut_ = then_down;
}

int Proxy::replies_cut() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cuts_;
}

void Proxy::hold_packet(const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_text_ = text;
}

// Holds the answer to the nth matching command from now on; an nth below 1 counts as 1, and an
// empty text matches any command that has an answer.
void Proxy::hold_reply(const std::string &text, int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  reply_hold_text_ = text;
  reply_hold_left_ = nth > 0 ? nth : 1;
}

// True as long as some direction is held at this moment; a hold whose link has closed no longer
// counts.
bool Proxy::wait_held(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [this] { return holds_ > 0; });
}

// Lets held directions go on and also cancels holds that are armed but have not fired yet.
void Proxy::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Link &l : links_)
      l.up.held = l.down.held = false;
    holds_ = 0;
    hold_text_.clear();
    reply_hold_left_ = 0;
  }
  wake();
}

void Proxy::set_stalled(bool stalled) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = stalled;
  }
  wake();
}

// Blocks until the thread has carried out the change, so a connection tried after set_down(true)
// returns meets a closed listener.
void Proxy::set_down(bool down) {
  std::unique_lock<std::mutex> lock(mutex_);
  down_wanted_ = down;
  lock.unlock();
  wake();
  lock.lock();
  if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return down_ == down; }))
    std::fprintf(stderr, "proxy: did not go %s within 10 s\n", down ? "down" : "up");
}

int Proxy::round_trips() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return round_trips_;
}

std::vector<std::string> Proxy::command_log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

// command_log() takes the lock and returns a copy, so mutex_ must not be held here.
std::string Proxy::log_text() const {
  std::string text;
  for (const std::string &line : command_log())
    text += line + "\n";
  return text;
}

int Proxy::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

void Proxy::reset_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  round_trips_ = 0;
  connections_ = 0;
  log_.clear();
  statements_.clear();
  // The indexes into statements_ are void once it is cleared; a statement still arriving would
  // otherwise be appended to an entry that is gone.
  for (Link &l : links_)
    l.parser.kept = -1;
}

void Proxy::keep_statements(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  keep_ = keep;
}

std::vector<Proxy::Statement> Proxy::kept_statements() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statements_;
}

std::vector<std::string> Proxy::statements() const {
  std::vector<std::string> texts;
  for (const Statement &s : kept_statements())
    texts.push_back(s.text);
  return texts;
}

void Proxy::open_listener() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets the same port be bound again after go_down() while old connections on it are still in
  // TIME_WAIT.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(port_);
  if (listener_ < 0 || bind(listener_, (sockaddr *)&a, sizeof a) != 0 ||
      listen(listener_, 64) != 0) {
    if (listener_ >= 0)
      close(listener_);
    listener_ = -1;
    throw std::runtime_error("proxy: cannot listen on 127.0.0.1:" + std::to_string(port_));
  }
  fcntl(listener_, F_SETFL, fcntl(listener_, F_GETFL) | O_NONBLOCK);
  // With port 0 the kernel has picked one. Storing it makes a later reopening use the same port,
  // so url() stays valid.
  socklen_t len = sizeof a;
  getsockname(listener_, (sockaddr *)&a, &len);
  port_ = ntohs(a.sin_port);
}

void Proxy::go_down() {
  if (listener_ >= 0)
    close(listener_);
  listener_ = -1;
  for (Link &l : links_)
    close_link(l);
}

// May be called twice for one link, as when go_down() closes it inside read_side() and run() then
// closes it again; the dead flag keeps the descriptors from being closed a second time. The entry
// itself stays in links_ until run() erases it.
void Proxy::close_link(Link &l) {
  if (l.dead)
    return;
  if (l.up.held)
    holds_--;
  if (l.down.held)
    holds_--;
  l.up.held = l.down.held = false;
  close(l.client);
  close(l.server);
  l.dead = true;
}

void Proxy::accept_links() {
  int c;
  while (listener_ >= 0 && (c = accept4(listener_, NULL, NULL, SOCK_CLOEXEC)) >= 0) {
    int s = connect_to(server_port_);
    // With no server to reach, the client's connection is closed at once and is not counted.
    if (s < 0) {
      close(c);
      continue;
    }
    set_socket_options(c);
    set_socket_options(s);
    links_.emplace_back();
    Link &l = links_.back();
    l.number = next_number_++;
    l.client = c;
    l.server = s;
    l.up.from = l.down.to = c;
    l.up.to = l.down.from = s;
    connections_++;
  }
}

// Called once per packet, with the part of its payload that came in the same read: `length` is the
// full size, `have` the bytes at `payload`. The logged text and the match for a held reply see
// only that part, up to LOGGED_TEXT bytes.
void Proxy::on_packet(Link &l, int seq, size_t length, const char *payload, size_t have) {
  Parser &p = l.parser;
  p.packets++;
  if (p.tls)
    return;
  std::string prefix = "#" + std::to_string(l.number) + " ";
  if (seq != 0) {
    if (p.commanded)
      return; // the rest of a long packet, or a file for LOAD DATA LOCAL
    // A packet of the login. One of 32 bytes first is the request to
    // start TLS: nothing after it can be read.
    if (p.packets == 1 && length == 32)
      p.tls = true;
    round_trips_++;
    log_.push_back(prefix + "LOGIN");
    return;
  }
  if (have == 0)
    return; // an empty packet cannot be a command
  p.commanded = true;
  unsigned char code = (unsigned char)payload[0];
  std::string entry = prefix + command_name(code);
  std::string text;
  if (has_text(code)) {
    text.assign(payload + 1, std::min(have - 1, LOGGED_TEXT));
    entry += " " + text;
  }
  log_.push_back(entry);
  // INIT_DB's schema name is kept too. The entry starts empty and parse() fills it through p.kept,
  // so the whole text is kept even if it arrives in several reads.
  if (keep_ && has_text(code)) {
    statements_.push_back({"", code == 0x16});
    p.kept = statements_.size() - 1;
  }
  if (!answered(code))
    return;
  round_trips_++;
  // The order of the conditions matters: the counter drops only for a matching command. With nth
  // 2, the first match takes it to 1 and passes, the second takes it to 0 and holds the link's
  // server side before the command has been sent on.
  if (reply_hold_left_ > 0 &&
      (reply_hold_text_.empty() || text.find(reply_hold_text_) != std::string::npos) &&
      --reply_hold_left_ == 0 && !l.down.held) {
    l.down.held = true;
    holds_++;
    changed_.notify_all();
  }
}

// Keeps its state in l.parser, since a read may end anywhere, even inside a header. If a packet of
// 5 bytes arrives with 2 of them in the first read, payload becomes 2 and left 3; the next read
// continues there without calling on_packet() again.
void Proxy::parse(Link &l, const char *data, size_t n) {
  Parser &p = l.parser;
  size_t i = 0;
  while (i < n) {
    if (p.left > 0) {
      size_t skip = std::min(p.left, n - i);
      if (p.payload == 0) // the packet's first bytes: what it is
        on_packet(l, p.seq, p.payload + p.left, data + i, skip);
      if (p.kept >= 0) {
        // The text after the command's code.
        size_t code = p.payload == 0 ? 1 : 0;
        if (skip > code)
          statements_[p.kept].text.append(data + i + code, skip - code);
      }
      p.payload += skip;
      p.left -= skip;
      i += skip;
      if (p.left == 0)
        p.kept = -1;
      continue;
    }
    p.head[p.head_have++] = (unsigned char)data[i++];
    if (p.head_have < 4)
      continue;
    p.head_have = 0;
    p.kept = -1;
    p.payload = 0;
    p.seq = p.head[3];
    // The length is three bytes, lowest first, followed by the sequence number: 2c 01 00 00 is a
    // packet of 300 bytes with number 0.
    p.left = p.head[0] | (p.head[1] << 8) | (p.head[2] << 16);
    if (p.left == 0)
      on_packet(l, p.seq, 0, data + i, 0);
  }
}

// Reads what `d.from` has; false when the link must close.
bool Proxy::read_side(Link &l, Direction &d, bool up) {
  char buf[65536];
  ssize_t n = recv(d.from, buf, sizeof buf, 0);
  if (n < 0)
    return would_block();
  if (n == 0) {
    // The end of one side is not the end of the link: what is queued is still delivered, and
    // write_side() then passes the end on.
    d.ended = true;
    return true;
  }
  std::string bytes(buf, n);
  if (up) {
    if (!hold_text_.empty() && bytes.find(hold_text_) != std::string::npos) {
      // Cleared so that only one packet is caught. The hold is set before these bytes are queued,
      // so they wait as well.
      hold_text_.clear();
      if (!d.held) {
        d.held = true;
        holds_++;
        changed_.notify_all();
      }
    }
    if (!cut_text_.empty() && bytes.find(cut_text_) != std::string::npos) {
      cut_text_.clear();
      l.dropping = true;
    }
    parse(l, buf, n);
  } else if (l.dropping) {
    // The statement has run: its answer goes nowhere. The cut is counted
    // before any socket closes, so a program that has seen its connection
    // end also sees the count.
    cuts_++;
    if (down_after_cut_) {
      // Refuse the program's next connection already.
      down_after_cut_ = false;
      go_down();
      // Setting both tells run() that this change is already done; the proxy then stays down until
      // set_down(false).
      down_ = down_wanted_ = true;
      changed_.notify_all();
    }
    return false;
  }
  d.queue.push_back({now_ns() + half_delay_ns_, std::move(bytes)});
  d.queued += n;
  return true;
}

// Writes the chunks that are due; false when the link must close.
bool Proxy::write_side(Direction &d, long long now) {
  if (d.held || stalled_)
    return true;
  while (!d.queue.empty() && d.queue.front().due <= now) {
    Chunk &c = d.queue.front();
    ssize_t n = send(d.to, c.bytes.data() + d.sent, c.bytes.size() - d.sent, MSG_NOSIGNAL);
    if (n < 0)
      return would_block();
    d.sent += n;
    // After a partial send the chunk stays at the front, and d.sent marks where the next call goes
    // on.
    if (d.sent < c.bytes.size())
      return true;
    d.queued -= c.bytes.size();
    d.sent = 0;
    d.queue.pop_front();
  }
  if (d.queue.empty() && d.ended && !d.shut) {
    shutdown(d.to, SHUT_WR);
    d.shut = true;
  }
  return true;
}

void Proxy::run() {
  std::vector<pollfd> fds;
  struct Owner {
    Link *link;
    Direction *d;
    bool up;
  };
  // Runs parallel to fds: owners[i] says whose descriptor fds[i] is, with a null link for the pipe
  // and the listener. The pointers must stay valid while accept_links() adds links, and dead links
  // are erased only after their last use in a pass.
  std::vector<Owner> owners;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (down_wanted_ != down_) {
      if (down_wanted_) {
        go_down();
      } else {
        // An exception leaving the thread's function would end the whole process, so it is caught
        // and printed here.
        try {
          open_listener();
        } catch (const std::exception &e) {
          std::fprintf(stderr, "%s\n", e.what());
        }
      }
      down_ = down_wanted_;
      changed_.notify_all();
    }
    fds.clear();
    owners.clear();
    fds.push_back({wake_[0], POLLIN, 0});
    owners.push_back({nullptr, nullptr, false});
    if (listener_ >= 0) {
      fds.push_back({listener_, POLLIN, 0});
      owners.push_back({nullptr, nullptr, false});
    }
    long long now = now_ns(), next_due = -1;
    for (Link &l : links_)
      for (Direction *d : {&l.up, &l.down}) {
        // Leaving a full direction out of the poll stops reading from it, and TCP then slows its
        // sender down.
        if (!d->ended && d->queued < MAX_QUEUED) {
          fds.push_back({d->from, POLLIN, 0});
          owners.push_back({&l, d, d == &l.up});
        }
        // Held or stalled data must not be polled for: its due time passes and the socket is
        // writable, so the loop would spin without sending.
        if (!d->queue.empty() && !d->held && !stalled_) {
          long long due = d->queue.front().due;
          if (due <= now) {
            fds.push_back({d->to, POLLOUT, 0});
            owners.push_back({&l, d, d == &l.up});
          } else if (next_due < 0 || due < next_due) {
            next_due = due;
          }
        }
      }
    // With nothing waiting for its time there is no timeout, and ppoll() sleeps until a descriptor
    // or the wake-up pipe is ready.
    timespec wait = {0, 0}, *timeout = nullptr;
    if (next_due >= 0) {
      long long ns = next_due - now;
      wait.tv_sec = ns / 1000000000LL;
      wait.tv_nsec = ns % 1000000000LL;
      timeout = &wait;
    }
    // The lock is free only during the wait, which is when other threads can change the settings.
    lock.unlock();
    int ready = ppoll(fds.data(), fds.size(), timeout, nullptr);
    lock.lock();
    if (ready < 0 && errno != EINTR) {
      std::perror("proxy: poll");
      break;
    }
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    size_t first = 1;
    if (fds.size() > 1 && owners[1].link == nullptr) {
      first = 2;
      if (fds[1].revents & POLLIN)
        accept_links();
    }
    for (size_t i = first; i < fds.size(); i++) {
      Owner &o = owners[i];
      // A read earlier in this pass may have closed the link, and a requested change of up or down
      // comes before more reading.
      if (o.link->dead || down_wanted_ != down_)
        continue;
      // Entries polled for POLLOUT only serve to end the wait; the loop below tries to write on
      // all live links anyway.
      if (fds[i].events == POLLIN && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        if (!read_side(*o.link, *o.d, o.up))
          close_link(*o.link);
    }
    now = now_ns();
    for (Link &l : links_) {
      if (l.dead)
        continue;
      bool ok = write_side(l.up, now) && write_side(l.down, now);
      if (!ok || (l.up.shut && l.down.shut))
        close_link(l);
    }
    for (auto it = links_.begin(); it != links_.end();)
      it = it->dead ? links_.erase(it) : std::next(it);
  }
}

} // namespace gridora_test
