// Test helpers for the module simulator: the simulator on a pty, the host's end opened with the
// serial layer and installed as the protocol's transport hooks, and the host-side exchanges
// (chunk transfers as the console runs them) that the round-trip tests need.
//
// One link per process: the serial layer holds one port. Tests run on one thread unless a
// test starts its own.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "big_endian.h"
#include "protocol.h"
#include "pty_simulator.h"

namespace orlin::test {

using Bytes = std::vector<uint8_t>;

struct SeenNote {
  int id = 0;
  std::array<uint8_t, 16> data{};
  uint8_t direction = 0;
};

// Collects what reaches NoteHook, from any thread.
class NoteRecorder {
 public:
  static void Hook(int noteId, const uint8_t* data, uint8_t direction);
  static std::vector<SeenNote> Seen();
  static void Clear();

 private:
  static std::mutex mu_;
  static std::vector<SeenNote> seen_;
};

// The outcome of one Transact: its code, the result byte and the data.
struct Answer {
  int rc = 0;
  uint8_t result = 0;
  Bytes data;
  // The callers' rule: Transact's negative code, else the result byte.
  int Code() const { return rc < 0 ? rc : result; }
};

// Durations that keep the suite fast; the face states stay as by default.
sim::SimOptions FastOptions();

class SimLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(FastOptions()); }
  void TearDown() override;

  // (Re)starts the simulator with these options and opens the port on it.
  void Start(sim::SimOptions options);
  void OpenPort();
  void ClosePort();

  sim::ModuleSimulator& Module() { return sim_->Module(); }
  sim::PtySimulator& Simulator() { return *sim_; }

  Answer Ask(uint8_t command, const Bytes& request, uint16_t capacity, int timeoutMs);
  Answer Status() { return Ask(CMD_GET_STATUS, {}, 4, 300); }
  // RESET as the console sends it: from a clean line, what is waiting dropped first.
  Answer ResetModule() {
    DiscardInput();
    return Ask(CMD_RESET, {}, 4, 300);
  }

  // The snapshot as the console fetches it: snap, size, chunks of at most 4000 bytes read
  // into a 4096-byte buffer. Returns the code of the first failing step, 0 when all went.
  int FetchSnapshot(Bytes& image, std::vector<size_t>* dataFrameSizes = nullptr);
  // Reads one chunk of the kept image: request, then data frames until length bytes came.
  int FetchImageChunk(uint32_t offset, uint32_t length, Bytes& out,
                      std::vector<size_t>* frameSizes);
  // The template upload of the console: 4128 bytes in chunks (0, 4000) and (4000, 128).
  int UploadTemplate(uint16_t id, Bytes& out);
  // The template download and commit of the console; chunks of at most 4000 bytes.
  int DownloadTemplate(uint16_t id, const Bytes& bytes);

  // Raw bytes from the line, ignoring frames: until count bytes came or timeoutMs passed.
  Bytes ReadRaw(size_t count, int timeoutMs);
  // Reads and drops whatever comes until the line has been quiet for quietMs.
  void DrainLine(int quietMs = 300);

  std::unique_ptr<sim::PtySimulator> sim_;
};

// Polls pred every 5 ms; false if it is still false after timeoutMs.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs);

Bytes EnrollRequest(bool admin, const std::string& name, uint8_t direction, uint8_t seconds);
uint16_t Be16(const Bytes& data, size_t at);
uint32_t Be32(const Bytes& data, size_t at);

}  // namespace orlin::test
