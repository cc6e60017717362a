// Per frame, one core, hot caches: memcpy of the frame (the bandwidth limit), the plain
// reference turn, each turn kernel, and the whole BufferCB (turn, black fill and the
// nearest-neighbour fit into a 1000 x 800 client area), interleaved in rounds per frame size.
// The table at the end gives each as the median of its rounds' ratios to the memcpy of the
// same frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame_turn.h"
#include "grabber_cb.h"
#include "memory_frame_sink.h"
#include "rounds.h"
#include "turn_reference.h"

namespace {

using namespace DShowPreview;

struct FrameSize {
  const char* label;
  int width;
  int height;
};

constexpr FrameSize kSizes[] = {
    {"640x480", 640, 480}, {"1280x720", 1280, 720}, {"1920x1080", 1920, 1080}};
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
  if (sink.FramesCompleted() != static_cast<uint64_t>(state.iterations()))
    state.SkipWithError("frames not drawn");
  callback->Release();
  SetFrameCounters(state, frame.size());
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kRounds = 5;
  for (const FrameSize& size : kSizes) {
    std::vector<orlin::bench::Contender> contenders = {
        {"memcpy", [size](benchmark::State& s) { Memcpy(s, size); }},
        {"turn_reference", [size](benchmark::State& s) { TurnReference(s, size); }}};
    for (TurnKernel kernel : {TurnKernel::Portable, TurnKernel::Ssse3, TurnKernel::Avx2})
      contenders.push_back({std::string("turn_") + TurnKernelName(kernel),
                            [size, kernel](benchmark::State& s) { TurnWith(s, size, kernel); }});
    contenders.push_back({"buffercb", [size](benchmark::State& s) { WholeBufferCB(s, size); }});
    orlin::bench::RegisterComparison(
        std::string("preview_vs_memcpy_") + size.label, contenders, kRounds,
        [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(0.1); });
  }
  std::printf("best kernel here: %s\n", TurnKernelName(BestTurnKernel()));
  return orlin::bench::RunRounds(argc, argv);
}
