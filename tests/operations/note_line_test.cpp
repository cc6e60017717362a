#include <gtest/gtest.h>

#include <array>

#include "note_line.h"

namespace orlin::ops {
namespace {

std::array<uint8_t, 16> Block(uint8_t b0, uint8_t b1 = 0) {
  std::array<uint8_t, 16> block{};
  block[0] = b0;
  block[1] = b1;
  return block;
}

TEST(NoteLine, FaceStatesWithTheDirectionTags) {
  struct Case {
    std::array<uint8_t, 16> data;
    uint8_t direction;
    const wchar_t* line;
  };
  std::array<uint8_t, 16> allFF;
  allFF.fill(0xFF);
  for (const Case& c : {
           Case{Block(0), 0x00, L"[NOTE] FACE STATE: Face normal"},
           Case{Block(1), 0x01, L"[ENROLL-MIDDLE] FACE STATE: No face detected"},
           Case{Block(6), 0x02, L"[ENROLL-RIGHT] FACE STATE: Face too far"},
           Case{Block(6), 0x04, L"[ENROLL-LEFT] FACE STATE: Face too far"},
           Case{Block(13), 0x08, L"[ENROLL-DOWN] FACE STATE: Eyes closed"},
           Case{Block(14), 0x10, L"[ENROLL-UP] FACE STATE: Unknown eye state in closed-eye mode"},
           Case{Block(15), 0x00, L"[NOTE] FACE STATE: Unknown face state"},
           // Low byte first: 00 06 is state 1536.
           Case{Block(0, 6), 0x02, L"[ENROLL-RIGHT] FACE STATE: Unknown face state"},
           Case{allFF, 0x00, L"[NOTE] FACE STATE: Unknown face state"},
           Case{Block(2), 0x03, L"[NOTE] FACE STATE: Face too close to top edge"},
           Case{Block(11), 0x20, L"[NOTE] FACE STATE: Wrong face orientation for enrollment"},
       }) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(NoteLine(1, c.data.data(), c.direction), c.line);
  }
}

TEST(NoteLine, OtherNotesShowTheirIdOnly) {
  const auto data = Block(7);
  EXPECT_EQ(NoteLine(3, data.data(), 0), L"[NOTE] NOTE(3)");
  EXPECT_EQ(NoteLine(0, data.data(), 0x10), L"[ENROLL-UP] NOTE(0)");
  EXPECT_EQ(NoteLine(255, data.data(), 0x04), L"[ENROLL-LEFT] NOTE(255)");
}

TEST(NoteLine, EveryFaceStateHasItsText) {
  const wchar_t* texts[] = {L"Face normal", L"No face detected", L"Face too close to top edge",
                            L"Face too close to bottom edge", L"Face too close to left edge",
                            L"Face too close to right edge", L"Face too far", L"Face too close",
                            L"Eyebrow occluded", L"Eyes occluded", L"Face occluded",
                            L"Wrong face orientation for enrollment",
                            L"Open eyes detected in closed-eye mode", L"Eyes closed",
                            L"Unknown eye state in closed-eye mode"};
  for (unsigned state = 0; state < 15; ++state) EXPECT_EQ(FaceStateText(state), texts[state]);
  EXPECT_EQ(FaceStateText(65535), L"Unknown face state");
}

TEST(NoteLine, LogNoteOutsideAnOperationIsDropped) {
  const auto data = Block(0);
  LogNote(1, data.data(), 0);  // no sink on this thread: nothing to check but no crash
  SUCCEED();
}

}  // namespace
}  // namespace orlin::ops
