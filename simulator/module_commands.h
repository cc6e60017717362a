// What the simulated module does with each command of the host: replies, face-state notes
// during enrollment and verification, and data frames of images and templates (the behaviour
// choices are listed with ModuleSimulator). The command-level faults (no reply, a forced
// result, an oversized frame first, extra notes before each reply) act here too.
// Not thread-safe: the serving thread alone uses it; it reaches the shared state under its lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_frame_parser.h"
#include "timed_job.h"

namespace orlin::sim {

class LineWriter;
struct ModuleState;

class ModuleCommands {
 public:
  using Clock = std::chrono::steady_clock;

  ModuleCommands(ModuleState& state, LineWriter& out) : s_(state), out_(out) {}

  // Carries out one command frame with a good check byte.
  void Handle(const HostFrame& frame);
  // Sends what the running enrollment or verification has due at now.
  void RunDue(Clock::time_point now);
  // When the running enrollment or verification has its next event; empty when none runs.
  std::optional<Clock::time_point> NextEvent() const { return job_.NextEvent(); }

 private:
  using Bytes = std::vector<uint8_t>;

  struct EnrollRun {  // a five-direction enrollment between its passes
    std::string name;
    bool admin = false;
    uint16_t id = 0;
    uint8_t mask = 0;
  };

  void Reply(uint8_t command, uint8_t result, const Bytes& data = {});
  void SendFaceState(uint16_t state);
  void SendData(uint8_t command, const uint8_t* bytes, size_t count);
  void StartJob(uint8_t command, int durationMs, int limitMs, TimedJob::Finish finish);
  void EndJob();

  void Invalid(uint8_t cmd);
  void OnReset();
  void OnStatus();
  void OnDupCheck(const Bytes& p);
  void OnEnroll(uint8_t cmd, const Bytes& p);
  uint8_t EnrollRefusalLocked(const std::string& name) const;
  void FinishSingleShot(bool admin, const std::string& name);
  void FinishPass(bool admin, const std::string& name, uint8_t direction);
  void OnVerify(const Bytes& p);
  void FinishVerify();
  void OnUserInfo(uint16_t id);
  void OnListIds();
  void OnDeleteUser(uint16_t id);
  void OnDeleteAll();
  void OnSnap();
  void OnImageSize(uint8_t number);
  void OnImageChunk(uint32_t offset, uint32_t length);
  void OnTemplateChunkOut(uint16_t id, uint32_t offset, uint32_t length);
  void OnTemplateChunkIn(const Bytes& p);
  void OnTemplateCommit(uint16_t id);

  ModuleState& s_;
  LineWriter& out_;
  TimedJob job_;
  std::optional<EnrollRun> enrollRun_;
  Bytes staged_;  // template bytes downloaded so far
};

}  // namespace orlin::sim
