// The transfers from the simulated module paced at real line rates, interleaved in rounds: a
// snapshot, a template upload (device to host, "get") and a template download (host to
// device, "put"). An 8N1 line carries baud / 10 bytes a second; each run's "ratio" is its
// time against the time the line needs for the bytes moved (image or template), so 1.0 is
// the line's pace; "line_pct" is the same as a share (100 / ratio): the whole command, as the
// operator waits for it. The parts that are no line time are counted apart:
//   look_ms   from the start to the first byte the host sends: the look for waiting input
//             (stale bytes of a broken-off transfer are dropped before the first request);
//   save_ms   from the last chunk to the end: the file's atomic commit (fsync included) for
//             get and snapshot, the commit command for put;
//   wire_pct  the line's share from the first byte sent to the last chunk, without the two.
// "chunks_line_pct" is the snapshot's share from the end of its first chunk to the end of its
// last, without the command's start-up (the simulated camera's shot).
// The files go to memory (/dev/shm) where there is one: a disk's flush is no part of the line.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "fixed_prompt.h"
#include "lock_folder.h"
#include "line_collector.h"
#include "note_line.h"
#include "protocol.h"
#include "pty_simulator.h"
#include "rounds.h"
#include "serial_link_hooks.h"
#include "serial_port.h"
#include "transfers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 9;

// When the host first wrote to the line in this run: the look for waiting input is over.
std::atomic<Clock::time_point::rep> g_firstWrite{0};
int TimedWrite(const uint8_t* data, int count, int timeoutMs) {
  Clock::time_point::rep none = 0;
  g_firstWrite.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
  return SerialWrite(data, count, timeoutMs);
}

// One simulator per line rate, its port open, for the whole run.
struct Line {
  std::unique_ptr<orlin::sim::PtySimulator> simulator;
  uint16_t user = 0;
  fs::path dir;
  std::string error;

  explicit Line(int baud) {
    orlin::sim::SimOptions options;
    options.baud = baud;
    options.recordHostFrames = false;
    simulator = std::make_unique<orlin::sim::PtySimulator>(options);
    if (!simulator->Start(&error)) {
      error = "simulator: " + error;
      return;
    }
    user = simulator->Module().AddUser("bench", false);
    std::error_code ec;
    const fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    dir = base / ("orlin-bench-transfers-" + std::to_string(baud));
    fs::create_directories(dir);
    std::ofstream(dir / "put.bin", std::ios::binary)
        .write(std::string(orlin::sim::kTemplateSize, '\x5A').data(), orlin::sim::kTemplateSize);
  }
  ~Line() {
    if (!dir.empty()) fs::remove_all(dir);
  }
};

// The port is opened for the line of the running contender; reopened only when the rate changes.
Line* Open(int baud, benchmark::State& state) {
  static std::map<int, std::unique_ptr<Line>> lines;
  static int openBaud = 0;
  std::unique_ptr<Line>& line = lines[baud];
  if (!line) line = std::make_unique<Line>(baud);
  if (!line->error.empty()) {
    state.SkipWithError(line->error.c_str());
    return nullptr;
  }
  if (openBaud != baud) {
    SerialClose();
    const std::string& port = line->simulator->PortPath();
    if (!SerialOpen(std::wstring(port.begin(), port.end()), baud)) {
      state.SkipWithError(("serial: " + SerialLastError()).c_str());
      openBaud = 0;
      return nullptr;
    }
    openBaud = baud;
    LinkHooks hooks = SerialLinkHooks(&orlin::ops::LogNote);
    hooks.write = &TimedWrite;  // marks when the look for waiting input is over
    OpenLink(hooks);
  }
  return line.get();
}

enum class Kind { kSnapshot, kTemplateGet, kTemplatePut };

void Transfer(benchmark::State& state, Kind kind, int baud) {
  Line* line = Open(baud, state);
  if (line == nullptr) return;
  const fs::path target = line->dir / (kind == Kind::kSnapshot ? "capture.jpg" : "get.bin");
  orlin::ops::FixedPrompt prompt(true, kind == Kind::kTemplatePut ? line->dir / "put.bin" : target);
  const uint16_t id = line->user;
  uint64_t bytes = 0;
  double seconds = 0;
  uint64_t chunkBytes = 0;
  double chunkSeconds = 0;
  double saveSeconds = 0;
  double lookSeconds = 0;
  double wireSeconds = 0;
  for (auto _ : state) {
    orlin::ops::LineCollector log;
    Clock::time_point firstChunk{};
    uint64_t firstDone = 0;
    Clock::time_point lastChunk{};
    uint64_t lastDone = 0;
    auto progress = [&](uint64_t done, uint64_t) {
      lastChunk = Clock::now();
      lastDone = done;
      if (firstDone == 0) {
        firstChunk = lastChunk;
        firstDone = done;
      }
    };
    g_firstWrite.store(0);
    const auto start = Clock::now();
    const orlin::ops::FileResult result =
        kind == Kind::kSnapshot      ? orlin::ops::SnapUpload(prompt, log, progress)
        : kind == Kind::kTemplateGet ? orlin::ops::TemplateUpload(id, prompt, log, progress)
                                     : orlin::ops::TemplateDownload(id, prompt, log, progress);
    const Clock::time_point end = Clock::now();
    const std::chrono::duration<double> took = end - start;
    if (!result.Ok()) {
      state.SkipWithError("the transfer failed");
      return;
    }
    state.SetIterationTime(took.count());
    bytes += result.size;
    seconds += took.count();
    chunkBytes += lastDone - firstDone;
    chunkSeconds += std::chrono::duration<double>(lastChunk - firstChunk).count();
    saveSeconds += std::chrono::duration<double>(end - lastChunk).count();
    const Clock::time_point firstWrite{Clock::duration(g_firstWrite.load())};
    lookSeconds += std::chrono::duration<double>(firstWrite - start).count();
    wireSeconds += std::chrono::duration<double>(lastChunk - firstWrite).count();
  }
  if (seconds <= 0 || bytes == 0) return;
  const double lineSeconds = static_cast<double>(bytes) / (baud / 10.0);
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  state.counters["ratio"] = seconds / lineSeconds;
  state.counters["line_pct"] = 100.0 * lineSeconds / seconds;
  const auto runs = static_cast<double>(state.iterations());
  state.counters["save_ms"] = 1000.0 * saveSeconds / runs;
  state.counters["look_ms"] = 1000.0 * lookSeconds / runs;
  if (wireSeconds > 0) state.counters["wire_pct"] = 100.0 * lineSeconds / wireSeconds;
  if (kind == Kind::kSnapshot && chunkSeconds > 0)
    state.counters["chunks_line_pct"] =
        100.0 * static_cast<double>(chunkBytes) / chunkSeconds / (baud / 10.0);
}

void Register(int baud, int rounds) {
  const std::string b = std::to_string(baud);
  orlin::bench::RegisterComparison(
      "transfer_vs_line_" + b,
      {{"snapshot", [baud](benchmark::State& s) { Transfer(s, Kind::kSnapshot, baud); }},
       {"template_get", [baud](benchmark::State& s) { Transfer(s, Kind::kTemplateGet, baud); }},
       {"template_put", [baud](benchmark::State& s) { Transfer(s, Kind::kTemplatePut, baud); }}},
      rounds, [](benchmark::internal::Benchmark* bm) {
        bm->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
      });
}

}  // namespace

int main(int argc, char** argv) {
  const orlin::bench::PrivateLockFolder locks;
  Register(921600, kRounds);
  Register(115200, 1);
  const int rc = orlin::bench::RunRounds(argc, argv);
  SerialClose();
  return rc;
}
