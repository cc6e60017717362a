#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "allocation_counter.h"
#include "memory_frame_sink.h"
#include "sample_delivery.h"
#include "turn_reference.h"
#include "frame_pattern.h"

namespace DShowPreview::test {
namespace {

class SampleDeliveryTest : public ::testing::Test {
 protected:
  SampleDeliveryTest() : callback(new GrabberCB(&sink)) {}
  ~SampleDeliveryTest() override { callback->Release(); }

  MemoryFrameSink sink{ClientSize{40, 40}};
  GrabberCB* callback;
};

std::vector<uint8_t> Reference(const TurnGeometry& g, const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> out(static_cast<size_t>(g.outStride) * g.width, 0);
  TurnFrameReference(g, frame.data(), out.data());
  return out;
}

// The same frame with every row moved to `stride` bytes apart.
std::vector<uint8_t> Restrided(const TurnGeometry& g, const std::vector<uint8_t>& frame,
                               int stride) {
  std::vector<uint8_t> wide(static_cast<size_t>(stride) * g.height, 0xEE);
  for (int r = 0; r < g.height; ++r)
    std::memcpy(&wide[r * stride], &frame[r * g.srcStride], g.width * 3);
  return wide;
}

// The app sink's BGR frames come in GStreamer's default layout: rows padded to 4 bytes, which
// is the callback's own stride rule, so frames pass through without being copied.
TEST(GStreamerBgrLayout, RowsArePaddedLikeTheCallbacksStride) {
  for (int width = 1; width <= 70; ++width) {
    GstVideoInfo info;
    gst_video_info_init(&info);
    ASSERT_TRUE(
        gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGR, static_cast<guint>(width), 7));
    EXPECT_EQ(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), StrideFor(width, 3)) << width;
    EXPECT_EQ(GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0), 3);
    EXPECT_EQ(GST_VIDEO_INFO_SIZE(&info), static_cast<gsize>(StrideFor(width, 3)) * 7) << width;
  }
}

TEST_F(SampleDeliveryTest, TheFirstFrameSetsTheFormatAndIsDrawn) {
  SampleDelivery delivery(callback);
  const TurnGeometry g = Geometry(21, 10, 3, false);
  const std::vector<uint8_t> frame = PatternFrame(g);
  delivery.Deliver({21, 10, 3, false}, frame.data(), frame.size(), g.srcStride, 0.0);
  EXPECT_EQ(callback->SrcWidth(), 21);
  EXPECT_EQ(callback->SrcHeight(), 10);
  EXPECT_FALSE(callback->BottomUp());
  EXPECT_EQ(callback->Pixels(), Reference(g, frame));
  EXPECT_EQ(sink.FramesCompleted(), 1u);
}

// Frames at the stride GStreamer gives, wider or narrower than the callback's own rule, are
// turned where they lie: nothing is copied, nothing allocated.
TEST_F(SampleDeliveryTest, RowsAtAnotherStrideAreTurnedWhereTheyLie) {
  SampleDelivery delivery(callback);
  const TurnGeometry g = Geometry(21, 10, 3, false);  // stride 64 rounded to 4
  const std::vector<uint8_t> frame = PatternFrame(g);
  // The first frames lend each of the sink's canvases once; those are sized on first use.
  for (int i = 0; i < 4; ++i)
    delivery.Deliver({21, 10, 3, false}, frame.data(), frame.size(), g.srcStride, 0.0);
  uint64_t frames = 4;
  for (const int stride : {96, 63, 67}) {
    SCOPED_TRACE(stride);
    const std::vector<uint8_t> other = Restrided(g, frame, stride);
    ArmAllocationCounter();
    delivery.Deliver({21, 10, 3, false}, other.data(), other.size(), stride, 0.0);
    // The last row needs only its pixels, not the whole stride.
    delivery.Deliver({21, 10, 3, false}, other.data(), static_cast<size_t>(9 * stride + 63), stride,
                     0.0);
    EXPECT_EQ(DisarmAllocationCounter(), 0);
    EXPECT_EQ(callback->Pixels(), Reference(g, frame));
    frames += 2;
    EXPECT_EQ(sink.FramesCompleted(), frames);
  }
}

TEST_F(SampleDeliveryTest, FramesTooShortForTheirRowsAreSkipped) {
  SampleDelivery delivery(callback);
  const TurnGeometry g = Geometry(21, 10, 3, false);
  const std::vector<uint8_t> frame = PatternFrame(g);
  const std::vector<uint8_t> wide = Restrided(g, frame, 96);
  delivery.Deliver({21, 10, 3, false}, wide.data(), 9 * 96 + 62, 96, 0.0);    // last row short
  delivery.Deliver({21, 10, 3, false}, frame.data(), frame.size(), 40, 0.0);  // rows overlap
  delivery.Deliver({21, 10, 3, false}, frame.data(), 9 * 64 + 62, g.srcStride,
                   0.0);  // the same, own stride
  EXPECT_EQ(sink.FramesCompleted(), 0u);
}

TEST_F(SampleDeliveryTest, ANewGeometrySetsTheFormatAgain) {
  SampleDelivery delivery(callback);
  const TurnGeometry small = Geometry(8, 6, 3, false);
  const TurnGeometry large = Geometry(30, 12, 3, false);
  const std::vector<uint8_t> a = PatternFrame(small);
  const std::vector<uint8_t> b = PatternFrame(large);
  delivery.Deliver({8, 6, 3, false}, a.data(), a.size(), small.srcStride, 0.0);
  delivery.Deliver({30, 12, 3, false}, b.data(), b.size(), large.srcStride, 0.0);
  EXPECT_EQ(callback->SrcWidth(), 30);
  EXPECT_EQ(callback->Pixels(), Reference(large, b));
}

TEST_F(SampleDeliveryTest, HoldsAReferenceToTheCallbackWhileItLives) {
  {
    SampleDelivery delivery(callback);
    EXPECT_EQ(callback->AddRef(), 3u);
    callback->Release();
  }
  EXPECT_EQ(callback->AddRef(), 2u);
  callback->Release();
}

}  // namespace
}  // namespace DShowPreview::test
