// The shared test proxy as a process of its own, for the benchmark script:
// a server on the same machine answers through it as one a round trip
// away would.
//
//   bench_delay_proxy LISTEN_PORT TARGET_PORT RTT_US
//
// Listens on 127.0.0.1:LISTEN_PORT, forwards every connection to
// 127.0.0.1:TARGET_PORT with RTT_US microseconds added to each round trip
// (half in each direction), prints "ready" once it accepts connections and
// runs until it is killed.
#include "proxy.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s LISTEN_PORT TARGET_PORT RTT_US\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  try {
    gridora_test::Proxy proxy(std::atoi(argv[2]), std::atoi(argv[1]));
    proxy.set_round_trip_us(std::atol(argv[3]));
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
      pause();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "bench_delay_proxy: %s\n", e.what());
    return 1;
  }
}
