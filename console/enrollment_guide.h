// What the person in front of the module is told during an enrollment or a verification: the
// pass and the direction to look, the latest face state in words, the time left, the result.
// Fed from the module's notes and the command's outcome; Qt-free so that a table of note
// sequences can test it.
//
// Threads: one thread (the dialog's); the notes reach it as queued calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace orlin::console {

enum class GuideActivity { kIdle, kEnrollSingle, kEnrollFive, kVerify };

// The pictogram beside the face state.
enum class FacePictogram {
  kWaiting,   // no face state yet
  kNormal,    // "Face normal"
  kNoFace,    // "No face detected"
  kTooFar,    // "Face too far"
  kTooClose,  // "Face too close"
  kEdgeTop,   // too close to an edge of the picture
  kEdgeBottom,
  kEdgeLeft,
  kEdgeRight,
  kOccluded,  // eyebrows, eyes or face covered
  kOther,     // orientation, eye states, unknown
};

// Where the person looks during the pass (the five passes' order).
enum class LookDirection { kNone, kMiddle, kRight, kLeft, kDown, kUp };

enum class GuideResult { kRunning, kSucceeded, kFailed, kCancelled };

struct GuideView {
  GuideActivity activity = GuideActivity::kIdle;
  int pass = 0;    // 1-based; 0 outside five directions
  int passes = 0;  // 5 for five directions, else 0
  LookDirection look = LookDirection::kNone;
  std::wstring stateText;  // the face state's words, or "Look at the camera" before the first
  FacePictogram pictogram = FacePictogram::kWaiting;
  int secondsLeft = -1;  // of the running pass; -1 when unknown or ended
  GuideResult result = GuideResult::kRunning;
  std::wstring resultText;  // "Enrolled as user 14", the failure's text, ...

  bool operator==(const GuideView&) const = default;
};

class EnrollmentGuide {
 public:
  using Clock = std::chrono::steady_clock;

  // A new enrollment or verification; timeLimitSeconds is the module's limit of one pass.
  void Start(GuideActivity activity, int timeLimitSeconds, Clock::time_point now);
  // A note of the module, with the pass direction it came with (0 outside five directions).
  void Note(int noteId, unsigned faceState, uint8_t direction, Clock::time_point now);
  // The five-direction pass the exchange is in now (its direction value), when known before a
  // note of it comes.
  void Pass(uint8_t direction, Clock::time_point now);
  void Enrolled(uint16_t userId);
  void Verified(uint16_t userId, const std::wstring& name);
  void Failed(const std::wstring& text);
  void Cancelled();
  // Nothing to show any more (another command, the port closed).
  void Clear();

  bool Active() const { return view_.activity != GuideActivity::kIdle; }
  bool Running() const { return Active() && view_.result == GuideResult::kRunning; }
  GuideView View(Clock::time_point now) const;

 private:
  GuideView view_;
  int limitSeconds_ = 0;
  Clock::time_point passStart_{};
};

// The pictogram of a face state.
FacePictogram PictogramOf(unsigned faceState);
// The look direction of a pass's direction value; kNone for a value that is no pass.
LookDirection LookOf(uint8_t direction);
// The 1-based pass of a direction value; 0 for a value that is no pass.
int PassOf(uint8_t direction);

}  // namespace orlin::console
