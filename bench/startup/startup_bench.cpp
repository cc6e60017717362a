// Start-up to the first painted window: the console (the orlin program as it is installed,
// without arguments) against a minimal Qt widget program showing one empty window of the same
// size, and the same with one label (the font set-up that any text costs), all on the
// offscreen platform with a fresh settings folder. Each round starts each
// program once, the order turned round by round (bench/support/rounds.h); a round's time is
// from just before the fork to the line that the first paint writes (first_paint_probe.cpp),
// the program ending right after it; counter cpu_ms: the CPU time the program had used by then,
// which a loaded machine sways less than the time. With ORLIN_BENCH_CONSOLE_BEFORE naming
// another build of the console (an earlier revision's), that one runs in the rounds too.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rounds.h"

namespace {

constexpr int kRounds = 15;

std::string g_windowSize = "640x480";

// Starts the program, waits for its first paint; the milliseconds it took, or a negative
// number when it ended without painting. `size` receives the window's size, `cpuMs` the CPU
// milliseconds the program had used.
double FirstPaintMs(const std::vector<std::string>& command, std::string* size,
                    double* cpuMs = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() / ("orlin-startup-" + std::to_string(getpid()));
  std::filesystem::create_directories(config);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    setenv("ORLIN_FIRST_PAINT_FD", std::to_string(pipeFds[1]).c_str(), 1);
    setenv("LD_PRELOAD", ORLIN_FIRST_PAINT_PROBE, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  char line[64] = {};
  const ssize_t n = read(pipeFds[0], line, sizeof line - 1);
  const auto end = std::chrono::steady_clock::now();
  close(pipeFds[0]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(config, ec);
  if (n <= 0) return -1;
  int width = 0;
  int height = 0;
  double cpu = 0;
  if (std::sscanf(line, "%dx%d %lf", &width, &height, &cpu) != 3) return -1;
  if (size != nullptr) *size = std::to_string(width) + "x" + std::to_string(height);
  if (cpuMs != nullptr) *cpuMs = cpu;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

void Run(benchmark::State& state, const std::vector<std::string>& command) {
  for (auto _ : state) {
    double cpuMs = 0;
    const double ms = FirstPaintMs(command, nullptr, &cpuMs);
    if (ms < 0) {
      state.SkipWithError("the program ended without painting a window");
      return;
    }
    state.SetIterationTime(ms / 1000);
    state.counters["cpu_ms"] = cpuMs;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The console's window size, which the minimal program then takes.
  if (FirstPaintMs({ORLIN_CONSOLE_PROGRAM}, &g_windowSize) < 0) {
    std::fprintf(stderr, "startup bench: the console painted no window\n");
    return 1;
  }
  std::printf("window: %s\n", g_windowSize.c_str());
  std::vector<orlin::bench::Contender> contenders = {
      {"minimal_qt",
       [](benchmark::State& s) {
         Run(s, {ORLIN_MINIMAL_WINDOW_PROGRAM, g_windowSize});
       }},
      {"minimal_qt_with_a_label",
       [](benchmark::State& s) {
         Run(s, {ORLIN_MINIMAL_WINDOW_PROGRAM, g_windowSize, "Port:"});
       }},
      {"console", [](benchmark::State& s) { Run(s, {ORLIN_CONSOLE_PROGRAM}); }}};
  if (const char* before = std::getenv("ORLIN_BENCH_CONSOLE_BEFORE"); before && *before) {
    const std::string program = before;
    contenders.push_back({"console_before", [program](benchmark::State& s) { Run(s, {program}); }});
  }
  orlin::bench::RegisterComparison(
      "startup_to_first_paint_vs_minimal_qt", contenders, kRounds,
      [](benchmark::internal::Benchmark* bm) {
        bm->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
      });
  return orlin::bench::RunRounds(argc, argv);
}
