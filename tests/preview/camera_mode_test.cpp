// The test-pattern camera's mode as an operator writes it, and the source it makes of it.
#include <gtest/gtest.h>

#include <string>

#include "test_pattern_camera.h"

namespace DShowPreview::test {
namespace {

TEST(CameraMode, SizesRatesAndFormatsAreReadInAnyOrder) {
  struct Case {
    const char* text;
    CameraMode expected;
  };
  const Case cases[] = {
      {"1280x720", {1280, 720, 30, "YUY2"}},
      {"1920x1080@30 MJPG", {1920, 1080, 30, "MJPG"}},
      {"NV12,640x480@15", {640, 480, 15, "NV12"}},
      {"  I420   320x240 ", {320, 240, 30, "I420"}},
      {"BGRx", {640, 480, 30, "BGRx"}},
      {"16x16@1", {16, 16, 1, "YUY2"}},
      {"4096x4096@120 UYVY", {4096, 4096, 120, "UYVY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const auto mode = ParseCameraMode(c.text, &why);
    ASSERT_TRUE(mode.has_value()) << why;
    EXPECT_EQ(*mode, c.expected);
  }
}

TEST(CameraMode, WhatIsNoModeIsRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* reason;  // a part of the reason
  };
  const Case cases[] = {
      {"", "no size and no format"},
      {" , ", "no size and no format"},
      {"1280", "is no size"},
      {"1280x", "is no size"},
      {"1280x720x3", "is no size and rate"},
      {"1280x720@", "is no size and rate"},
      {"1280x720@30fps", "is no size and rate"},
      {"14x480", "from 16 to 4096"},
      {"8192x480", "from 16 to 4096"},
      {"99999x480", "from 16 to 4096"},
      {"123456x480", "is no size"},
      {"641x480", "even"},
      {"640x480@0", "from 1 to 120"},
      {"640x480@121", "from 1 to 120"},
      {"yuy2", "no format \"yuy2\""},
      {"H264", "there are YUY2, UYVY, NV12, I420, BGR, RGB, BGRx, MJPG"},
      {"640x480 1280x720", "two sizes"},
      {"MJPG YUY2", "two formats"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    EXPECT_FALSE(ParseCameraMode(c.text, &why).has_value());
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

TEST(CameraMode, TheSourceGivesTheModeRawOrAsJpegFrames) {
  EXPECT_EQ(TestPatternDescription({1280, 720, 30, "YUY2"}),
            "videotestsrc is-live=true pattern=smpte horizontal-speed=2 ! capsfilter "
            "caps=video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1");
  EXPECT_EQ(TestPatternDescription({1920, 1080, 15, "MJPG"}),
            "videotestsrc is-live=true pattern=smpte horizontal-speed=2 ! capsfilter "
            "caps=video/x-raw,format=I420,width=1920,height=1080,framerate=15/1 ! jpegenc ! "
            "capsfilter caps=image/jpeg");
  const CameraMode before = TestPatternMode();
  SetTestPatternMode({320, 240, 10, "NV12"});
  EXPECT_EQ(TestPatternMode(), (CameraMode{320, 240, 10, "NV12"}));
  SetTestPatternMode(before);
}

}  // namespace
}  // namespace DShowPreview::test
