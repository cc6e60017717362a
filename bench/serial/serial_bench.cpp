// 16 MiB as 4096-byte MSG_DATA frames from the master end of a pseudo-terminal, read on the
// slave end two ways in the same run: frame by frame through ReceiveFrame over SerialRead,
// and as a plain poll+read loop that only counts bytes. The ratio of the two times is the
// host's overhead over the raw line.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "frame_codec.h"
#include "protocol.h"
#include "serial_port.h"

namespace {

constexpr size_t kPayloadSize = 4096;
constexpr size_t kTotalPayload = size_t{16} << 20;
constexpr size_t kFrames = kTotalPayload / kPayloadSize;
constexpr size_t kFrameSize = kPayloadSize + kFrameOverhead;

const char* const kFramedName = "BM_ReceiveFrameOverSerialRead";
const char* const kPlainName = "BM_PlainPollRead";

// The pseudo-terminal, the open port and the byte stream of all frames, shared by both runs.
struct Line {
  int master = -1;
  std::vector<uint8_t> stream;
  std::string error;

  Line() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[PATH_MAX];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
      error = "no pseudo-terminal";
      return;
    }
    const std::string path = name;
    if (!SerialOpen(std::wstring(path.begin(), path.end()), kDefaultBaudRate)) {
      error = SerialLastError();
      return;
    }
    ReadHook.store(SerialRead);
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

void BM_ReceiveFrameOverSerialRead(benchmark::State& state) {
  Line& line = TheLine();
  if (!line.error.empty()) return state.SkipWithError(line.error.c_str());
  std::vector<uint8_t> buffer(kPayloadSize);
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalPayload));
}

void BM_PlainPollRead(benchmark::State& state) {
  Line& line = TheLine();
  if (!line.error.empty()) return state.SkipWithError(line.error.c_str());
  const int fd = g_hComm.load();
  std::vector<uint8_t> buffer(kFrameSize);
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalPayload));
}

BENCHMARK(BM_ReceiveFrameOverSerialRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainPollRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The console's table, with the two times kept for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio() const {
    const auto framed = times_.find(kFramedName);
    const auto plain = times_.find(kPlainName);
    if (framed == times_.end() || plain == times_.end() || plain->second <= 0) return;
    std::printf("ReceiveFrame over SerialRead / plain poll+read: %.3f (%.1f ms against %.1f ms for 16 MiB)\n",
                framed->second / plain->second, framed->second, plain->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  SerialClose();
  return 0;
}
