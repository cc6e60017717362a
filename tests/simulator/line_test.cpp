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
#include "pty_line.h"
#include "sim_link.h"

namespace orlin::test {
namespace {

int OpenTerminal(const std::string& name) {
  const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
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
  std::string name;
  const int master = OpenPtyMaster(name);
  ASSERT_GE(master, 0);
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
}  // namespace orlin::test
