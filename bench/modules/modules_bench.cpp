// A backup of 8 simulated modules of 100 users each at 921600 baud with one `orlinctl --all
// backup` against the backup of one of them, interleaved round by round. Every module runs in
// a child process of its own, so the eight should take about as long as one ("ratio" near 1;
// the goal is at most 1.25).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "pty_simulator.h"
#include "rounds.h"

#ifndef ORLINCTL_EXECUTABLE
#error "ORLINCTL_EXECUTABLE must name the orlinctl binary"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kBaud = 921600;
constexpr size_t kModules = 8;
constexpr size_t kUsers = 100;

// The simulated modules and their inventory, made once for all rounds.
struct Fleet {
  std::vector<std::unique_ptr<orlin::sim::PtySimulator>> simulators;
  fs::path dir;
  fs::path inventory;
  std::string error;

  Fleet() {
    dir = fs::temp_directory_path() / "orlin-bench-modules";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream file(dir / "modules.toml");
    for (size_t i = 0; i < kModules; ++i) {
      orlin::sim::SimOptions options;
      options.baud = kBaud;
      options.users = kUsers;
      options.recordHostFrames = false;
      auto simulator = std::make_unique<orlin::sim::PtySimulator>(options);
      if (!simulator->Start(&error)) return;
      file << "[door" << i + 1 << "]\nport = \"" << simulator->PortPath() << "\"\nbaud = " << kBaud
           << "\n";
      simulators.push_back(std::move(simulator));
    }
    inventory = dir / "modules.toml";
  }
  ~Fleet() {
    for (auto& s : simulators) s->Stop();
    fs::remove_all(dir);
  }
};

Fleet& TheFleet() {
  static Fleet fleet;
  return fleet;
}

void RunOrlinctl(benchmark::State& state, const std::vector<std::string>& args) {
  Fleet& fleet = TheFleet();
  if (fleet.simulators.size() != kModules) {
    state.SkipWithError(("simulator: " + fleet.error).c_str());
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    orlin::cli::ChildProcess child;
    std::string error;
    if (!child.Start(ORLINCTL_EXECUTABLE, args, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    const orlin::cli::ChildResult r = child.Finish();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (r.exitStatus != 0) {
      state.SkipWithError(("orlinctl failed: " + r.err).c_str());
      break;
    }
    state.SetIterationTime(took.count());
  }
}

void BM_OneModule(benchmark::State& state) {
  Fleet& fleet = TheFleet();
  if (fleet.simulators.empty()) return RunOrlinctl(state, {});
  RunOrlinctl(state, {"--port", fleet.simulators[0]->PortPath(), "--baud", std::to_string(kBaud),
                      "backup", (fleet.dir / "one").string()});
}

void BM_AllEightModules(benchmark::State& state) {
  Fleet& fleet = TheFleet();
  RunOrlinctl(state, {"--inventory", fleet.inventory.string(), "--all", "backup",
                      (fleet.dir / "all").string()});
}

}  // namespace

int main(int argc, char** argv) {
  orlin::bench::RegisterComparison(
      "backup_8_modules_vs_1",
      {{"one_module", BM_OneModule}, {"all_8_modules", BM_AllEightModules}}, 5,
      [](benchmark::internal::Benchmark* b) {
        b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
      });
  return orlin::bench::RunRounds(argc, argv);
}
