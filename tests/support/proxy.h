// A TCP forwarder of the test's own between a program and the test server,
// to make the faults a real network makes: a reply that never arrives, and
// a server that cannot be reached for a while.
#ifndef GRIDORA_TEST_PROXY_H
#define GRIDORA_TEST_PROXY_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Session;

namespace gridora_test {

class Proxy {
public:
  // Listens on a free port of 127.0.0.1 and forwards every connection to
  // 127.0.0.1:`server_port` (by default the test server's).
  explicit Proxy(int server_port = 0);
  ~Proxy();
  int port() const { return port_; }
  // The connection URL of the proxy for the programs.
  std::string url() const;

  // The next packet from a program that contains `text` is forwarded; the
  // server's answer to it is read and thrown away, and the connection is
  // cut both ways, so the statement ran but the program never learns it.
  // With `then_down` the proxy goes down at that moment (see set_down).
  void cut_reply_after(const std::string &text, bool then_down = false);
  // How many replies were cut so far.
  int replies_cut() const { return cuts_; }

  // The next packet from a program that contains `text` is held back, not
  // forwarded, until release(); the program waits for its answer the while.
  void hold_packet(const std::string &text);
  // Waits until a packet is held; false when none was in `seconds`.
  bool wait_held(double seconds);
  // Forwards the held packet.
  void release();

  // Down: every connection is cut and new ones are refused. Up: accepted
  // and forwarded again.
  void set_down(bool down);

private:
  struct Pair {
    int client;
    int server;
    bool dropping; // the server's next answer is thrown away, then both are cut
  };
  void run();
  void open_listener();
  void close_pair(Pair &p);
  void go_down(); // stops listening and cuts every connection

  int server_port_;
  int port_ = 0;
  int listener_ = -1;
  std::vector<Pair> pairs_;
  std::mutex mutex_; // guards cut_text_ and down_wanted_
  std::string cut_text_;
  bool down_after_cut_ = false;
  bool down_wanted_ = false;
  bool down_ = false;
  std::atomic<int> cuts_{0};
  std::string hold_text_; // guarded by mutex_, as are the next three
  std::string held_;      // the packet held back
  int held_server_ = -1;  // where it goes
  bool release_wanted_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Opens `s` again through `proxy`, with its parameters but the proxy's
// URL; the session's old statement and connection are deleted.
void reopen_through(Session &s, const Proxy &proxy);

} // namespace gridora_test

#endif
