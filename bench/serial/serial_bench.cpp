// 16 MiB as 4096-byte MSG_DATA frames from the master end of a pseudo-terminal, read on the
// slave end two ways, interleaved in rounds: frame by frame through ReceiveFrame over
// SerialRead, and as a plain poll+read loop that only counts bytes. The median of the rounds'
// time ratios is the host's overhead over the raw line; "reads_per_frame" counts the ReadHook
// calls that ReceiveFrame made, "os_reads_per_frame" the read() system calls of either reader
// (from /proc/thread-self/io; 0 where the kernel does not count them).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "frame_codec.h"
#include "protocol.h"
#include "rounds.h"
#include "serial_port.h"

namespace {

constexpr size_t kPayloadSize = 4096;
constexpr size_t kTotalPayload = size_t{16} << 20;
constexpr size_t kFrames = kTotalPayload / kPayloadSize;
constexpr size_t kFrameSize = kPayloadSize + kFrameOverhead;

constexpr int kRounds = 31;

// The read() system calls this thread has made so far, 0 when the kernel does not tell.
double OsReads() {
  FILE* io = std::fopen("/proc/thread-self/io", "r");
  if (io == nullptr) return 0;
  char line[128];
  double reads = 0;
  while (std::fgets(line, sizeof line, io) != nullptr) {
    if (std::sscanf(line, "syscr: %lf", &reads) == 1) break;
  }
  std::fclose(io);
  return reads;
}

double PerFrame(double count, const benchmark::State& state) {
  return count / static_cast<double>(state.iterations() * kFrames);
}

// SerialRead, counted.
int g_reads = 0;
int CountedRead(uint8_t* buffer, int maximum, int timeoutMs) {
  ++g_reads;
  return SerialRead(buffer, maximum, timeoutMs);
}

// The pseudo-terminal, the open port and the byte stream of all frames, shared by both runs.
struct Line {
  int master = -1;
  std::vector<uint8_t> stream;
  std::string error;

  Line() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[PATH_MAX];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
      error = "no pseudo-terminal";
      return;
    }
    const std::string path = name;
    if (!SerialOpen(std::wstring(path.begin(), path.end()), kDefaultBaudRate)) {
      error = SerialLastError();
      return;
    }
    ReadHook.store(CountedRead);
    stream.resize(kFrames * kFrameSize);
    std::vector<uint8_t> payload(kPayloadSize);
    for (size_t frame = 0; frame < kFrames; ++frame) {
      for (size_t i = 0; i < kPayloadSize; ++i) payload[i] = static_cast<uint8_t>(frame + i * 13);
      EncodeFrame(MSG_DATA, payload.data(), kPayloadSize, stream.data() + frame * kFrameSize);
    }
  }

  // Sends the whole stream on a thread of its own, as the module would.
  std::thread Send() const {
    return std::thread([this] {
      size_t done = 0;
      while (done < stream.size()) {
        const ssize_t n = write(master, stream.data() + done, stream.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
      }
    });
  }
};

Line& TheLine() {
  static Line line;
  return line;
}

void ReceiveFrameOverSerialRead(benchmark::State& state) {
  Line& line = TheLine();
  if (!line.error.empty()) return state.SkipWithError(line.error.c_str());
  std::vector<uint8_t> buffer(kPayloadSize);
  g_reads = 0;
  const double osReadsBefore = OsReads();
  for (auto _ : state) {
    std::thread sender = line.Send();
    for (size_t frame = 0; frame < kFrames; ++frame) {
      uint8_t type = 0;
      uint16_t length = kPayloadSize;
      if (ReceiveFrame(type, buffer.data(), length, 5000) != 0 || length != kPayloadSize) {
        sender.join();
        return state.SkipWithError("a frame was lost");
      }
      benchmark::DoNotOptimize(buffer.data());
    }
    sender.join();
  }
  const double osReads = OsReads() - osReadsBefore;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalPayload));
  state.counters["reads_per_frame"] = PerFrame(g_reads, state);
  state.counters["os_reads_per_frame"] = PerFrame(osReads, state);
}

void PlainPollRead(benchmark::State& state) {
  Line& line = TheLine();
  if (!line.error.empty()) return state.SkipWithError(line.error.c_str());
  const int fd = g_hComm.load();
  std::vector<uint8_t> buffer(kFrameSize);
  const double osReadsBefore = OsReads();
  for (auto _ : state) {
    std::thread sender = line.Send();
    size_t got = 0;
    while (got < line.stream.size()) {
      pollfd watched{fd, POLLIN, 0};
      if (poll(&watched, 1, 5000) <= 0) break;
      const ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      benchmark::DoNotOptimize(buffer.data());
    }
    sender.join();
    if (got != line.stream.size()) return state.SkipWithError("bytes were lost");
  }
  const double osReads = OsReads() - osReadsBefore;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalPayload));
  state.counters["os_reads_per_frame"] = PerFrame(osReads, state);
}

}  // namespace

int main(int argc, char** argv) {
  orlin::bench::RegisterComparison(
      "receive_16MiB_pty",
      {{"poll_read_loop", PlainPollRead}, {"ReceiveFrame_SerialRead", ReceiveFrameOverSerialRead}},
      kRounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
      });
  const int rc = orlin::bench::RunRounds(argc, argv);
  SerialClose();
  return rc;
}
