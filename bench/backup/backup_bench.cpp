// A backup of 100 users from the simulated module paced at 921600 baud, against the line
// time of the bytes it moves: every byte of both directions at ten bits a byte, one exchange
// after another (the protocol waits for each answer). "line_ratio" is that line time over the
// backup's time (1.0 = the line never idle); "ratio" its inverse, the backup's time against the
// line's, whose median over the rounds scripts/bench prints with the other comparisons.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "backup.h"
#include "line_collector.h"
#include "note_line.h"
#include "protocol.h"
#include "rounds.h"
#include "pty_simulator.h"
#include "serial_link_hooks.h"
#include "serial_port.h"

namespace {

void BM_Backup100Users(benchmark::State& state) {
  const int baud = static_cast<int>(state.range(0));
  orlin::sim::SimOptions options;
  options.baud = baud;
  options.users = 100;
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
  OpenLink(SerialLinkHooks(&orlin::ops::LogNote));
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orlin-bench-backup";
  std::filesystem::remove_all(dir);

  orlin::sim::ModuleSimulator& module = simulator.Module();
  std::vector<double> ratios;
  double lineSeconds = 0;
  double seconds = 0;
  for (auto _ : state) {
    orlin::ops::LineCollector log;
    const uint64_t sentBefore = module.BytesSent();
    const uint64_t receivedBefore = module.BytesReceived();
    const auto start = std::chrono::steady_clock::now();
    const orlin::ops::BackupResult result = orlin::ops::Backup({dir, port}, log);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!result.Ok() || result.manifest.users.size() != 100) {
      state.SkipWithError("the backup failed");
      break;
    }
    state.SetIterationTime(took.count());
    const uint64_t moved =
        module.BytesSent() - sentBefore + module.BytesReceived() - receivedBefore;
    const double line = static_cast<double>(moved) * 10.0 / baud;
    ratios.push_back(line / took.count());
    lineSeconds += line;
    seconds += took.count();
  }
  SerialClose();
  simulator.Stop();
  std::filesystem::remove_all(dir);
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  state.counters["backup_s"] = seconds / static_cast<double>(ratios.size());
  state.counters["line_s"] = lineSeconds / static_cast<double>(ratios.size());
  state.counters["line_ratio"] = median;
  state.counters["ratio"] = seconds / lineSeconds;
  std::printf(
      "backup of 100 users at %d baud: median line time / backup time = %.3f over %zu rounds\n",
      baud, median, ratios.size());
}

}  // namespace

int main(int argc, char** argv) {
  orlin::bench::RegisterComparison(
      "backup_vs_line_921600", {{"backup_100_users", BM_Backup100Users}}, 3,
      [](benchmark::internal::Benchmark* b) {
        b->Arg(921600)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
      });
  return orlin::bench::RunRounds(argc, argv);
}
