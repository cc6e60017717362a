// Per frame, one core, hot caches, for 3- and 4-byte pixels at the usual camera sizes: OpenCV's
// quarter turn (the peer), memcpy of the frame (the bandwidth limit), the plain reference
// turn, each turn kernel, the kernel the preview picks for the frame, and (3-byte pixels, the
// capture's) the whole BufferCB (turn, black fill and the nearest-neighbour fit into a
// 1000 x 800 client area), interleaved in rounds. The table at the end gives each as the median
// of its rounds' ratios to OpenCV's time for the same frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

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

// Small enough to be copied into each contender's lambda, so a registered body depends on no loop
// variable of main.
struct Frame {
  FrameSize size;
  int bytesPerPixel;
};

// Strides are rounded up to a multiple of 4 bytes: a 641-pixel row of 3-byte pixels would take
// 1924 bytes instead of 1923. The sizes in kSizes come out unpadded (640 x 3 = 1920). A turned row
// holds one source column, so outStride comes from the height, and an output buffer needs
// outStride x width bytes.
TurnGeometry GeometryOf(const Frame& f) {
  TurnGeometry g;
  g.width = f.size.width;
  g.height = f.size.height;
  g.bytesPerPixel = f.bytesPerPixel;
  g.srcStride = (g.width * g.bytesPerPixel + 3) & ~3;
  g.outStride = (g.height * g.bytesPerPixel + 3) & ~3;
  g.bottomUp = false;  // GStreamer's frames are top-down
  return g;
}

// Fills any padding too. The bytes run 7, 138, 13, ... and, 131 being odd, repeat only after 256
// of them.
std::vector<uint8_t> FrameOf(const TurnGeometry& g) {
  std::vector<uint8_t> frame(static_cast<size_t>(g.srcStride) * g.height);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 131 + 7);
  return frame;
}

// Call after the timing loop, when iterations() is final. Only the source frame's bytes count, not
// those written: 921600 per iteration for 640x480 with 3-byte pixels.
void SetFrameCounters(benchmark::State& state, size_t frameBytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frameBytes));
  state.SetItemsProcessed(state.iterations());
}

void OpenCvRotate(benchmark::State& state, Frame size) {
  const TurnGeometry g = GeometryOf(size);
  std::vector<uint8_t> frame = FrameOf(g);
  const int type = g.bytesPerPixel == 3 ? CV_8UC3 : CV_8UC4;
  // Both Mats are headers over the vectors and copy nothing, so the vectors must outlive them. Mat
  // takes rows before columns, hence the swapped width and height of the turned one.
  const cv::Mat in(g.height, g.width, type, frame.data(), static_cast<size_t>(g.srcStride));
  std::vector<uint8_t> out(static_cast<size_t>(g.outStride) * g.width);
  cv::Mat turned(g.width, g.height, type, out.data(), static_cast<size_t>(g.outStride));
  for (auto _ : state) {
    cv::rotate(in, turned, cv::ROTATE_90_CLOCKWISE);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // cv::rotate allocates a new output when the Mat it is given has the wrong size or type; the
  // time would then include an allocation and out would stay unwritten.
  if (turned.data != out.data()) state.SkipWithError("OpenCV wrote elsewhere");
  SetFrameCounters(state, frame.size());
}

void Memcpy(benchmark::State& state, Frame size) {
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

void TurnReference(benchmark::State& state, Frame size) {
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

void TurnWith(benchmark::State& state, Frame size, TurnKernel kernel) {
  // A skipped run is left out of the reporter's samples, so an unavailable kernel gets no row in
  // the table of medians.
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

void TurnChosen(benchmark::State& state, Frame size) {
  const TurnGeometry g = GeometryOf(size);
  const std::vector<uint8_t> frame = FrameOf(g);
  std::vector<uint8_t> out(static_cast<size_t>(g.outStride) * g.width);
  // Decided before the timing starts, as it is after a camera's first frames.
  TurnChooser chooser;
  while (!chooser.Decided()) chooser.Turn(g, frame.data(), out.data());
  // The label appears only in the console lines; the table of medians carries counters alone,
  // hence the number below as well.
  state.SetLabel(TurnKernelName(chooser.Chosen()));
  // 0 portable, 1 ssse3, 2 avx2: which one shows in the table of medians.
  state.counters["kernel"] = static_cast<double>(chooser.Chosen());
  for (auto _ : state) {
    chooser.Turn(g, frame.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetFrameCounters(state, frame.size());
}

void WholeBufferCB(benchmark::State& state, Frame size) {
  const TurnGeometry g = GeometryOf(size);
  const std::vector<uint8_t> frame = FrameOf(g);
  MemoryFrameSink sink(kClient);
  auto* callback = new GrabberCB(&sink);
  callback->SetFormat(g.width, g.height, g.bytesPerPixel, false);
  const auto length = static_cast<int32_t>(frame.size());
  for (auto _ : state) {
    callback->BufferCB(0.0, frame.data(), length);
    benchmark::ClobberMemory();
  }
  // Each call must have completed one frame in the sink; otherwise the time would include calls
  // that drew nothing.
  if (sink.FramesCompleted() != static_cast<uint64_t>(state.iterations()))
    state.SkipWithError("frames not drawn");
  // Given up through Release, not delete, while the sink it points to still exists.
  callback->Release();
  SetFrameCounters(state, frame.size());
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kRounds = 5;
  for (int bpp : {3, 4}) {
    for (const FrameSize& size : kSizes) {
      // Captured by value below: the bodies run in RunRounds, after these loops have ended.
      const Frame f{size, bpp};
      // OpenCV must stay first, since RegisterComparison takes the first contender as the baseline
      // of the ratios.
      std::vector<orlin::bench::Contender> contenders = {
          {"opencv_rotate", [f](benchmark::State& s) { OpenCvRotate(s, f); }},
          {"memcpy", [f](benchmark::State& s) { Memcpy(s, f); }},
          {"turn_reference", [f](benchmark::State& s) { TurnReference(s, f); }}};
      for (TurnKernel kernel : {TurnKernel::Portable, TurnKernel::Ssse3, TurnKernel::Avx2})
        contenders.push_back({std::string("turn_") + TurnKernelName(kernel),
                              [f, kernel](benchmark::State& s) { TurnWith(s, f, kernel); }});
      contenders.push_back({"turn_chosen", [f](benchmark::State& s) { TurnChosen(s, f); }});
      if (bpp == 3)
        contenders.push_back({"buffercb", [f](benchmark::State& s) { WholeBufferCB(s, f); }});
      // Gives names such as "turn_24bit_640x480_vs_opencv", one comparison for each pixel size and
      // frame size.
      orlin::bench::RegisterComparison(
          "turn_" + std::to_string(bpp * 8) + "bit_" + size.label + "_vs_opencv", contenders,
          kRounds, [](benchmark::internal::Benchmark* b) {
            // At least 0.1 s per contender and round; the library picks the iteration count, and
            // the ratios compare times per iteration.
            b->Unit(benchmark::kMillisecond)->MinTime(0.1);
          });
    }
  }
  // Holds OpenCV to one thread, like the loops it is compared with. Registering has run no body
  // yet, so this is early enough, but it must come before RunRounds.
  cv::setNumThreads(1);
  return orlin::bench::RunRounds(argc, argv);
}
