// The module simulator behind a link, as a udev rule names a device: the link's path stays the
// same while the module is unplugged (its terminal goes) and plugged back on a new terminal.
//
// Threads: the test's thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "pty_simulator.h"

namespace orlin::test {

class LinkedSimulator {
 public:
  // Makes a folder of its own for the link; Error() says why when that fails.
  LinkedSimulator();
  // Stops the module and removes the folder with the link.
  ~LinkedSimulator();
  LinkedSimulator(const LinkedSimulator&) = delete;
  LinkedSimulator& operator=(const LinkedSimulator&) = delete;

  // Starts a module on a new terminal and points the link at it; false with the cause in
  // Error().
  bool Plug();
  // Stops the module: its terminal goes, the link points nowhere.
  void Unplug();
  const std::string& LinkPath() const { return linkPath_; }
  const std::string& Error() const { return error_; }

 private:
  std::filesystem::path folder_;
  std::string linkPath_;
  std::unique_ptr<sim::PtySimulator> module_;
  std::string error_;
};

}  // namespace orlin::test
