#include "enrollment_guide.h"

#include "note_line.h"

namespace orlin::console {

namespace {

constexpr int kFaceStateNote = 1;
constexpr int kPasses = 5;

}  // namespace

FacePictogram PictogramOf(unsigned faceState) {
  switch (faceState) {
    case 0:
      return FacePictogram::kNormal;
    case 1:
      return FacePictogram::kNoFace;
    case 2:
      return FacePictogram::kEdgeTop;
    case 3:
      return FacePictogram::kEdgeBottom;
    case 4:
      return FacePictogram::kEdgeLeft;
    case 5:
      return FacePictogram::kEdgeRight;
    case 6:
      return FacePictogram::kTooFar;
    case 7:
      return FacePictogram::kTooClose;
    case 8:
    case 9:
    case 10:
      return FacePictogram::kOccluded;
    default:
      return FacePictogram::kOther;
  }
}

LookDirection LookOf(uint8_t direction) {
  switch (direction) {
    case 0x01:
      return LookDirection::kMiddle;
    case 0x02:
      return LookDirection::kRight;
    case 0x04:
      return LookDirection::kLeft;
    case 0x08:
      return LookDirection::kDown;
    case 0x10:
      return LookDirection::kUp;
    default:
      return LookDirection::kNone;
  }
}

int PassOf(uint8_t direction) {
  for (int pass = 1; pass <= kPasses; ++pass)
    if (direction == (1u << (pass - 1))) return pass;
  return 0;
}

void EnrollmentGuide::Start(GuideActivity activity, int timeLimitSeconds, Clock::time_point now) {
  view_ = GuideView{};
  view_.activity = activity;
  view_.stateText = L"Look at the camera";
  if (activity == GuideActivity::kEnrollFive) {
    view_.passes = kPasses;
    view_.pass = 1;
    view_.look = LookDirection::kMiddle;
  }
  limitSeconds_ = timeLimitSeconds;
  passStart_ = now;
}

void EnrollmentGuide::Pass(uint8_t direction, Clock::time_point now) {
  if (!Running() || view_.activity != GuideActivity::kEnrollFive) return;
  const int pass = PassOf(direction);
  // Passes only go forward; a stale report of an earlier one changes nothing.
  if (pass <= view_.pass) return;
  view_.pass = pass;
  view_.look = LookOf(direction);
  view_.stateText = L"Look at the camera";
  view_.pictogram = FacePictogram::kWaiting;
  passStart_ = now;
}

void EnrollmentGuide::Note(int noteId, unsigned faceState, uint8_t direction,
                           Clock::time_point now) {
  if (!Running()) return;
  Pass(direction, now);
  if (noteId != kFaceStateNote) return;
  view_.stateText = ops::FaceStateText(faceState);
  view_.pictogram = PictogramOf(faceState);
}

void EnrollmentGuide::Enrolled(uint16_t userId) {
  if (!Running()) return;
  view_.result = GuideResult::kSucceeded;
  view_.resultText = L"Enrolled as user " + std::to_wstring(userId);
}

void EnrollmentGuide::Verified(uint16_t userId, const std::wstring& name) {
  if (!Running()) return;
  view_.result = GuideResult::kSucceeded;
  view_.resultText = L"Recognised: user " + std::to_wstring(userId);
  if (!name.empty()) view_.resultText += L", " + name;
}

void EnrollmentGuide::Failed(const std::wstring& text) {
  if (!Running()) return;
  view_.result = GuideResult::kFailed;
  view_.resultText = text;
}

void EnrollmentGuide::Cancelled() {
  if (!Running()) return;
  view_.result = GuideResult::kCancelled;
  view_.resultText = L"Cancelled.";
}

void EnrollmentGuide::Clear() { view_ = GuideView{}; }

GuideView EnrollmentGuide::View(Clock::time_point now) const {
  GuideView view = view_;
  if (Running()) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - passStart_);
    const long long left = limitSeconds_ - elapsed.count();
    view.secondsLeft = left < 0 ? 0 : static_cast<int>(left);
  }
  return view;
}

}  // namespace orlin::console
