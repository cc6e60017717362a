/*
 * Supplies the far ends that network tests connect to, all on the loopback address: ser2net as a
 * child process, and a TCP proxy that delays what it passes on. Starting ser2net means writing its
 * configuration, forking, and watching the kernel's socket tables until the port listens; stopping
 * it signals the child and reaps it. The proxy has one thread that serves a client at a time and
 * keeps a queue for each direction. A pipe wakes that thread when the proxy is destroyed.
 */
#include "network_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace orlin::net::test {

namespace {

using Clock = std::chrono::steady_clock;

// Port 0 lets the kernel choose; bound gets the real number, and is left alone on failure. The
// caller owns the returned descriptor.
int ListenOn(uint16_t port, uint16_t& bound) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  // Lets a restarted listener take a port that still has old connections in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  bound = ntohs(address.sin_port);
  return fd;
}

int ConnectTo(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  const int on = 1;
  // Small frames go out at once, so Nagle's algorithm adds no delay of its own.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// send may take part of the bytes, so it is repeated for the rest. On false, some of them may
// already have gone out.
bool SendAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t n = send(fd, data, count, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The port is free on return but not reserved; 0 means that none was found.
uint16_t FreePort() {
  uint16_t port = 0;
  const int fd = ListenOn(0, port);
  if (fd >= 0) close(fd);
  return port;
}

// Looks in the kernel's tables because a trial connection would reach the server as a client.
bool Listening(uint16_t port) {
  char wanted[8];
  // The tables write ports as four hex digits: 4001 becomes :0FA1.
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // State 0A is LISTEN. Comparing the last five characters works for IPv4 and IPv6 addresses
      // alike, whatever their length.
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
        return true;
    }
  }
  return false;
}

Ser2net::~Ser2net() {
  Stop();
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

bool Ser2net::Installed() {
  return access("/usr/sbin/ser2net", X_OK) == 0 || access("/usr/bin/ser2net", X_OK) == 0;
}

bool Ser2net::Start(const std::string& device, Mode mode, std::string& error, bool tuned,
                    uint16_t port, int baud, bool uucpLocks) {
  // An earlier child has to be reaped before pid_ is overwritten.
  Stop();
  mode_ = mode;
  port_ = port != 0 ? port : FreePort();
  if (folder_.empty()) {
    char pattern[] = "/tmp/orlin-ser2net-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      error = "no temporary folder";
      return false;
    }
    folder_ = pattern;
  }
  const std::string config = folder_ + "/ser2net.yaml";
  {
    // The enclosing block closes the file, and so flushes it, before the child reads it.
    std::ofstream yaml(config);
    const std::string accepter = std::string(mode == Mode::kRfc2217 ? "telnet(rfc2217)," : "") +
                                 (tuned ? "tcp(nodelay)" : "tcp") + ",127.0.0.1," +
                                 std::to_string(port_);
    yaml << "connection: &module\n"
         << "    accepter: " << accepter << "\n"
         << "    connector: serialdev," << device << "," << baud << "n81,local\n";
    if (tuned) yaml << "    options:\n      chardelay: false\n";
  }
  const std::string program =
      access("/usr/sbin/ser2net", X_OK) == 0 ? "/usr/sbin/ser2net" : "/usr/bin/ser2net";
  const std::string log = folder_ + "/ser2net.log";
  const std::string pidFile = folder_ + "/ser2net.pid";
  // The paths are put together before the fork, which leaves the child little to do before exec.
  pid_ = fork();
  if (pid_ < 0) {
    error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // -u: no UUCP lock files; -n: in the foreground, so that the test ends it by its pid.
    if (uucpLocks) {
      execl(program.c_str(), program.c_str(), "-n", "-c", config.c_str(), "-P", pidFile.c_str(),
            static_cast<char*>(nullptr));
    } else {
      execl(program.c_str(), program.c_str(), "-n", "-u", "-c", config.c_str(), "-P",
            pidFile.c_str(), static_cast<char*>(nullptr));
    }
    // Reached when execl fails. _exit skips the parent's exit handlers and buffered output, which
    // the child has inherited as copies.
    _exit(127);
  }
  const auto limit = Clock::now() + std::chrono::seconds(30);
  while (!Listening(port_)) {
    int status = 0;
    // A child that ended early is reaped here, so pid_ is cleared to keep Stop from signalling a
    // number that may be reused. Its log becomes the error text.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream in(log);
      error = "ser2net ended at start: " +
              std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      return false;
    }
    if (Clock::now() > limit) {
      error = "ser2net does not listen on " + std::to_string(port_);
      Stop(SIGKILL);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Ser2net::Stop(int signal) {
  // Besides skipping a stopped server, this keeps 0 and -1 from kill, which would take them as
  // whole groups of processes.
  if (pid_ <= 0) return;
  kill(pid_, signal);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool Ser2net::HoldsDevice(const std::string& device) const {
  if (pid_ <= 0) return false;
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid_) + "/fd";
  // With an error code given, a folder that cannot be read yields an empty range, and the answer
  // is false.
  for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path(), linkError).string() == device) return true;
  }
  return false;
}

