// Per frame, one core, hot caches: memcpy of the frame (the bandwidth limit), the plain
// reference turn, each turn kernel, and the whole BufferCB (turn, black fill and the
// nearest-neighbour fit into a 1000 x 800 client area). A table at the end gives each as a
// ratio to the memcpy of the same frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>
#include <string>
#include <vector>

#include "frame_turn.h"
#include "grabber_cb.h"
#include "memory_frame_sink.h"
#include "turn_reference.h"

namespace {

using namespace DShowPreview;

struct FrameSize {
  const char* label;
  int width;
  int height;
};

constexpr FrameSize kSizes[] = {{"640x480", 640, 480}, {"1280x720", 1280, 720}, {"1920x1080", 1920, 1080}};
constexpr ClientSize kClient{1000, 800};

TurnGeometry GeometryOf(const FrameSize& size) {
  TurnGeometry g;
  g.width = size.width;
  g.height = size.height;
  g.bytesPerPixel = 3;
  g.srcStride = (size.width * 3 + 3) & ~3;
  g.outStride = (size.height * 3 + 3) & ~3;
  g.bottomUp = false;  // GStreamer's frames are top-down
  return g;
}

std::vector<uint8_t> FrameOf(const TurnGeometry& g) {
  std::vector<uint8_t> frame(static_cast<size_t>(g.srcStride) * g.height);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 131 + 7);
  return frame;
}

void SetFrameCounters(benchmark::State& state, size_t frameBytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frameBytes));
  state.SetItemsProcessed(state.iterations());
}

void Memcpy(benchmark::State& state, FrameSize size) {
  const TurnGeometry g = GeometryOf(size);
  const std::vector<uint8_t> frame = FrameOf(g);
  std::vector<uint8_t> out(frame.size());
  for (auto _ : state) {
    std::memcpy(out.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetFrameCounters(state, frame.size());
}

void TurnReference(benchmark::State& state, FrameSize size) {
  const TurnGeometry g = GeometryOf(size);
  const std::vector<uint8_t> frame = FrameOf(g);
  std::vector<uint8_t> out(static_cast<size_t>(g.outStride) * g.width);
  for (auto _ : state) {
    TurnFrameReference(g, frame.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetFrameCounters(state, frame.size());
}

void TurnWith(benchmark::State& state, FrameSize size, TurnKernel kernel) {
  if (!TurnKernelAvailable(kernel)) {
    state.SkipWithError("kernel not available on this processor");
    return;
  }
  const TurnGeometry g = GeometryOf(size);
  const std::vector<uint8_t> frame = FrameOf(g);
  std::vector<uint8_t> out(static_cast<size_t>(g.outStride) * g.width);
  for (auto _ : state) {
    TurnFrameWith(kernel, g, frame.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetFrameCounters(state, frame.size());
}

void WholeBufferCB(benchmark::State& state, FrameSize size) {
  const TurnGeometry g = GeometryOf(size);
  const std::vector<uint8_t> frame = FrameOf(g);
  MemoryFrameSink sink(kClient);
  auto* callback = new GrabberCB(&sink);
  callback->SetFormat(g.width, g.height, 3, false);
  const auto length = static_cast<int32_t>(frame.size());
  for (auto _ : state) {
    callback->BufferCB(0.0, frame.data(), length);
    benchmark::ClobberMemory();
  }
  if (sink.FramesCompleted() != static_cast<uint64_t>(state.iterations())) state.SkipWithError("frames not drawn");
  callback->Release();
  SetFrameCounters(state, frame.size());
}

// The console table as usual, then per frame size each step as a ratio to its memcpy.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions the median stands for the benchmark, otherwise its one run.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = run.run_name.function_name;
      const size_t slash = name.find('/');
      const double ms = run.GetAdjustedRealTime();  // in the run's unit, milliseconds
      Row* row = Find(name);
      if (row == nullptr) {
        m_rows.push_back({name, name.substr(0, slash), name.substr(slash + 1), ms});
      } else if (median) {
        row->ms = ms;
      }
    }
  }

  void Finalize() override {
    std::map<std::string, double> memcpyMs;
    for (const Row& row : m_rows) {
      if (row.step == "memcpy") memcpyMs[row.size] = row.ms;
    }
    std::printf("\n%-10s  %-16s  %10s  %9s\n", "frame", "step", "ms/frame", "x memcpy");
    for (const Row& row : m_rows) {
      const double base = memcpyMs.count(row.size) != 0 ? memcpyMs[row.size] : 0.0;
      std::printf("%-10s  %-16s  %10.3f  %9.1f\n", row.size.c_str(), row.step.c_str(), row.ms,
                  base > 0 ? row.ms / base : 0.0);
    }
    std::printf("best kernel here: %s\n", TurnKernelName(BestTurnKernel()));
    ConsoleReporter::Finalize();
  }

 private:
  struct Row {
    std::string name;
    std::string size;
    std::string step;
    double ms;
  };
  Row* Find(const std::string& name) {
    for (Row& row : m_rows) {
      if (row.name == name) return &row;
    }
    return nullptr;
  }
  std::vector<Row> m_rows;
};

}  // namespace

int main(int argc, char** argv) {
  for (const FrameSize& size : kSizes) {
    const std::string label = size.label;
    benchmark::RegisterBenchmark((label + "/memcpy").c_str(), Memcpy, size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((label + "/turn_reference").c_str(), TurnReference, size)
        ->Unit(benchmark::kMillisecond);
    for (TurnKernel kernel : {TurnKernel::Portable, TurnKernel::Ssse3, TurnKernel::Avx2}) {
      benchmark::RegisterBenchmark((label + "/turn_" + TurnKernelName(kernel)).c_str(), TurnWith, size, kernel)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark((label + "/buffercb").c_str(), WholeBufferCB, size)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
