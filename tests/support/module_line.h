// The console's side of a faulty line: the module simulator on a pseudo-terminal, opened through
// the serial layer with the hooks installed as the console's Open does, and the means to pull
// the line and plug it back in. Files go to a directory of the test's own.
//
// Threads: the test's thread owns the fixture; operations may run on workers meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "line_collector.h"
#include "pty_simulator.h"
#include "outcome_check.h"

namespace orlin::test {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::wstring>;

class ModuleLineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The module's settings for this test; quick passes unless a test says otherwise.
  virtual sim::SimOptions Options() const;
  // The rate the port is opened with.
  virtual int Baud() const { return 115200; }

  sim::ModuleSimulator& Module() { return simulator_->Module(); }
  bool Serving() const { return simulator_->Serving(); }
  // The line is back: the module (users, picture and all) on a fresh terminal, its faults off,
  // and the port closed and opened again on it, as the operator's Close and Open do.
  void Replug();
  // Close and Open on the same line.
  void CloseAndOpen();
  // The command codes the module received, in order.
  std::vector<uint8_t> Received();

  // A clean status after a fault: "OK" and "Status=Standby".
  void ExpectStatusWorks();
  // Once the module is idle, a status works within a few presses; those that fail before it
  // meet frames left over from the failed exchange (one press for each frame too long for a
  // status reply), each with one outcome line.
  void ExpectUsableAgain();

  // True once the module has written at least this many bytes in all (generous limit).
  bool WaitUntilSent(uint64_t bytes);

  // The files in the test's directory, hidden temporaries included.
  std::vector<std::string> FileNames() const;
  const std::filesystem::path& Dir() const { return dir_; }

  ops::LineCollector log;

 private:
  void Open();
  std::unique_ptr<sim::PtySimulator> simulator_;
  std::filesystem::path dir_;
};

Bytes ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);

// The lines pass CheckLines for the command (gtest assertion helper).
::testing::AssertionResult WellFormed(reliability::Command command, const Lines& lines,
                                      bool fileChosen = true);

}  // namespace orlin::test
