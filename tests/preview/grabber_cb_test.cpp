/*
 * Drives the grabber callback the way a stream would and checks what it leaves behind. SetFormat
 * fixes the source geometry and gives a zeroed output image; BufferCB then turns one frame into
 * that image and, when the sink has a client area, draws the image there. The tests read back both
 * ends: the image is compared with the reference turn or with hand-written bytes, and the sink
 * with its count of completed frames. Frames that cannot be used must leave both untouched while
 * BufferCB still returns S_OK.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "grabber_cb.h"
#include "memory_frame_sink.h"
#include "turn_reference.h"
#include "allocation_counter.h"
#include "frame_pattern.h"

namespace DShowPreview::test {
namespace {

// The callback is reference counted and deletes itself; the fixture holds the creation's
// reference and drops it at the end.
class GrabberCBTest : public ::testing::Test {
 protected:
  // A final count of 0 means the test gave back each reference it took. This runs before the
  // fixture's members are destroyed, so the callback is gone before the sink it points to. Tests
  // that create callbacks themselves leave the pointer null and release their own.
  void TearDown() override {
    if (callback != nullptr) {
      EXPECT_EQ(callback->Release(), 0u);
    }
  }
  // Call it once per test: a second call would overwrite the only pointer that TearDown releases.
  GrabberCB* Make(FrameSink* sink) {
    callback = new GrabberCB(sink);
    return callback;
  }

  MemoryFrameSink sink{ClientSize{200, 100}};
  GrabberCB* callback = nullptr;
};

// The turned image has one row per source column, hence outStride * width bytes. It starts at zero
// like the image SetFormat makes, so whole vectors can be compared, row padding included.
std::vector<uint8_t> Reference(const TurnGeometry& g, const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> out(static_cast<size_t>(g.outStride) * g.width, 0);
  TurnFrameReference(g, frame.data(), out.data());
  return out;
}

int32_t LengthOf(const std::vector<uint8_t>& frame) { return static_cast<int32_t>(frame.size()); }

TEST_F(GrabberCBTest, StartsEmptyWithOneReferenceAndBottomUp) {
  GrabberCB* cb = Make(&sink);
  EXPECT_EQ(cb->SrcWidth(), 0);
  EXPECT_EQ(cb->SrcStride(), 0);
  EXPECT_EQ(cb->OutStride(), 0);
  EXPECT_TRUE(cb->BottomUp());
  EXPECT_TRUE(cb->Pixels().empty());
  EXPECT_EQ(cb->Bmi().bmiHeader.biSize, 0u);
  // AddRef returns the new count, so 2 shows that creation left exactly one reference; the Release
  // restores it for TearDown.
  EXPECT_EQ(cb->AddRef(), 2u);
  EXPECT_EQ(cb->Release(), 1u);
}

TEST_F(GrabberCBTest, SetFormatDerivesStridesHeaderAndAZeroedImage) {
  struct Case {
    int w, h;
    int srcStride, outStride;
    size_t pixels;
  };
  // At 640 x 480 the strides are 640 * 3 = 1920 and 480 * 3 = 1440, both already multiples of 4,
  // and the image takes 1440 * 640 = 921600 bytes. A single pixel still needs a padded row of 4
  // bytes.
  const Case cases[] = {
      {640, 480, 1920, 1440, 921600},
      {642, 481, 1928, 1444, 1444u * 642u},  // 1926 and 1443 rounded up to multiples of 4
      {1, 1, 4, 4, 4},
  };
  GrabberCB* cb = Make(&sink);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    // One callback takes all the formats in turn, so each call must replace the previous strides
    // and image, also when the image shrinks to 4 bytes.
    cb->SetFormat(c.w, c.h, 3, false);
    EXPECT_EQ(cb->SrcStride(), c.srcStride);
    EXPECT_EQ(cb->OutWidth(), c.h);
    EXPECT_EQ(cb->OutHeight(), c.w);
    EXPECT_EQ(cb->OutStride(), c.outStride);
    EXPECT_FALSE(cb->BottomUp());
    ASSERT_EQ(cb->Pixels().size(), c.pixels);
    EXPECT_EQ(std::count(cb->Pixels().begin(), cb->Pixels().end(), 0),
              static_cast<ptrdiff_t>(c.pixels));
    // The header describes the turned image, so its width is the frame's height. The negative
    // height is how a bitmap header says that the first row in memory is the top one.
    const BitmapInfoHeader& h = cb->Bmi().bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, c.h);
    EXPECT_EQ(h.biHeight, -c.w);  // top-down
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(cb->Bmi().bmiColors[0], 0u);
  }
}

TEST_F(GrabberCBTest, SizesBeyondAFrameLengthAreNotTakenOn) {
  GrabberCB* cb = Make(&sink);
  // A stride of 300000 bytes times 100000 rows is 30,000,000,000 bytes, far more than the int32_t
  // length of BufferCB can express.
  cb->SetFormat(100000, 100000, 3, true);
  EXPECT_EQ(cb->SrcStride(), 0);
  EXPECT_TRUE(cb->Pixels().empty());
  // The buffer and its length are plausible in themselves, so it is the refused format that makes
  // BufferCB skip the frame.
  const std::vector<uint8_t> frame(4096, 7);
  EXPECT_EQ(cb->BufferCB(0.0, frame.data(), LengthOf(frame)), S_OK);
  EXPECT_EQ(sink.FramesCompleted(), 0u);
}

TEST_F(GrabberCBTest, QueryInterfaceGivesTheObjectForItsTwoInterfacesOnly) {
  GrabberCB* cb = Make(&sink);
  for (const GUID* iid : {&IID_IUnknown, &IID_ISampleGrabberCB}) {
    void* object = nullptr;
    EXPECT_EQ(cb->QueryInterface(*iid, &object), S_OK);
    // Both interface ids must give the same address, as COM identifies an object by its IUnknown
    // pointer.
    EXPECT_EQ(object, static_cast<ISampleGrabberCB*>(cb));
    EXPECT_EQ(cb->Release(), 1u);  // the query raised the count by one
  }
  const GUID other = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
  // Starts non-null so that the check below proves the failed query cleared it.
  void* object = cb;
  EXPECT_EQ(cb->QueryInterface(other, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(cb->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // The count is back at 2 after one AddRef, so neither failed query kept a reference.
  EXPECT_EQ(cb->AddRef(), 2u);
  EXPECT_EQ(cb->Release(), 1u);
}

TEST_F(GrabberCBTest, SampleCBIsNotImplemented) {
  GrabberCB* cb = Make(&sink);
  EXPECT_EQ(cb->SampleCB(0.0, nullptr), E_NOTIMPL);
  // The pointer only has to be non-null; it leads to no media sample, so SampleCB must return
  // without using it.
  EXPECT_EQ(cb->SampleCB(12.5, reinterpret_cast<IMediaSample*>(cb)), E_NOTIMPL);
}

TEST_F(GrabberCBTest, ThreeByTwoExampleGivesRowsDaEbFc) {
  GrabberCB* cb = Make(&sink);
  for (bool bottomUp : {true, false}) {
    cb->SetFormat(3, 2, 3, bottomUp);
    std::vector<uint8_t> frame(24, 0);
    // Letters in memory order: a bottom-up frame stores the lower picture row, d e f, first. Both
    // layouts describe one picture and must give the same image.
    const char* rows = bottomUp ? "defabc" : "abcdef";
    // Rows of 9 bytes are padded to 12. For i = 4 the pixel is in memory row 1, column 1, at byte
    // 12 + 3 = 15.
    for (int i = 0; i < 6; ++i) std::memset(&frame[(i / 3) * 12 + (i % 3) * 3], rows[i], 3);
    EXPECT_EQ(cb->BufferCB(0.0, frame.data(), LengthOf(frame)), S_OK);
    const std::vector<uint8_t>& image = cb->Pixels();
    ASSERT_EQ(image.size(), 24u);  // 3 rows of 8 bytes
    const char* expected[3] = {"da", "eb", "fc"};
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(image[r * 8 + 0], expected[r][0]);
      EXPECT_EQ(image[r * 8 + 3], expected[r][1]);
      // Two pixels fill bytes 0 to 5; bytes 6 and 7 are padding and keep the zeros from SetFormat.
      EXPECT_EQ(image[r * 8 + 6], 0);
      EXPECT_EQ(image[r * 8 + 7], 0);
    }
  }
}

TEST_F(GrabberCBTest, TurnsIntoItsImageLeavingRowPaddingZero) {
  GrabberCB* cb = Make(&sink);
  const TurnGeometry g = Geometry(642, 481, 3, true);
  cb->SetFormat(g.width, g.height, 3, true);
  const std::vector<uint8_t> frame = PatternFrame(g);
  EXPECT_EQ(cb->BufferCB(0.0, frame.data(), LengthOf(frame)), S_OK);
  EXPECT_EQ(cb->Pixels(), Reference(g, frame));
  // A row holds 481 * 3 = 1443 bytes of pixels in a stride of 1444, so byte 1443 is its one
  // padding byte.
  for (int row = 0; row < cb->OutHeight(); ++row)
    EXPECT_EQ(cb->Pixels()[row * 1444 + 1443], 0) << row;
}

TEST_F(GrabberCBTest, GuardsSkipTheFrameAndStillSucceed) {
  const TurnGeometry g = Geometry(8, 6, 3, false);
  const std::vector<uint8_t> frame = PatternFrame(g);
  // 8 pixels of 3 bytes make a stride of 24 without padding, so the full length is 24 * 6 = 144
  // and the short case passes 143.
  const int32_t full = LengthOf(frame);
  struct Case {
    const char* what;
    bool withSink;
    int w, h, bpp;
    const uint8_t* buffer;
    int32_t length;
  };
  const Case cases[] = {
      {"no sink", false, 8, 6, 3, frame.data(), full},
      {"null buffer", true, 8, 6, 3, nullptr, full},
      {"zero length", true, 8, 6, 3, frame.data(), 0},
      {"negative length", true, 8, 6, 3, frame.data(), -1},
      {"one byte short of H rows", true, 8, 6, 3, frame.data(), full - 1},
      {"zero width", true, 0, 6, 3, frame.data(), full},
      {"zero height", true, 8, 0, 3, frame.data(), full},
      {"zero bytes per pixel", true, 8, 6, 0, frame.data(), full},
      {"two bytes per pixel", true, 8, 6, 2, frame.data(), full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFrameSink own(ClientSize{50, 50});
    // A fresh callback and sink per case keep one case's image and frame count from showing up in
    // the next.
    GrabberCB* cb = new GrabberCB(c.withSink ? &own : nullptr);
    cb->SetFormat(c.w, c.h, c.bpp, false);
    EXPECT_EQ(cb->BufferCB(0.0, c.buffer, c.length), S_OK);
    EXPECT_EQ(own.FramesCompleted(), 0u);
    // An image that is still all zero shows that the turn was skipped too, not just the drawing.
    // For formats that give no image this compares 0 with 0.
    EXPECT_EQ(std::count(cb->Pixels().begin(), cb->Pixels().end(), 0),
              static_cast<ptrdiff_t>(cb->Pixels().size()));
    EXPECT_EQ(cb->Release(), 0u);
  }
}

// Unlike a missing sink, an empty client area does not stop the turn: the image must be complete
// although no frame reaches the sink.
TEST_F(GrabberCBTest, EmptyClientAreaTurnsButDrawsNothing) {
  for (ClientSize size : {ClientSize{0, 100}, ClientSize{100, 0}, ClientSize{0, 0}}) {
    MemoryFrameSink own(size);
    GrabberCB* cb = new GrabberCB(&own);
    const TurnGeometry g = Geometry(5, 7, 3, true);
    cb->SetFormat(5, 7, 3, true);
    const std::vector<uint8_t> frame = PatternFrame(g);
    EXPECT_EQ(cb->BufferCB(0.0, frame.data(), LengthOf(frame)), S_OK);
    EXPECT_EQ(cb->Pixels(), Reference(g, frame));
    EXPECT_EQ(own.FramesCompleted(), 0u);
    cb->Release();
  }
}

// Packs three pixel bytes into a picture word, first byte lowest, with the top byte opaque: bytes
// 0, 4, 0 become 0xFF000400.
uint32_t WordOf(const uint8_t* p) {
  return 0xFF000000u | p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}

TEST_F(GrabberCBTest, DrawsTheTurnedImageFittedAndCentredOnBlack) {
  // A 7 x 5 frame turns into a 5 x 7 image; a 15 x 7 client shows it at its own size at x 5.
  sink.SetClientSize({15, 7});
  GrabberCB* cb = Make(&sink);
  const TurnGeometry g = Geometry(7, 5, 3, false);
  cb->SetFormat(7, 5, 3, false);
  const std::vector<uint8_t> frame = PatternFrame(g);
  EXPECT_EQ(cb->BufferCB(0.0, frame.data(), LengthOf(frame)), S_OK);
  ASSERT_EQ(sink.FramesCompleted(), 1u);
  ASSERT_TRUE(sink.TakeLatest());
  const MemoryPicture& picture = sink.Latest();
  ASSERT_EQ(picture.width, 15);
  ASSERT_EQ(picture.height, 7);
  const std::vector<uint8_t>& image = cb->Pixels();
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 15; ++x) {
      // Columns 5 to 9 show the five image columns, so x - 5 is the image column. Image rows are
      // 15 bytes padded to 16, which is why they are stepped by OutStride.
      const bool inside = x >= 5 && x < 10;
      const uint32_t expected =
          inside ? WordOf(&image[y * cb->OutStride() + (x - 5) * 3]) : 0xFF000000u;
      ASSERT_EQ(picture.At(x, y), expected) << x << "," << y;
    }
  }
  // The picture's left column is the image's top row: the frame's bottom-left pixel comes first.
  uint8_t corner[4];
  // Row 4 is the last of 5. Only three bytes are written at 3 bytes per pixel, and WordOf reads no
  // more than those.
  PatternPixel(0, 4, 3, corner);
  EXPECT_EQ(picture.At(5, 0), WordOf(corner));
}

TEST_F(GrabberCBTest, SteadyFramesAllocateNothing) {
  GrabberCB* cb = Make(&sink);
  const TurnGeometry g = Geometry(64, 48, 3, false);
  cb->SetFormat(64, 48, 3, false);
  const std::vector<uint8_t> frame = PatternFrame(g);
  // The first frames lend each of the sink's canvases once; those are sized on first use.
  for (int i = 0; i < 4; ++i) cb->BufferCB(0.0, frame.data(), LengthOf(frame));
  ArmAllocationCounter();
  for (int i = 0; i < 20; ++i) cb->BufferCB(0.0, frame.data(), LengthOf(frame));
  EXPECT_EQ(DisarmAllocationCounter(), 0);
  // The 4 warm-up frames and the 20 counted ones were all drawn, so the zero above does not come
  // from skipped frames.
  EXPECT_EQ(sink.FramesCompleted(), 24u);

  // A new client size sizes the canvases again, once each.
  sink.SetClientSize({300, 120});
  ArmAllocationCounter();
  for (int i = 0; i < 4; ++i) cb->BufferCB(0.0, frame.data(), LengthOf(frame));
  // A count above zero also shows that the counter notices allocations made while drawing, which
  // gives the zero counts their meaning.
  EXPECT_GT(DisarmAllocationCounter(), 0);
  ArmAllocationCounter();
  for (int i = 0; i < 10; ++i) cb->BufferCB(0.0, frame.data(), LengthOf(frame));
  EXPECT_EQ(DisarmAllocationCounter(), 0);
}

}  // namespace
}  // namespace DShowPreview::test
