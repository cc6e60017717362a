// The host's side of a line in the simulator tests: a pty master opened by hand, and a status
// request written on a descriptor with its reply read back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orlin::test {

inline const std::vector<uint8_t> kStatusRequest = {0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11};
inline const std::vector<uint8_t> kStatusReply = {0xEF, 0xAA, 0x00, 0x00, 0x03,
                                                  0x11, 0x00, 0x00, 0x12};

// A pty master, its terminal side unlocked and named in terminalName; -1 on failure.
inline int OpenPtyMaster(std::string& terminalName) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    return -1;
  }
  terminalName = name;
  return master;
}

// Writes request and reads until replySize bytes came, the line ended or 10 s passed.
inline std::vector<uint8_t> Exchange(int fd, const std::vector<uint8_t>& request,
                                     size_t replySize) {
  EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::vector<uint8_t> reply;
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

}  // namespace orlin::test
