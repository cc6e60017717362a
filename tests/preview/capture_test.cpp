// The capture chain end to end: GStreamer's device monitor, the test-pattern camera, decodebin,
// videoconvert and the app sink, with frames drawn into a sink in memory.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>
#include <chrono>
#include <functional>
#include <thread>

#include "device_search.h"
#include "fit_and_centre.h"
#include "media_framework.h"
#include "memory_frame_sink.h"
#include "preview.h"
#include "test_pattern_camera.h"

namespace DShowPreview::test {
namespace {

using namespace std::chrono_literals;

// Records how the streaming thread uses the sink: frames inside BeginFrame..EndFrame, and any
// frame that starts after the test said the preview had stopped.
class WatchedSink final : public FrameSink {
 public:
  explicit WatchedSink(ClientSize size, std::chrono::milliseconds perFrame = 0ms)
      : m_inner(size), m_perFrame(perFrame) {}

  ClientSize ClientSizeNow() const override { return m_inner.ClientSizeNow(); }
  Canvas BeginFrame(int width, int height) override {
    m_inside.fetch_add(1);
    if (m_stopped.load()) m_late.fetch_add(1);
    // A slow frame keeps the streaming thread inside while the test stops the preview.
    if (m_perFrame > 0ms) std::this_thread::sleep_for(m_perFrame);
    return m_inner.BeginFrame(width, height);
  }
  void EndFrame() override {
    m_inner.EndFrame();
    m_inside.fetch_sub(1);
  }

  void MarkStopped() { m_stopped = true; }
  int Inside() const { return m_inside.load(); }
  int Late() const { return m_late.load(); }
  uint64_t Frames() const { return m_inner.FramesCompleted(); }
  MemoryFrameSink& Inner() { return m_inner; }

 private:
  MemoryFrameSink m_inner;
  std::chrono::milliseconds m_perFrame;
  std::atomic<int> m_inside{0};
  std::atomic<int> m_late{0};
  std::atomic<bool> m_stopped{false};
};

// Generous: the first frame needs the plugins loaded and the chain negotiated, on a loaded machine.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Succeeded(InitMediaFramework()));
    EnableTestPatternCamera(true);
    // Generous for the same reason as WaitFor; the tests of a source that never delivers set
    // their own.
    SetFirstFrameLimit(60s);
  }
  void TearDown() override {
    SetTestPatternSource("");
    SetFirstFrameLimit(3s);
    UninitMediaFramework();
  }

  const std::wstring camera = kTestPatternCameraName;
};

TEST_F(Capture, FramesArriveTurnedFittedAndCentred) {
  WatchedSink sink({1000, 500});
  Preview preview;
  ASSERT_EQ(preview.Start(&sink, camera), S_OK);
  ASSERT_TRUE(WaitFor([&] { return sink.Frames() >= 3; }));
  preview.Stop();

  ASSERT_TRUE(sink.Inner().TakeLatest());
  const MemoryPicture& picture = sink.Inner().Latest();
  ASSERT_EQ(picture.width, 1000);
  ASSERT_EQ(picture.height, 500);
  // 640 x 480 turned is 480 x 640: fitted to 375 x 500 at x 312, black on either side.
  const DestRect dest = FitAndCentre(1000, 500, 480, 640);
  ASSERT_EQ(dest, (DestRect{312, 0, 375, 500}));
  int lit = 0;
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 1000; ++x) {
      const uint32_t word = picture.At(x, y);
      if (x < dest.x || x >= dest.x + dest.width) {
        ASSERT_EQ(word, 0xFF000000u) << x << "," << y;
      } else if (word != 0xFF000000u) {
        ++lit;
      }
    }
  }
  EXPECT_GT(lit, dest.width * dest.height / 2);
  // The colour bars stand upright in the pattern's upper two thirds; turned, they lie across:
  // along most rows of the picture, the part that shows the pattern's top is one colour.
  int uniformRows = 0;
  for (int y = 0; y < 500; y += 5) {
    const uint32_t first = picture.At(dest.x + dest.width * 40 / 100, y);
    bool uniform = true;
    for (int x = dest.x + dest.width * 40 / 100; x < dest.x + dest.width * 98 / 100; ++x) {
      uniform = uniform && picture.At(x, y) == first;
    }
    if (uniform) ++uniformRows;
  }
  EXPECT_GE(uniformRows, 80) << "of 100 rows";
}

