// A TCP forwarder between a program and a MariaDB server on loopback, shared
// by the tests and the benchmark, to make what a real network does: a round
// trip of a set length, a reply that never arrives, a server that stops
// answering or cannot be reached for a while. It also reads the MySQL
// protocol going to the server (without TLS) and counts the round trips
// the programs make.
//
// One thread of its own forwards every connection; every method may be
// called from any other thread.
#ifndef GRIDORA_TEST_PROXY_H
#define GRIDORA_TEST_PROXY_H

#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Session;

namespace gridora_test {

class Proxy {
public:
  // Listens on 127.0.0.1:`listen_port` (0: a free port) and forwards every
  // connection to 127.0.0.1:`server_port` (0: the test server's,
  // GRIDORA_TEST_PORT, else 3306).
  explicit Proxy(int server_port = 0, int listen_port = 0);
  ~Proxy();
  Proxy(const Proxy &) = delete;
  Proxy &operator=(const Proxy &) = delete;
  int port() const { return port_; }
  // The connection URL of the proxy for the programs.
  std::string url() const;

  // Every byte waits half of `us` microseconds in each direction, so a
  // round trip costs `us` more (0, the default: none). The bandwidth stays.
  void set_round_trip_us(long us);

  // The next packet from a program that contains `text` is forwarded; the
  // server's answer to it is read and thrown away, and the connection is
  // cut both ways, so the statement ran but the program never learns it.
  // With `then_down` the proxy goes down at that moment (see set_down).
  void cut_reply_after(const std::string &text, bool then_down = false);
  // How many replies were cut so far.
  int replies_cut() const;

  // The next packet from a program that contains `text` is held back, not
  // forwarded, until release(); the program waits for its answer the while.
  void hold_packet(const std::string &text);
  // The `nth` command from now whose statement text contains `text` (""
  // for any command) is forwarded and runs; the server's reply to it (and
  // everything after it on that connection) is held until release(). So a
  // test can hold a save between two batches.
  void hold_reply(const std::string &text = "", int nth = 1);
  // Waits until a packet or a reply is held; false when none was in
  // `seconds`.
  bool wait_held(double seconds);
  // Forwards what is held, and forgets holds asked for but not yet met.
  void release();

  // Stalled: nothing is forwarded, in either direction, but no connection
  // is closed and new ones are accepted: a server that no longer answers.
  // Unstalled: what waited is forwarded, in order.
  void set_stalled(bool stalled);

  // Down: every connection is cut and new ones are refused. Up: accepted
  // and forwarded again. Returns once the proxy is so.
  void set_down(bool down);

  // The round trips the programs made to the server since the start or
  // the last reset_count(): each command the server answers (a query, a
  // prepare, an execute, a ping, ...: the packets that start an exchange)
  // and each packet of the login (the handshake response, and an
  // authentication switch's). A command without an answer (quit, closing
  // a prepared statement) is logged but not counted, nor the rest of a
  // long packet, nor a file sent for LOAD DATA LOCAL. The TCP connection
  // and the server's greeting are not counted. Over TLS only the login's
  // first packet is seen. A command is counted when it reaches the proxy,
  // so before its answer reaches the program.
  int round_trips() const;
  // What was counted and logged, one entry per packet, in order:
  // "#C LOGIN", "#C QUERY <the first 200 bytes of the text>",
  // "#C PREPARE <text>", "#C EXECUTE", "#C PING", "#C QUIT",
  // "#C CLOSE_STMT", "#C COMMAND 0xNN"; C is the connection's number.
  std::vector<std::string> command_log() const;
  // The log as text, one entry per line, for a test's failure message.
  std::string log_text() const;
  // Connections accepted since the start or the last reset_count().
  int connections() const;
  // Starts counting (and logging) from zero.
  void reset_count();
  // With `keep`, the whole text of every query and prepare is kept, in
  // order, from now on (until reset_count()).
  void keep_statements(bool keep);
  struct Statement {
    std::string text; // what the program sent, byte for byte
    bool prepared;    // sent to be prepared (then executed), not as a query
  };
  std::vector<Statement> kept_statements() const;
  // Their texts alone.
  std::vector<std::string> statements() const;

private:
  struct Chunk {
    long long due; // when the bytes may go on (monotonic ns)
    std::string bytes;
  };
  // The client's side of the protocol as read so far.
  struct Parser {
    unsigned char head[4];
    int head_have = 0;
    size_t left = 0; // payload bytes of the current packet still to come
    int packets = 0;
    bool commanded = false; // a command was seen: the login is over
    bool tls = false;
    long kept = -1;     // the entry of statements_ that this packet's text goes to
    size_t payload = 0; // payload bytes of the current packet read so far
    int seq = 0;        // the current packet's sequence number
  };
  // One direction of a connection: bytes read from `from`, written to
  // `to` once due.
  struct Direction {
    int from = -1, to = -1;
    std::list<Chunk> queue;
    size_t sent = 0;    // bytes of the first chunk already written
    size_t queued = 0;  // bytes in the queue
    bool ended = false; // `from` has closed its side
    bool shut = false;  // the end has been passed on to `to`
    bool held = false;  // nothing is written until release()
  };
  struct Link {
    int number;
    int client, server;
    Direction up, down;    // up: program to server
    Parser parser;         // of `up`
    bool dropping = false; // the server's next answer is thrown away, then both are cut
    bool dead = false;
  };

  void run();
  void open_listener();
  void accept_links();
  void go_down(); // stops listening and cuts every connection
  void close_link(Link &l);
  void wake();
  bool read_side(Link &l, Direction &d, bool up);
  bool write_side(Direction &d, long long now);
  // Reads the commands in a chunk of `l`'s client side, counts and logs
  // them, and arms a reply hold that they meet.
  void parse(Link &l, const char *data, size_t n);
  void on_packet(Link &l, int seq, size_t length, const char *payload, size_t have);

  int server_port_;
  int port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::list<Link> links_;
  int next_number_ = 1;

  mutable std::mutex mutex_; // guards everything below and the links
  std::condition_variable changed_;
  long long half_delay_ns_ = 0;
  std::string cut_text_;
  bool down_after_cut_ = false;
  int cuts_ = 0;
  std::string hold_text_;
  std::string reply_hold_text_;
  int reply_hold_left_ = 0; // commands still to pass before the hold; 0: none asked
  int holds_ = 0;           // directions held now
  bool stalled_ = false;
  bool down_wanted_ = false;
  bool down_ = false;
  int round_trips_ = 0;
  int connections_ = 0;
  std::vector<std::string> log_;
  bool keep_ = false;
  std::vector<Statement> statements_;
  bool stop_ = false;
  std::thread thread_;
};

// Opens `s` again through `proxy`, with its parameters but the proxy's
// URL; the session's old statement and connection are deleted. (Defined
// with the test fixtures.)
void reopen_through(Session &s, const Proxy &proxy);

} // namespace gridora_test

#endif
