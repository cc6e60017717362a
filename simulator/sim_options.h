// Settings of the simulated module: its behaviour, its timing and the faults it injects.
//
// Plain values; copied into the simulator at construction. The fault switches can be changed
// again at run time (ModuleSimulator::SetFaults).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orlin::sim {

// Misbehaviour on request, for testing the host against a difficult module. New switches take
// effect at once: pieces still waiting for their split delay then go without it.
struct FaultSwitches {
  // Sent before every frame of the module.
  std::vector<uint8_t> strayBytes;
  // Every Nth frame of the module (counted from when the switches were set) goes out with a
  // wrong check byte; 0 = never.
  unsigned badCheckEveryN = 0;
  // Frames go out in pieces of this many bytes with splitDelayMs between them; 0 = whole.
  size_t splitPieceBytes = 0;
  int splitDelayMs = 0;
  // Commands that are received but neither carried out nor answered.
  std::set<uint8_t> silentCommands;
  // Commands answered at once with this result byte and no data, without being carried out.
  std::map<uint8_t, uint8_t> forcedResults;
  // Note payloads (note ID first) sent before every reply.
  std::vector<std::vector<uint8_t>> extraNotes;
  // Before answering this command, one MSG_DATA frame of oversizedFrameLength bytes is sent.
  std::optional<uint8_t> oversizedFrameBefore;
  uint16_t oversizedFrameLength = 5000;
  // Once this many bytes have been sent (counted from when the switches were set), the line is
  // closed instead of sending more; serving ends there.
  std::optional<uint64_t> closeAfterBytes;
  // A note 03 00 every this many milliseconds, whatever the host does; 0 = never.
  int noteEveryMs = 0;
  // Image and template chunks are followed by a MSG_REPLY <command> 00. Off by default: the
  // host takes a template-upload reply as the end of its next chunk.
  bool trailingDataReply = false;
};

struct SimOptions {
  // Bytes go out, and the host's bytes come in, no faster than an 8N1 line of this baud rate
  // carries them; 0 = unpaced.
  int baud = 0;
  // Payload bytes per MSG_DATA frame of image and template chunks (1 to 65535).
  uint16_t dataFrameSize = 4000;
  // The user table's size; held at most at kMaxUserLimit, which a user-ID list still fits.
  size_t maxUsers = 100;
  // JSON file of the users and the duplicate flag, read at start and written on each change;
  // empty = kept in memory only.
  std::string databasePath;
  // Users enrolled at start when the table is empty (no database file, or one without users):
  // IDs 1 to N, see UserDatabase::AddNumberedUsers.
  size_t users = 0;
  // The duplicate-enrollment flag at start, unless the database holds one.
  bool allowDuplicates = false;
  // Face states reported by note 1, spread over each enrollment pass and verification.
  std::vector<uint16_t> faceStates = {1, 6, 0};
  // How long one enrollment pass (also a single-shot enrollment) and a verification take.
  int enrollPassMs = 1500;
  int verifyMs = 1000;
  // Keep every frame received from the host for ReceivedFrames (tests); off for long runs.
  bool recordHostFrames = true;
  FaultSwitches faults;
  // One line per frame, "host> EF AA ..." or "sim<  EF AA ...", and one per simulator event
  // ("sim!  ..."); called on the serving thread, sometimes with the simulator's lock held, so
  // it must not call back into the simulator.
  std::function<void(const std::string& line)> trace;
};

inline constexpr size_t kMaxUserLimit = 1000;
inline constexpr size_t kTemplateSize = 4128;

}  // namespace orlin::sim