// The camera at the sizes and in the formats webcams give: each frame arrives at its size,
// turned and fitted (the black columns on either side show the turned image's proportions).
TEST_F(Capture, TheTestCameraGivesTheSizeAndFormatItIsSetTo) {
  const CameraMode before = TestPatternMode();
  for (const char* text : {"1280x720", "NV12 320x240@15", "1920x1080 MJPG"}) {
    SCOPED_TRACE(text);
    const auto mode = ParseCameraMode(text);
    ASSERT_TRUE(mode.has_value());
    SetTestPatternMode(*mode);
    WatchedSink sink({1000, 500});
    Preview preview;
    ASSERT_EQ(preview.Start(&sink, camera), S_OK);
    ASSERT_TRUE(WaitFor([&] { return sink.Frames() >= 2; }));
    preview.Stop();
    ASSERT_TRUE(sink.Inner().TakeLatest());
    const MemoryPicture& picture = sink.Inner().Latest();
    const DestRect dest = FitAndCentre(1000, 500, mode->height, mode->width);
    for (int y = 0; y < 500; y += 7) {
      EXPECT_EQ(picture.At(dest.x - 1, y), 0xFF000000u) << y;
      EXPECT_EQ(picture.At(dest.x + dest.width, y), 0xFF000000u) << y;
    }
    // The bars reach both edges of the image.
    int lit = 0;
    for (int y = 0; y < 500; ++y) {
      lit += picture.At(dest.x, y) != 0xFF000000u ? 1 : 0;
      lit += picture.At(dest.x + dest.width - 1, y) != 0xFF000000u ? 1 : 0;
    }
    EXPECT_GT(lit, 500);
  }
  SetTestPatternMode(before);
}

TEST_F(Capture, StartReturnsOnceTheFirstFrameIsShown) {
  WatchedSink sink({320, 240});
  Preview preview;
  ASSERT_EQ(preview.Start(&sink, camera), S_OK);
  EXPECT_GE(sink.Frames(), 1u);
}

// Sources that run but never give a picture: Start fails with the failure's code (or the
// time-out's, when nothing at all happens) and leaves nothing held; nothing is drawn.
TEST_F(Capture, ASourceThatGivesNoPictureFailsTheStart) {
  struct Case {
    const char* name;
    const char* source;
    HRESULT expected;  // S_OK: any failure code but the time-out's
  };
  const Case cases[] = {
      {"sound instead of video", "audiotestsrc is-live=true", S_OK},
      {"bytes that are no stream",
       "fakesrc sizetype=fixed sizemax=4096 filltype=zero num-buffers=50", S_OK},
      {"video whose format cannot be converted",
       "videotestsrc is-live=true ! capsfilter caps=video/x-bayer", S_OK},
      {"nothing at all",
       "appsrc is-live=true caps=video/x-raw,format=BGR,width=8,height=8,framerate=30/1",
       HRESULT_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTestPatternSource(c.source);
    // Nothing arrives in the last case whatever the bound; the others fail long before it.
    SetFirstFrameLimit(c.expected == HRESULT_TIMEOUT ? 300ms : 60s);
    WatchedSink sink({320, 240});
    Preview preview;
    const HRESULT hr = preview.Start(&sink, camera);
    EXPECT_TRUE(Failed(hr)) << std::hex << hr;
    if (c.expected == S_OK) {
      EXPECT_NE(hr, HRESULT_TIMEOUT);
    } else {
      EXPECT_EQ(hr, c.expected) << std::hex << hr;
    }
    EXPECT_FALSE(preview.HoldsChain());
    EXPECT_EQ(sink.Frames(), 0u);
  }
}

// A chain that fails after a good start is reported once, with GStreamer's reason, and not
// after Stop.
TEST_F(Capture, AFailureAfterAGoodStartIsReportedOnce) {
  SetTestPatternSource(
      "videotestsrc is-live=true ! capsfilter caps=video/x-raw,format=BGR,width=64,height=48,framerate=30/1 "
      "! identity error-after=5");
  std::mutex mutex;
  std::condition_variable reported;
  std::vector<std::string> reasons;
  WatchedSink sink({320, 240});
  Preview preview;
  preview.SetStoppedHandler([&](const std::string& reason) {
    std::lock_guard lock(mutex);
    reasons.push_back(reason);
    reported.notify_all();
  });
  ASSERT_EQ(preview.Start(&sink, camera), S_OK);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(reported.wait_for(lock, 30s, [&] { return !reasons.empty(); }));
  }
  EXPECT_TRUE(preview.HoldsChain());
  preview.Stop();
  std::lock_guard lock(mutex);
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_FALSE(reasons[0].empty());
}

TEST_F(Capture, StartWhileRunningReplacesTheChain) {
  WatchedSink sink({320, 240});
  Preview preview;
  ASSERT_EQ(preview.Start(&sink, camera), S_OK);
  ASSERT_TRUE(WaitFor([&] { return sink.Frames() >= 2; }));
  ASSERT_EQ(preview.Start(&sink, camera), S_OK);
  const uint64_t before = sink.Frames();
  ASSERT_TRUE(WaitFor([&] { return sink.Frames() >= before + 3; }));
  preview.Stop();
  EXPECT_EQ(sink.Inside(), 0);
}

