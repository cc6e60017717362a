// The network's other ends for the tests: a real ser2net serving a device, started and ended by
// the test; a TCP proxy that delays every byte; a port number nobody listens on.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace orlin::net::test {

// A port on 127.0.0.1 that was free a moment ago.
uint16_t FreePort();

// Whether something listens on 127.0.0.1:port (from the kernel's socket table, without
// connecting: a connection would make ser2net open its device).
bool Listening(uint16_t port);

// ser2net 4.x in the foreground, its configuration a YAML file of its own.
class Ser2net {
 public:
  enum class Mode { kRfc2217, kRaw };
  Ser2net() = default;
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // Whether ser2net is installed; tests skip without it.
  static bool Installed();

  // Serves device at baud, on port (0: a free one), tuned (tcp(nodelay), chardelay: false) or
  // with ser2net's defaults. Returns once it listens; false with the reason otherwise.
  // uucpLocks: ser2net takes and honours UUCP lock files in the system's lock folder.
  bool Start(const std::string& device, Mode mode, std::string& error, bool tuned = true,
             uint16_t port = 0, int baud = 115200, bool uucpLocks = false);
  // Ends it with signal and waits for its end.
  void Stop(int signal = SIGTERM);

  uint16_t Port() const { return port_; }
  // Whether ser2net has the device open now (it opens it for a client and closes it a moment
  // after the client has gone).
  bool HoldsDevice(const std::string& device) const;
  // rfc2217://127.0.0.1:PORT or socket://127.0.0.1:PORT.
  std::string Url() const;

 private:
  pid_t pid_ = -1;
  Mode mode_ = Mode::kRfc2217;
  uint16_t port_ = 0;
  std::string folder_;
};

// Accepts on a port of its own and relays each connection to 127.0.0.1:upstream, every chunk
// held back delay in each direction. One connection at a time; a close of either side closes
// both.
class DelayProxy {
 public:
  DelayProxy(uint16_t upstream, std::chrono::milliseconds delay);
  ~DelayProxy();
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;
  // 0 when it could not listen.
  uint16_t Port() const { return port_; }

 private:
  void Serve();
  uint16_t upstream_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  uint16_t port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace orlin::net::test
