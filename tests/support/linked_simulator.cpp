/*
 * Keeps a symbolic link in a temporary folder pointed at the simulator's current terminal,
 * replacing the link on each successful start. An empty folder_ marks a failed construction, which
 * Plug and the destructor both test.
 */
#include "linked_simulator.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace orlin::test {

namespace fs = std::filesystem;

LinkedSimulator::LinkedSimulator() {
  std::string name = (fs::temp_directory_path() / "orlin-linked-XXXXXX").string();
  // mkdtemp fills in the X's in place, so it needs the string's own writable buffer.
  if (mkdtemp(name.data()) == nullptr) {
    error_ = "cannot make a folder for the link: " + std::string(std::strerror(errno));
    return;
  }
  folder_ = name;
  linkPath_ = (folder_ / "module").string();
}

LinkedSimulator::~LinkedSimulator() {
  Unplug();
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

bool LinkedSimulator::Plug() {
  if (folder_.empty()) return false;
  Unplug();
  module_ = std::make_unique<sim::PtySimulator>();
  if (!module_->Start(&error_)) return false;
  std::error_code failed;
  // create_symlink fails on an existing name, so the link of an earlier Plug goes first.
  fs::remove(linkPath_, failed);
  fs::create_symlink(module_->PortPath(), linkPath_, failed);
  if (failed) {
    error_ = "cannot link " + linkPath_ + " to " + module_->PortPath() + ": " + failed.message();
    return false;
  }
  return true;
}

void LinkedSimulator::Unplug() {
  if (module_) module_->Stop();
}

}  // namespace orlin::test