TEST_F(Capture, StopBeforeStartAndTwiceDoesNothing) {
  WatchedSink sink({320, 240});
  Preview preview;
  preview.Stop();
  preview.Stop();
  EXPECT_FALSE(preview.HoldsChain());
  ASSERT_EQ(preview.Start(&sink, camera), S_OK);
  EXPECT_TRUE(preview.HoldsChain());
  ASSERT_TRUE(WaitFor([&] { return sink.Frames() >= 1; }));
  preview.Stop();
  EXPECT_FALSE(preview.HoldsChain());
  preview.Stop();
  EXPECT_FALSE(preview.HoldsChain());
}

TEST_F(Capture, NoFrameIsDrawnAfterStopReturns) {
  for (int round = 0; round < 3; ++round) {
    // Slow frames: Stop meets the streaming thread inside a frame more often than not.
    WatchedSink sink({320, 240}, 15ms);
    Preview preview;
    ASSERT_EQ(preview.Start(&sink, camera), S_OK);
    ASSERT_TRUE(WaitFor([&] { return sink.Frames() >= 2; }));
    preview.Stop();
    EXPECT_EQ(sink.Inside(), 0);
    sink.MarkStopped();
    std::this_thread::sleep_for(200ms);  // several frame periods in which nothing may come
    EXPECT_EQ(sink.Late(), 0);
  }
}

TEST_F(Capture, TheDestructorStops) {
  WatchedSink sink({320, 240}, 5ms);
  {
    Preview preview;
    ASSERT_EQ(preview.Start(&sink, camera), S_OK);
    ASSERT_TRUE(WaitFor([&] { return sink.Frames() >= 2; }));
  }
  EXPECT_EQ(sink.Inside(), 0);
  sink.MarkStopped();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(sink.Late(), 0);
}

TEST_F(Capture, NoMatchingDeviceGivesNotFoundAndLeavesAHalfBuiltChainForStop) {
  WatchedSink sink({320, 240});
  Preview preview;
  for (bool testCamera : {false, true}) {
    EnableTestPatternCamera(testCamera);
    EXPECT_EQ(preview.Start(&sink, L"no such camera 7f3a9c"), static_cast<HRESULT>(0x80070490u));
    EXPECT_TRUE(preview.HoldsChain());
    preview.Stop();
    EXPECT_FALSE(preview.HoldsChain());
  }
  EXPECT_EQ(sink.Frames(), 0u);
}

TEST_F(Capture, WithNoVideoInputDeviceAtAllStartGivesNotFound) {
  EnableRealCameras(false);
  EnableTestPatternCamera(false);
  WatchedSink sink({320, 240});
  Preview preview;
  EXPECT_EQ(preview.Start(&sink, L""), HRESULT_NOT_FOUND);
  EXPECT_TRUE(preview.HoldsChain());  // the pipeline and decodebin, for the next Stop
  preview.Stop();
  EXPECT_FALSE(preview.HoldsChain());
}

TEST_F(Capture, AnEmptyNameTakesTheFirstDevice) {
  EnableRealCameras(false);
  GstElement* source = nullptr;
  std::wstring name;
  ASSERT_EQ(FindCaptureDevice(L"", &source, &name), S_OK);
  EXPECT_EQ(name, L"Orlin Test Pattern Camera");
  gst_object_unref(source);
  WatchedSink sink({320, 240});
  Preview preview;
  ASSERT_EQ(preview.Start(&sink, L""), S_OK);
  ASSERT_TRUE(WaitFor([&] { return sink.Frames() >= 1; }));
}

TEST_F(Capture, WithoutTheTestCameraAndNoMatchTheSearchFindsNothing) {
  EnableTestPatternCamera(false);
  GstElement* source = nullptr;
  std::wstring name = L"untouched";
  EXPECT_EQ(FindCaptureDevice(L"no such camera 7f3a9c", &source, &name), HRESULT_NOT_FOUND);
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(name, L"untouched");
}

TEST_F(Capture, AFailedStartIsFollowedByAWorkingOne) {
  WatchedSink sink({320, 240});
  Preview preview;
  EXPECT_EQ(preview.Start(&sink, L"no such camera 7f3a9c"), HRESULT_NOT_FOUND);
  ASSERT_EQ(preview.Start(&sink, L"test pattern"), S_OK);  // matched case-insensitively
  ASSERT_TRUE(WaitFor([&] { return sink.Frames() >= 1; }));
}

TEST(CaptureWithoutFramework, StartFailsWithNotInitialised) {
  // A process of its own, in which InitMediaFramework was never called.
  MemoryFrameSink sink({320, 240});
  Preview preview;
  EXPECT_EQ(preview.Start(&sink, L""), CO_E_NOTINITIALIZED);
  preview.Stop();
  EXPECT_FALSE(preview.HoldsChain());
}

}  // namespace
}  // namespace DShowPreview::test
