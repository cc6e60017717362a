#include "line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "module_state.h"

namespace orlin::sim {
namespace {

constexpr size_t kReadChunk = 65536;

}  // namespace

void LineReader::ReadAvailable(const Sink& sink) {
  uint8_t buffer[kReadChunk];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      Reopened();
      sink(buffer, static_cast<size_t>(n));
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

void LineReader::Reopened() {
  if (hungUp_) state_.Event("a terminal side is open again");
  hungUp_ = false;
}

}  // namespace orlin::sim
