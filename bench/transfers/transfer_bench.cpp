// Snapshot transfers from the simulated module paced at 921600 and 115200 baud. An 8N1 line
// carries baud / 10 bytes a second; "line_pct" is the image bytes achieved per second of the
// whole command (snap, size, every chunk) as a share of that; "chunks_line_pct" the same from
// the end of the first chunk to the end of the last, without the command's start-up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "fixed_prompt.h"
#include "line_collector.h"
#include "note_line.h"
#include "transfers.h"
#include "protocol.h"
#include "serial_port.h"
#include "pty_simulator.h"

namespace {

void BM_SnapshotTransfer(benchmark::State& state) {
  const int baud = static_cast<int>(state.range(0));
  orlin::sim::SimOptions options;
  options.baud = baud;
  options.recordHostFrames = false;
  orlin::sim::PtySimulator simulator(options);
  std::string error;
  if (!simulator.Start(&error)) {
    state.SkipWithError(("simulator: " + error).c_str());
    return;
  }
  const std::string& port = simulator.PortPath();
  if (!SerialOpen(std::wstring(port.begin(), port.end()), baud)) {
    state.SkipWithError(("serial: " + SerialLastError()).c_str());
    return;
  }
  WriteHook = &SerialWrite;
  ReadHook = &SerialRead;
  NoteHook = &orlin::ops::LogNote;

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orlin-bench-transfers";
  std::filesystem::create_directories(dir);
  orlin::ops::FixedPrompt prompt(true, dir / "capture.jpg");
  uint64_t bytes = 0;
  double seconds = 0;
  uint64_t chunkBytes = 0;
  double chunkSeconds = 0;
  for (auto _ : state) {
    orlin::ops::LineCollector log;
    using Clock = std::chrono::steady_clock;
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
    const auto start = Clock::now();
    const orlin::ops::FileResult result = orlin::ops::SnapUpload(prompt, log, progress);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!result.Ok()) {
      state.SkipWithError("the snapshot failed");
      break;
    }
    state.SetIterationTime(took.count());
    bytes += result.size;
    seconds += took.count();
    chunkBytes += lastDone - firstDone;
    chunkSeconds += std::chrono::duration<double>(lastChunk - firstChunk).count();
  }
  SerialClose();
  simulator.Stop();
  std::filesystem::remove_all(dir);
  if (seconds <= 0) return;
  const double lineBytesPerSecond = baud / 10.0;
  state.counters["image_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  state.counters["bytes_per_s"] = static_cast<double>(bytes) / seconds;
  state.counters["line_bytes_per_s"] = lineBytesPerSecond;
  state.counters["line_pct"] = 100.0 * static_cast<double>(bytes) / seconds / lineBytesPerSecond;
  if (chunkSeconds > 0)
    state.counters["chunks_line_pct"] =
        100.0 * static_cast<double>(chunkBytes) / chunkSeconds / lineBytesPerSecond;
}

BENCHMARK(BM_SnapshotTransfer)->Arg(921600)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotTransfer)->Arg(115200)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
