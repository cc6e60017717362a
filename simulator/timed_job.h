// A long operation of the simulated module (an enrollment pass, a verification): face states
// spread evenly over its run, then its end. Past its time limit the module gives up, and the
// end is the time-out instead.
// Not thread-safe: the serving thread alone uses it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace orlin::sim {

class TimedJob {
 public:
  using Clock = std::chrono::steady_clock;
  using Finish = std::function<void()>;

  // Replaces a running job. finish runs at the end of a run within the limit, timedOut at the
  // limit when the run would take longer.
  void Start(uint8_t command, const std::vector<uint16_t>& faceStates, int durationMs, int limitMs,
             Clock::time_point now, Finish finish, Finish timedOut);
  bool Running() const { return job_.has_value(); }
  uint8_t Command() const { return job_ ? job_->command : 0; }
  // When the next face state or the end is due; empty while no job runs.
  std::optional<Clock::time_point> NextEvent() const;
  // Reports the face states due at now; when the end is due, the job is over and its end is
  // returned for the caller to run.
  std::optional<Finish> RunDue(Clock::time_point now,
                               const std::function<void(uint16_t)>& faceState);
  void End() { job_.reset(); }

 private:
  struct Job {
    uint8_t command = 0;
    std::vector<std::pair<Clock::time_point, uint16_t>> notes;  // face states, in time order
    size_t nextNote = 0;
    Clock::time_point finishAt{};
    Finish finish;
  };
  std::optional<Job> job_;
};

}  // namespace orlin::sim
