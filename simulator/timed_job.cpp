/*
 * Plans a job as fixed points in time when it starts, then plays it back on demand: NextEvent
 * names the next moment worth waking for, and RunDue hands out what has come due by then. The face
 * states go first, in order, and the ending follows once none is left.
 */
#include "timed_job.h"

#include <algorithm>

namespace orlin::sim {

void TimedJob::Start(uint8_t command, const std::vector<uint16_t>& faceStates, int durationMs,
                     int limitMs, Clock::time_point now, Finish finish, Finish timedOut) {
  const bool timesOut = limitMs < durationMs;
  const int runMs = std::max(0, timesOut ? limitMs : durationMs);
  Job job;
  job.command = command;
  for (size_t i = 0; i < faceStates.size(); ++i) {
    // Two states over 3000 ms fall at 1000 and 2000 ms, leaving the end itself at 3000.
    const auto at =
        std::chrono::milliseconds(static_cast<int64_t>(runMs) * static_cast<int64_t>(i + 1) /
                                  static_cast<int64_t>(faceStates.size() + 1));
    job.notes.emplace_back(now + at, faceStates[i]);
  }
  job.finishAt = now + std::chrono::milliseconds(runMs);
  job.finish = timesOut ? std::move(timedOut) : std::move(finish);
  job_ = std::move(job);
}

std::optional<TimedJob::Clock::time_point> TimedJob::NextEvent() const {
  if (!job_) return std::nullopt;
  if (job_->nextNote < job_->notes.size()) return job_->notes[job_->nextNote].first;
  return job_->finishAt;
}

std::optional<TimedJob::Finish> TimedJob::RunDue(Clock::time_point now,
                                                 const std::function<void(uint16_t)>& faceState) {
  while (job_ && job_->nextNote < job_->notes.size() && job_->notes[job_->nextNote].first <= now)
    faceState(job_->notes[job_->nextNote++].second);
  if (!job_ || job_->nextNote != job_->notes.size() || job_->finishAt > now) return std::nullopt;
  // Moved out before the reset, so the ending the caller runs may itself call Start.
  Finish finish = std::move(job_->finish);
  job_.reset();
  return finish;
}

}  // namespace orlin::sim
