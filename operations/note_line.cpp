#include "note_line.h"

#include <cwchar>

#include "note_route.h"

namespace orlin::ops {

namespace {

// Notes run on the thread of the exchange, so the running operation's sink is a per-thread one.
thread_local LogSink* tCurrentSink = nullptr;

const wchar_t* const kFaceStates[] = {
    L"Face normal",
    L"No face detected",
    L"Face too close to top edge",
    L"Face too close to bottom edge",
    L"Face too close to left edge",
    L"Face too close to right edge",
    L"Face too far",
    L"Face too close",
    L"Eyebrow occluded",
    L"Eyes occluded",
    L"Face occluded",
    L"Wrong face orientation for enrollment",
    L"Open eyes detected in closed-eye mode",
    L"Eyes closed",
    L"Unknown eye state in closed-eye mode",
};

}  // namespace

namespace detail {

NoteRoute::NoteRoute(LogSink& sink) : previous_(tCurrentSink) { tCurrentSink = &sink; }
NoteRoute::~NoteRoute() { tCurrentSink = previous_; }

}  // namespace detail

namespace {

const wchar_t* DirectionTagText(uint8_t direction) {
  switch (direction) {
    case 0x01:
      return L"[ENROLL-MIDDLE]";
    case 0x02:
      return L"[ENROLL-RIGHT]";
    case 0x04:
      return L"[ENROLL-LEFT]";
    case 0x08:
      return L"[ENROLL-DOWN]";
    case 0x10:
      return L"[ENROLL-UP]";
    default:
      return L"[NOTE]";
  }
}

const wchar_t* FaceStateName(unsigned state) {
  constexpr unsigned kKnown = sizeof(kFaceStates) / sizeof(kFaceStates[0]);
  return state < kKnown ? kFaceStates[state] : L"Unknown face state";
}

// The face state is the one little-endian number of the protocol.
unsigned FaceStateOf(const uint8_t* data16) {
  return static_cast<unsigned>(data16[0]) | static_cast<unsigned>(data16[1]) << 8;
}

// Each line is built in one allocation of its size: a note comes several times a second during
// an enrollment.
constexpr const wchar_t* kFaceStateLabel = L" FACE STATE: ";
// "[ENROLL-MIDDLE] NOTE(-2147483648)"
constexpr size_t kLongestOtherNoteLine = 34;

}  // namespace

std::wstring DirectionTag(uint8_t direction) { return DirectionTagText(direction); }

std::wstring FaceStateText(unsigned state) { return FaceStateName(state); }

std::wstring NoteLine(int noteId, const uint8_t* data16, uint8_t direction) {
  const wchar_t* tag = DirectionTagText(direction);
  std::wstring line;
  if (noteId == 1) {
    const wchar_t* state = FaceStateName(FaceStateOf(data16));
    line.reserve(std::wcslen(tag) + std::wcslen(kFaceStateLabel) + std::wcslen(state));
    line += tag;
    line += kFaceStateLabel;
    line += state;
    return line;
  }
  line.reserve(kLongestOtherNoteLine);
  line += tag;
  line += L" NOTE(";
  line += std::to_wstring(noteId);  // a note ID is a byte: short enough to need no allocation
  line += L')';
  return line;
}

void LogNote(int noteId, const uint8_t* data16, uint8_t direction) {
  LogSink* sink = tCurrentSink;
  if (sink == nullptr) return;
  sink->NoteLine(NoteLine(noteId, data16, direction), noteId, noteId == 1 ? FaceStateOf(data16) : 0,
                 direction);
}

}  // namespace orlin::ops
