// A simulated face-recognition module that speaks the module side of the serial protocol.
//
// It reads the host's command frames from a byte stream with its own streaming parser and
// answers them as the module does: replies, face-state notes during enrollment and
// verification, and data frames of images and templates. Enrollment and verification take
// time; meanwhile the module reports Busy, answers RESET at once and refuses other commands.
//
// Behaviour choices worth knowing:
// - A "face" is the name in the enrollment request: with duplicates forbidden, a name that is
//   already enrolled is answered with result 10. Single-shot enrollment reports mask 0x01.
// - RESET ends a running enrollment or verification at once: that command is answered with
//   result 2 (process terminated), then RESET with OK.
// - Image and template chunks are answered with MSG_DATA frames only; a refused chunk request
//   (unknown user, range outside the data) gets a MSG_REPLY with the error instead.
// - A template commit needs exactly 4128 downloaded bytes; for a free ID it creates the user,
//   for an enrolled one it replaces the template (name and flag stay). The templates this
//   module makes hold the user's record in their head (see MakeTemplate): a new user takes
//   name and admin flag from there, so a backup restored to an empty module comes back whole;
//   a template of any other origin gives an empty name and no admin flag.
// - A request of the wrong length is answered with result 6 (invalid parameter), an unknown
//   command with result 1 (command rejected).
//
// The parts: LineReader (the line and its hang-ups), LineWriter (paced output with the fault
// framing), TimedJob (enrollment and verification over time), ModuleCommands (the answer to
// each command) and ModuleState (what callers and the serving thread share).
//
// Threads: Serve runs on one thread (the serving thread); every other member may be called
// from any thread at any time. The trace callback runs on the serving thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "host_frame_parser.h"
#include "line_reader.h"
#include "sim_options.h"
#include "user_database.h"

namespace orlin::sim {

struct ModuleState;

enum class ServeEnd {
  kStopped,        // the stop token was triggered
  kClosedByFault,  // the close-after-N-bytes fault closed the line
  kLineFailed,     // reading or writing failed, or the peer went away
  kRefused,        // the database could not be loaded (StartupError)
};

class ModuleSimulator {
 public:
  explicit ModuleSimulator(SimOptions options = {});
  ~ModuleSimulator();
  ModuleSimulator(const ModuleSimulator&) = delete;
  ModuleSimulator& operator=(const ModuleSimulator&) = delete;

  // Why the database file could not be read; empty when it could. While set, Serve refuses and
  // the file is never written.
  std::string StartupError() const;
  // The last failure to write the database file; empty when the last write worked.
  std::string DatabaseError() const;

  // Serves the line until stop is requested, the close fault closes it, or it fails. Takes
  // over fd (switching it to non-blocking) and closes it on return. One Serve at a time.
  ServeEnd Serve(int fd, LineKind kind, std::stop_token stop);

  // Module state.
  bool Busy() const;  // an enrollment pass or a verification is running
  bool DuplicatesAllowed() const;
  void SetDuplicatesAllowed(bool allow);
  // Enrolls a user directly; returns the new ID, 0 when the table is full.
  uint16_t AddUser(const std::string& name, bool admin);
  std::vector<SimUser> Users() const;
  void ClearUsers();
  std::optional<std::vector<uint8_t>> Template(uint16_t id) const;
  // The user the next verifications recognise; 0 (the default) = the lowest enrolled ID. An ID
  // that is not enrolled makes verification answer result 8.
  void SetVerifyUser(uint16_t id);
  // The picture kept by the last snapshot command; empty before the first.
  std::vector<uint8_t> SnapshotJpeg() const;

  // Behaviour that tests change between commands.
  void SetTiming(int enrollPassMs, int verifyMs);
  void SetFaceStates(std::vector<uint16_t> states);
  void SetDataFrameSize(uint16_t bytes);
  // Paces both directions of the line from now on as an 8N1 line of this rate; 0 = unpaced.
  void SetBaud(int baud);
  int Baud() const;
  FaultSwitches Faults() const;
  // Also restarts the counts of badCheckEveryN and closeAfterBytes.
  void SetFaults(FaultSwitches faults);

  // Frames received from the host with a good check byte, in order (when recording is on).
  std::vector<HostFrame> ReceivedFrames() const;
  void ClearReceivedFrames();
  // True once at least n frames are on record; false after timeoutMs without.
  bool WaitForFrames(size_t n, int timeoutMs) const;
  // Host frames dropped for a wrong check byte.
  size_t RejectedHostFrames() const;
  // Bytes written to the line, all Serve calls together.
  uint64_t BytesSent() const;
  // Bytes read from the line, all Serve calls together.
  uint64_t BytesReceived() const;

 private:
  std::unique_ptr<ModuleState> shared_;
};

}  // namespace orlin::sim
