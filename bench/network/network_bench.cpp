// A module behind ser2net against the same module on its pseudo-terminal directly, interleaved in
// rounds: the status round trip (the median of 40 statuses per run) and a snapshot's transfer
// from the simulator paced at 921600 baud, through ser2net tuned (tcp(nodelay), chardelay:
// false) by RFC 2217 and as a raw socket, and through ser2net with its defaults. The ratio is
// each contender's time against the direct line's: for the round trip at most 1.15 is the goal,
// for the snapshot at most 1 / 0.98 (throughput at least 0.98 of the direct line's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixed_prompt.h"
#include "line_collector.h"
#include "lock_folder.h"
#include "network_peers.h"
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
using orlin::net::test::Ser2net;

constexpr int kBaud = 921600;
constexpr int kRounds = 9;
constexpr int kStatuses = 40;

enum class Route { kDirect, kRfc2217Tuned, kRawTuned, kRfc2217Defaults };

struct Bench {
  std::unique_ptr<orlin::sim::PtySimulator> simulator;
  std::map<Route, std::unique_ptr<Ser2net>> servers;
  fs::path dir;
  std::string error;
  Route open = Route::kDirect;
  bool isOpen = false;

  Bench() {
    if (!Ser2net::Installed()) {
      error = "ser2net is not installed";
      return;
    }
    orlin::sim::SimOptions options;
    options.baud = kBaud;
    options.recordHostFrames = false;
    simulator = std::make_unique<orlin::sim::PtySimulator>(options);
    if (!simulator->Start(&error)) return;
    const std::pair<Route, std::pair<Ser2net::Mode, bool>> routes[] = {
        {Route::kRfc2217Tuned, {Ser2net::Mode::kRfc2217, true}},
        {Route::kRawTuned, {Ser2net::Mode::kRaw, true}},
        {Route::kRfc2217Defaults, {Ser2net::Mode::kRfc2217, false}}};
    for (const auto& [route, how] : routes) {
      auto server = std::make_unique<Ser2net>();
      if (!server->Start(simulator->PortPath(), how.first, error, how.second, 0, kBaud)) return;
      servers[route] = std::move(server);
    }
    std::error_code ec;
    dir = (fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path()) /
          "orlin-bench-network";
    fs::create_directories(dir);
  }
  ~Bench() {
    SerialClose();
    if (!dir.empty()) fs::remove_all(dir);
  }

  std::string Name(Route route) const {
    return route == Route::kDirect ? simulator->PortPath() : servers.at(route)->Url();
  }

  // Opens the route's port, unless it is open already; ser2net may take a moment to let go of
  // the device after the last client, so a refusal is tried again.
  bool Open(Route route) {
    if (isOpen && open == route) return true;
    CloseLink();
    SerialClose();
    isOpen = false;
    // The direct line is shared with nobody: ser2net lets go of the device only a moment after
    // its client has gone.
    if (route == Route::kDirect) {
      const auto limit = Clock::now() + std::chrono::seconds(10);
      for (const auto& [other, server] : servers) {
        while (server->HoldsDevice(simulator->PortPath()) && Clock::now() < limit)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    const std::string name = Name(route);
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (SerialOpen(std::wstring(name.begin(), name.end()), kBaud)) {
        OpenLink(SerialLinkHooks(&orlin::ops::LogNote));
        open = route;
        isOpen = true;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = SerialLastError();
    return false;
  }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

void StatusRoundTrip(benchmark::State& state, Route route) {
  Bench& bench = TheBench();
  if (!bench.error.empty() || !bench.Open(route)) return state.SkipWithError(bench.error.c_str());
  for (auto _ : state) {
    std::vector<double> times;
    for (int i = 0; i < kStatuses; ++i) {
      uint8_t reply[4];
      uint16_t length = sizeof reply;
      uint8_t result = 0xEE;
      const auto start = Clock::now();
      const int rc = Transact(CMD_GET_STATUS, nullptr, 0, &result, reply, length, 300);
      times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      if (rc != 0 || result != 0) return state.SkipWithError("a status failed");
    }
    std::sort(times.begin(), times.end());
    state.SetIterationTime(times[times.size() / 2]);
  }
}

void Snapshot(benchmark::State& state, Route route) {
  Bench& bench = TheBench();
  if (!bench.error.empty() || !bench.Open(route)) return state.SkipWithError(bench.error.c_str());
  orlin::ops::FixedPrompt prompt(true, bench.dir / "capture.jpg");
  uint64_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    orlin::ops::LineCollector log;
    const auto start = Clock::now();
    const orlin::ops::FileResult result = orlin::ops::SnapUpload(prompt, log);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    if (!result.Ok()) return state.SkipWithError("the snapshot failed");
    state.SetIterationTime(took);
    bytes += result.size;
    seconds += took;
  }
  if (seconds > 0) state.counters["kB_per_s"] = static_cast<double>(bytes) / seconds / 1000.0;
}

void Register(const std::string& comparison, void (*body)(benchmark::State&, Route)) {
  const std::pair<const char*, Route> routes[] = {
      {"direct_pty", Route::kDirect},
      {"ser2net_rfc2217_tuned", Route::kRfc2217Tuned},
      {"ser2net_socket_tuned", Route::kRawTuned},
      {"ser2net_rfc2217_defaults", Route::kRfc2217Defaults}};
  std::vector<orlin::bench::Contender> contenders;
  for (const auto& [name, route] : routes)
    contenders.push_back({name, [body, route = route](benchmark::State& s) { body(s, route); }});
  orlin::bench::RegisterComparison(
      comparison, contenders, kRounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
      });
}

}  // namespace

int main(int argc, char** argv) {
  const orlin::bench::PrivateLockFolder locks;
  Register("status_round_trip", StatusRoundTrip);
  Register("snapshot_921600", Snapshot);
  const int rc = orlin::bench::RunRounds(argc, argv);
  SerialClose();
  return rc;
}
