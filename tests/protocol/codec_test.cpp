// The codec's pure helpers: the push-style frame parser, big-endian fields, hex and UTF-8 text
// and the line rates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baud_rates.h"
#include "big_endian.h"
#include "frame_parser.h"
#include "hex_text.h"
#include "utf8_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What a whole stream did, byte by byte.
struct Pushed {
  Bytes skipped;                           // in the order the steps gave them
  std::vector<FrameParser::Frame> frames;  // in the order they ended
  std::vector<size_t> starts;              // the indexes of the bytes that started a frame
};

Pushed PushAll(FrameParser& parser, const Bytes& stream) {
  Pushed out;
  for (size_t i = 0; i < stream.size(); ++i) {
    const FrameParser::Step step = parser.Push(stream[i]);
    out.skipped.insert(out.skipped.end(), step.skipped, step.skipped + step.skippedCount);
    if (step.frameStarted) out.starts.push_back(i);
    if (step.frameDone) out.frames.push_back(parser.TakeFrame());
  }
  return out;
}

TEST(FrameParser, HuntsLikeTheLinkAndSkipsWhatIsOutsideFrames) {
  struct Case {
    const char* what;
    Bytes stream;
    Bytes skipped;
    std::vector<size_t> starts;
    size_t frames;
  };
  const Bytes status{0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11};
  const Case cases[] = {
      {"a frame alone", status, {}, {1}, 1},
      {"noise before", {0x01, 0x02, 0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11}, {0x01, 0x02}, {3}, 1},
      {"EF EF AA: the second EF starts the frame",
       {0xEF, 0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11},
       {0xEF},
       {2},
       1},
      {"EF then another byte",
       {0xEF, 0x05, 0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11},
       {0xEF, 0x05},
       {3},
       1},
      {"AA alone is no sync", {0xAA, 0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11}, {0xAA}, {2}, 1},
      {"two frames back to back",
       {0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11, 0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11},
       {},
       {1, 7},
       2},
      // Inside a frame sync bytes are data.
      {"EF AA in the payload", {0xEF, 0xAA, 0x02, 0x00, 0x02, 0xEF, 0xAA, 0x45}, {}, {1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameParser parser;
    const Pushed pushed = PushAll(parser, c.stream);
    EXPECT_EQ(pushed.skipped, c.skipped);
    EXPECT_EQ(pushed.starts, c.starts);
    EXPECT_EQ(pushed.frames.size(), c.frames);
    EXPECT_FALSE(parser.MidFrame());
  }
}

TEST(FrameParser, HandsOutTheFrameWithItsCheckByte) {
  FrameParser parser;
  const Pushed good = PushAll(parser, {0xEF, 0xAA, 0x00, 0x00, 0x03, 0x11, 0x00, 0x00, 0x12});
  ASSERT_EQ(good.frames.size(), 1u);
  EXPECT_EQ(good.frames[0].id, 0x00);
  EXPECT_EQ(good.frames[0].payload, (Bytes{0x11, 0x00, 0x00}));
  EXPECT_EQ(good.frames[0].check, 0x12);
  EXPECT_TRUE(good.frames[0].checkOk);

  const Pushed bad = PushAll(parser, {0xEF, 0xAA, 0x00, 0x00, 0x03, 0x11, 0x00, 0x00, 0x13});
  ASSERT_EQ(bad.frames.size(), 1u);
  EXPECT_EQ(bad.frames[0].check, 0x13);
  EXPECT_FALSE(bad.frames[0].checkOk);
  EXPECT_EQ(FrameParser::WireBytes(bad.frames[0]),
            (Bytes{0xEF, 0xAA, 0x00, 0x00, 0x03, 0x11, 0x00, 0x00, 0x13}));
}

TEST(FrameParser, ShowsTheUnfinishedFrameAndGivesItUp) {
  const Bytes frame{0xEF, 0xAA, 0x02, 0x00, 0x02, 0x05, 0x06, 0x03};
  // After each prefix: mid-frame, in a frame (EF AA seen), and the bytes pending.
  for (size_t n = 1; n < frame.size(); ++n) {
    SCOPED_TRACE(n);
    FrameParser parser;
    PushAll(parser, Bytes(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(n)));
    EXPECT_TRUE(parser.MidFrame());
    EXPECT_EQ(parser.InFrame(), n >= 2);
    EXPECT_EQ(parser.PendingBytes(),
              Bytes(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(n)));
    parser.Restart();
    EXPECT_FALSE(parser.MidFrame());
    EXPECT_TRUE(parser.PendingBytes().empty());
    // The next frame is read whole.
    EXPECT_EQ(PushAll(parser, frame).frames.size(), 1u);
  }
}

TEST(BigEndian, ReadsAndWritesHighByteFirst) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(Be16(bytes), 0x1234);
  EXPECT_EQ(Be32(bytes), 0x12345678u);
  uint8_t out[6] = {};
  PutBe16(out, 0xA1B2);
  PutBe32(out + 2, 0xC3D4E5F6);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}));
  Bytes appended{0x00};
  PutBe16(appended, 0x0102);
  PutBe32(appended, 0x03040506);
  EXPECT_EQ(appended, (Bytes{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
}

TEST(HexText, TwoUpperCaseDigitsPerByte) {
  EXPECT_EQ(HexByte(0x0F), "0F");
  EXPECT_EQ(HexByte(0xA0), "A0");
  const uint8_t bytes[] = {0xEF, 0xAA, 0x00};
  EXPECT_EQ(HexBytes(bytes, 3), "EF AA 00");
}

TEST(Utf8Encoder, EachLengthAndTheValuesThatAreNoScalars) {
  struct Case {
    char32_t c;
    std::string utf8;
  };
  for (const Case& c :
       {Case{U'A', "A"}, Case{0x7F, "\x7F"}, Case{0x80, "\xC2\x80"}, Case{0x7FF, "\xDF\xBF"},
        Case{0x800, "\xE0\xA0\x80"}, Case{0xFFFD, "\xEF\xBF\xBD"},
        Case{0x10000, "\xF0\x90\x80\x80"}, Case{0x10FFFF, "\xF4\x8F\xBF\xBF"}}) {
    std::string out = "x";
    EXPECT_TRUE(AppendUtf8(out, c.c));
    EXPECT_EQ(out, "x" + c.utf8);
  }
  for (const char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string out = "x";
    EXPECT_FALSE(AppendUtf8(out, c));
    EXPECT_EQ(out, "x");
  }
}

#ifndef _WIN32
TEST(BaudRates, StandardRatesHaveTheirTermiosCodes) {
  EXPECT_EQ(StandardSpeed(kDefaultBaudRate), std::optional<speed_t>(B115200));
  EXPECT_EQ(StandardSpeed(9600), std::optional<speed_t>(B9600));
  EXPECT_EQ(StandardSpeed(50), std::optional<speed_t>(B50));
  EXPECT_EQ(StandardSpeed(12345), std::nullopt);
  EXPECT_EQ(StandardSpeed(0), std::nullopt);
}
#endif

}  // namespace
