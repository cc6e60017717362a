// The UUCP lock shared with a real ser2net given the same link to the port: ser2net names its
// lock after the path it was given (LCK.._tmp_module for /tmp/module), Orlin after the device
// the link leads to. Each refuses the port while the other holds it, so that the two never
// open the same device and split the module's replies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "frame_codec.h"
#include "network_peers.h"
#include "protocol.h"
#include "pty_simulator.h"
#include "serial_port.h"

namespace orlin::net::test {
namespace {

namespace fs = std::filesystem;

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What fd brings until it closes, or has brought at least count bytes; a generous bound ends
// the wait if neither comes.
std::string ReadFrom(int fd, size_t count) {
  std::string text;
  pollfd readable{fd, POLLIN, 0};
  while (text.size() < count && poll(&readable, 1, 20000) > 0) {
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

class Ser2netLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed";
    if (access("/run/lock", W_OK) != 0) GTEST_SKIP() << "the lock folder /run/lock is not writable";
    sim::SimOptions options;
    simulator_ = std::make_unique<sim::PtySimulator>(options);
    std::string error;
    ASSERT_TRUE(simulator_->Start(&error)) << error;
    link_ = fs::temp_directory_path() / ("orlin-ser2net-lock-" + std::to_string(getpid()));
    fs::remove(link_);
    fs::create_symlink(simulator_->PortPath(), link_);
    lockName_ = "LCK.." + link_.string();
    for (char& c : lockName_) {
      if (c == '/') c = '_';
    }
  }
  void TearDown() override {
    SerialClose();
    ser2net_.Stop();
    std::error_code ignored;
    fs::remove(link_, ignored);
    if (simulator_) simulator_->Stop();
  }

  std::unique_ptr<sim::PtySimulator> simulator_;
  Ser2net ser2net_;
  fs::path link_;
  std::string lockName_;  // ser2net's: the link's path with '/' as '_'
};

TEST_F(Ser2netLockTest, PortThatSer2netHoldsThroughALinkIsRefused) {
  std::string error;
  ASSERT_TRUE(ser2net_.Start(link_.string(), Ser2net::Mode::kRaw, error, true, 0, 115200, true))
      << error;
  const int client = Connect(ser2net_.Port());
  ASSERT_GE(client, 0);
  // A status exchange through ser2net: once the module answers, ser2net has opened the device,
  // and taken its lock before.
  uint8_t frame[kFrameOverhead];
  const size_t length = EncodeFrame(CMD_GET_STATUS, nullptr, 0, frame);
  ASSERT_EQ(write(client, frame, length), static_cast<ssize_t>(length));
  ASSERT_FALSE(ReadFrom(client, 1).empty()) << "no reply through ser2net";

  EXPECT_FALSE(SerialOpen(link_.wstring(), kDefaultBaudRate));
  const SerialOpenError e = SerialLastFailure();
  EXPECT_EQ(e.kind, OpenFailure::kBusy);
  EXPECT_NE(e.cause.find("the lock file /run/lock/" + lockName_ + " of ser2net (PID "),
            std::string::npos)
      << e.cause;
  close(client);
}

TEST_F(Ser2netLockTest, Ser2netGivenTheSameLinkRefusesThePortOrlinHolds) {
  ASSERT_TRUE(SerialOpen(link_.wstring(), kDefaultBaudRate)) << SerialLastError();
  std::string error;
  ASSERT_TRUE(ser2net_.Start(link_.string(), Ser2net::Mode::kRaw, error, true, 0, 115200, true))
      << error;
  const int client = Connect(ser2net_.Port());
  ASSERT_GE(client, 0);
  // ser2net says why it cannot open the device, and closes the connection.
  const std::string said = ReadFrom(client, 4096);
  close(client);
  EXPECT_NE(said.find("already in use"), std::string::npos) << said;
}

}  // namespace
}  // namespace orlin::net::test