std::string Ser2net::Url() const {
  return std::string(mode_ == Mode::kRfc2217 ? "rfc2217" : "socket") +
         "://127.0.0.1:" + std::to_string(port_);
}

DelayProxy::DelayProxy(uint16_t upstream, std::chrono::milliseconds delay)
    : upstream_(upstream), delay_(delay) {
  listener_ = ListenOn(0, port_);
  if (listener_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) {
    // Port 0 tells the user that the proxy did not start; no thread runs then.
    port_ = 0;
    return;
  }
  thread_ = std::thread([this] { Serve(); });
}

DelayProxy::~DelayProxy() {
  if (thread_.joinable()) {
    const char byte = 1;
    // The byte makes the pipe readable, which ends either of the thread's two polls.
    [[maybe_unused]] const ssize_t n = write(stop_[1], &byte, 1);
    thread_.join();
  }
  for (const int fd : {listener_, stop_[0], stop_[1]}) {
    if (fd >= 0) close(fd);
  }
}

void DelayProxy::Serve() {
  struct Held {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
  };
  for (;;) {
    pollfd waiting[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(waiting, 2, -1) < 0) continue;
    if (waiting[1].revents != 0) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = ConnectTo(upstream_);
    if (server < 0) {
      close(client);
      continue;
    }
    const int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const int ends[2] = {client, server};
    // Made anew for each client, so that nothing held for one reaches the next.
    std::deque<Held> held[2];  // [0]: client to server, [1]: server to client
    bool open = true;
    while (open) {
      int waitMs = -1;
      const Clock::time_point now = Clock::now();
      for (auto& queue : held) {
        if (queue.empty()) continue;
        // The delay is the same for all chunks, so the front one is due first. Rounding up, 0.4 ms
        // to 1 ms, avoids waking just too early and spinning with a wait of 0.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(queue.front().due - now).count();
        const int ms = left < 0 ? 0 : static_cast<int>(left);
        waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
      }
      pollfd watched[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(watched, 3, waitMs) < 0) continue;
      if (watched[2].revents != 0) {
        close(client);
        close(server);
        return;
      }
      for (int side = 0; side < 2 && open; ++side) {
        // Hang-ups and errors count too; recv then reports them as 0 or -1.
        if (watched[side].revents == 0) continue;
        uint8_t buffer[65536];
        const ssize_t n = recv(ends[side], buffer, sizeof buffer, 0);
        if (n <= 0) {
          // When one end closes, both connections are closed and bytes still held are dropped.
          open = false;
          break;
        }
        held[side].push_back({Clock::now() + delay_, std::vector<uint8_t>(buffer, buffer + n)});
      }
      for (int side = 0; side < 2 && open; ++side) {
        while (!held[side].empty() && held[side].front().due <= Clock::now()) {
          // A reference into the queue, so the chunk is popped after it was sent.
          const std::vector<uint8_t>& bytes = held[side].front().bytes;
          if (!SendAll(ends[1 - side], bytes.data(), bytes.size())) open = false;
          held[side].pop_front();
        }
      }
    }
    close(client);
    close(server);
  }
}

}  // namespace orlin::net::test
