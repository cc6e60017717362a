// ModuleSimulator::Serve on the two kinds of line without the serial layer: a pty master whose
// terminal side comes and goes, and a socket whose peer goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "module_simulator.h"
#include "sim_link.h"

namespace orlin::simtest {
namespace {

const Bytes kStatusRequest = {0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11};
const Bytes kStatusReply = {0xEF, 0xAA, 0x00, 0x00, 0x03, 0x11, 0x00, 0x00, 0x12};

Bytes Exchange(int fd, const Bytes& request, size_t replySize) {
  EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  Bytes reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reply.size() < replySize && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    uint8_t buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    reply.insert(reply.end(), buffer, buffer + n);
  }
  return reply;
}

int OpenTerminal(const char* name) {
  const int fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

TEST(ServeLine, APtyMasterWaitsOutATerminalSideThatIsClosedAndOpenedAgain) {
  std::atomic<bool> waiting{false};
  sim::SimOptions options;
  options.trace = [&](const std::string& line) {
    if (line.find("no terminal side open") != std::string::npos) waiting = true;
  };
  sim::ModuleSimulator module(options);
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  char name[128];
  ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
  std::atomic<sim::ServeEnd> end{sim::ServeEnd::kRefused};
  std::jthread server(
      [&](std::stop_token stop) { end = module.Serve(master, sim::LineKind::kPtyMaster, stop); });

  int terminal = OpenTerminal(name);
  EXPECT_EQ(Exchange(terminal, kStatusRequest, kStatusReply.size()), kStatusReply);
  close(terminal);
  ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }, 10000));
  terminal = OpenTerminal(name);
  EXPECT_EQ(Exchange(terminal, kStatusRequest, kStatusReply.size()), kStatusReply);
  close(terminal);

  server.request_stop();
  server.join();
  EXPECT_EQ(end.load(), sim::ServeEnd::kStopped);
}

TEST(ServeLine, ASocketLineEndsWhenItsPeerCloses) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  sim::ModuleSimulator module;
  std::atomic<sim::ServeEnd> end{sim::ServeEnd::kStopped};
  std::atomic<bool> served{false};
  std::jthread server([&](std::stop_token stop) {
    end = module.Serve(ends[0], sim::LineKind::kDevice, stop);
    served = true;
  });
  EXPECT_EQ(Exchange(ends[1], kStatusRequest, kStatusReply.size()), kStatusReply);
  close(ends[1]);
  ASSERT_TRUE(WaitUntil([&] { return served.load(); }, 10000));
  EXPECT_EQ(end.load(), sim::ServeEnd::kLineFailed);
}

TEST(ServeLine, ASimulatorWithAnUnreadableDatabaseRefusesToServe) {
  const std::string path = "/tmp/orlin-sim-refuse-" + std::to_string(getpid()) + ".json";
  {
    FILE* f = fopen(path.c_str(), "w");
    fputs("[", f);
    fclose(f);
  }
  sim::SimOptions options;
  options.databasePath = path;
  sim::ModuleSimulator module(options);
  EXPECT_FALSE(module.StartupError().empty());
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  EXPECT_EQ(module.Serve(ends[0], sim::LineKind::kDevice, {}), sim::ServeEnd::kRefused);
  close(ends[1]);
  unlink(path.c_str());
}

}  // namespace
}  // namespace orlin::simtest
