#include "host_frame_parser.h"

#include <gtest/gtest.h>

#include "frame_codec.h"

namespace orlin::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = HostFrameParser::Clock;

Bytes Frame(uint8_t id, const Bytes& payload) {
  Bytes out(payload.size() + kFrameOverhead);
  EncodeFrame(id, payload.data(), static_cast<uint16_t>(payload.size()), out.data());
  return out;
}

std::vector<ParsedFrame> FeedAll(HostFrameParser& parser, const Bytes& bytes,
                                 Clock::time_point at = Clock::now()) {
  return parser.Feed(bytes.data(), bytes.size(), at);
}

TEST(HostFrameParser, ReadsTheStatusRequest) {
  HostFrameParser parser;
  const auto frames = FeedAll(parser, {0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].frame.id, 0x11);
  EXPECT_TRUE(frames[0].frame.payload.empty());
  EXPECT_TRUE(frames[0].checkOk);
  EXPECT_FALSE(parser.MidFrame());
}

TEST(HostFrameParser, AFrameSplitAtEveryByteGivesTheSameFrame) {
  const Bytes frame = Frame(0x13, Bytes(35, 0x41));
  HostFrameParser parser;
  std::vector<ParsedFrame> frames;
  for (uint8_t byte : frame) {
    auto got = parser.Feed(&byte, 1, Clock::now());
    frames.insert(frames.end(), got.begin(), got.end());
  }
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].frame.payload, Bytes(35, 0x41));
}

TEST(HostFrameParser, SeveralFramesInOneReadComeOutInOrder) {
  Bytes bytes = Frame(0x11, {});
  const Bytes second = Frame(0x22, {0x00, 0x07});
  bytes.insert(bytes.end(), second.begin(), second.end());
  HostFrameParser parser;
  const auto frames = FeedAll(parser, bytes);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].frame.id, 0x11);
  EXPECT_EQ(frames[1].frame.payload, (Bytes{0x00, 0x07}));
}

TEST(HostFrameParser, HuntsPastStrayBytesAndTakesTheLastEfBeforeAa) {
  Bytes bytes = {0x01, 0xEF, 0x00, 0xEF, 0xEF};
  const Bytes frame = Frame(0x11, {});
  bytes.insert(bytes.end(), frame.begin() + 1, frame.end());  // EF EF AA ...
  HostFrameParser parser;
  const auto frames = FeedAll(parser, bytes);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].checkOk);
  EXPECT_EQ(parser.SkippedBytes(), 4u);
}

TEST(HostFrameParser, AWrongCheckByteIsReportedAndTheNextFrameStillComes) {
  Bytes bytes = {0xEF, 0xAA, 0x11, 0x00, 0x00, 0x12};
  const Bytes good = Frame(0x21, {0x00});
  bytes.insert(bytes.end(), good.begin(), good.end());
  HostFrameParser parser;
  const auto frames = FeedAll(parser, bytes);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_FALSE(frames[0].checkOk);
  EXPECT_EQ(frames[0].check, 0x12);
  EXPECT_TRUE(frames[1].checkOk);
}

TEST(HostFrameParser, TheLargestPayloadIsRead) {
  const Bytes payload(65535, 0x5A);
  HostFrameParser parser;
  const auto frames = FeedAll(parser, Frame(0xA0, payload));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].frame.payload.size(), 65535u);
  EXPECT_TRUE(frames[0].checkOk);
}

TEST(HostFrameParser, APartialFrameIsGivenUpAfterASilentGap) {
  HostFrameParser parser(1000);
  const Clock::time_point t0 = Clock::now();
  const Bytes cut = {0xEF, 0xAA, 0x20, 0x00, 0x03, 0x00};  // two payload bytes missing
  EXPECT_TRUE(FeedAll(parser, cut, t0).empty());
  EXPECT_TRUE(parser.MidFrame());
  const auto frames = FeedAll(parser, Frame(0x11, {}), t0 + std::chrono::milliseconds(1500));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].frame.id, 0x11);
  EXPECT_EQ(parser.AbandonedFrames(), 1u);
}

TEST(HostFrameParser, BytesWithinTheGapContinueTheFrame) {
  HostFrameParser parser(1000);
  const Clock::time_point t0 = Clock::now();
  const Bytes frame = Frame(0x20, {0x00, 0x01, 0x00});
  EXPECT_TRUE(parser.Feed(frame.data(), 5, t0).empty());
  const auto frames =
      parser.Feed(frame.data() + 5, frame.size() - 5, t0 + std::chrono::milliseconds(900));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(parser.AbandonedFrames(), 0u);
}

}  // namespace
}  // namespace orlin::sim
