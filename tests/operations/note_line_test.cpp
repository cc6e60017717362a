#include <gtest/gtest.h>

#include <array>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "line_collector.h"
#include "note_line.h"
#include "note_route.h"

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
           // The rest of the module's states.
           Case{Block(3), 0x01, L"[ENROLL-MIDDLE] FACE STATE: Face too close to bottom edge"},
           Case{Block(4), 0x00, L"[NOTE] FACE STATE: Face too close to left edge"},
           Case{Block(5), 0x10, L"[ENROLL-UP] FACE STATE: Face too close to right edge"},
           Case{Block(7), 0x08, L"[ENROLL-DOWN] FACE STATE: Face too close"},
           Case{Block(8), 0x00, L"[NOTE] FACE STATE: Eyebrow occluded"},
           Case{Block(9), 0x02, L"[ENROLL-RIGHT] FACE STATE: Eyes occluded"},
           Case{Block(10), 0x04, L"[ENROLL-LEFT] FACE STATE: Face occluded"},
           Case{Block(12), 0x00, L"[NOTE] FACE STATE: Open eyes detected in closed-eye mode"},
           // The first unknown state past the end of the known ones, and the highest one.
           Case{Block(16), 0x00, L"[NOTE] FACE STATE: Unknown face state"},
           Case{Block(0xFF, 0xFF), 0x01, L"[ENROLL-MIDDLE] FACE STATE: Unknown face state"},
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

// Notes reach the log of the operation running on their own thread, and no other: a worker's
// notes never land in the log of an exchange on another thread, nor do notes of a thread that
// runs no operation.
TEST(NoteLine, NotesGoToTheLogOfTheOperationOnTheirOwnThread) {
  const auto data = Block(6);
  LineCollector workerLog;
  LineCollector otherLog;
  std::promise<void> routed;
  std::promise<void> checked;
  std::thread worker([&] {
    detail::NoteRoute route(workerLog);
    routed.set_value();
    checked.get_future().wait();
    LogNote(1, data.data(), 0x02);
  });
  routed.get_future().wait();
  // This thread runs no operation while the worker's route is in place: its note goes nowhere.
  LogNote(1, data.data(), 0);
  {
    std::thread other([&] {
      detail::NoteRoute route(otherLog);
      LogNote(3, data.data(), 0);
    });
    other.join();
  }
  checked.set_value();
  worker.join();
  EXPECT_EQ(workerLog.Lines(),
            std::vector<std::wstring>{L"[ENROLL-RIGHT] FACE STATE: Face too far"});
  EXPECT_EQ(otherLog.Lines(), std::vector<std::wstring>{L"[NOTE] NOTE(3)"});
}

TEST(NoteLine, ARouteEndsWithItsScopeAndRestoresTheOuterOne) {
  const auto data = Block(0);
  LineCollector outer;
  LineCollector inner;
  {
    detail::NoteRoute outerRoute(outer);
    {
      detail::NoteRoute innerRoute(inner);
      LogNote(1, data.data(), 0);
    }
    LogNote(2, data.data(), 0);
  }
  LogNote(3, data.data(), 0);  // no operation any more: dropped
  EXPECT_EQ(inner.Lines(), std::vector<std::wstring>{L"[NOTE] FACE STATE: Face normal"});
  EXPECT_EQ(outer.Lines(), std::vector<std::wstring>{L"[NOTE] NOTE(2)"});
}

// A sink that follows the notes gets each note's face state and direction with its line.
TEST(NoteLine, ASinkGetsTheNoteBesideItsLine) {
  struct Seen {
    std::wstring text;
    int noteId;
    unsigned faceState;
    uint8_t direction;
    bool operator==(const Seen&) const = default;
  };
  class NoteSink : public LogSink {
   public:
    void Line(const std::wstring&) override {}
    void NoteLine(const std::wstring& text, int noteId, unsigned faceState,
                  uint8_t direction) override {
      seen.push_back({text, noteId, faceState, direction});
    }
    std::vector<Seen> seen;
  } sink;
  detail::NoteRoute route(sink);
  LogNote(1, Block(0, 6).data(), 0x04);
  LogNote(3, Block(6).data(), 0);
  EXPECT_EQ(sink.seen,
            (std::vector<Seen>{{L"[ENROLL-LEFT] FACE STATE: Unknown face state", 1, 1536, 0x04},
                               {L"[NOTE] NOTE(3)", 3, 0, 0}}));
}

}  // namespace
}  // namespace orlin::ops
