#include "line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "module_state.h"

namespace orlin::sim {
namespace {

constexpr size_t kReadChunk = 65536;
// A serial driver's buffer: this much may wait for the paced line before writes are held back.
constexpr size_t kInFlightBytes = 4096;

}  // namespace

void LineReader::ReadAvailable(const Sink& sink) {
  {
    std::lock_guard lock(state_.mu);
    baud_ = state_.options.baud;
  }
  uint8_t buffer[kReadChunk];
  // The first read always happens: it is also how a hang-up is found.
  for (bool first = true;; first = false) {
    const Clock::time_point now = Clock::now();
    if (!first && baud_ > 0 && now < ReadableAt()) return;
    const size_t room = baud_ > 0 ? kInFlightBytes : sizeof buffer;
    const ssize_t n = read(fd_, buffer, room);
    if (n > 0) {
      Reopened();
      if (baud_ <= 0) {
        sink(buffer, static_cast<size_t>(n), now);
        continue;
      }
      // Byte by byte, so that a frame counts as arrived with its own last byte.
      for (ssize_t i = 0; i < n; ++i) sink(buffer + i, 1, clock_.Carry(1, now, baud_));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Reopened();
      return;
    }
    // EOF or EIO: on a pseudo-terminal this only means that no terminal side is open.
    if (kind_ == LineKind::kPtyMaster && (n == 0 || errno == EIO)) {
      if (!hungUp_) state_.Event("no terminal side open; waiting");
      hungUp_ = true;
      return;
    }
    state_.Event(n == 0 ? std::string("the line was closed by the peer")
                        : std::string("reading the line failed: ") + std::strerror(errno));
    failed_ = true;
    return;
  }
}

LineReader::Clock::time_point LineReader::ReadableAt() const {
  return baud_ > 0 ? clock_.FreeAtLeaving(kInFlightBytes) : Clock::time_point{};
}

void LineReader::Reopened() {
  if (hungUp_) state_.Event("a terminal side is open again");
  hungUp_ = false;
}

}  // namespace orlin::sim
