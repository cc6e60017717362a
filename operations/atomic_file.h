// Internal: a file that appears whole under its name or not at all.
//
// The bytes go to a temporary file next to the target; Commit() flushes it to disk and renames
// it over the target (replacing an existing file in one step). Anything short of a successful
// Commit() removes the temporary file and leaves the target as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "file_layer.h"

namespace orlin::ops::detail {

class AtomicFile : public SaveFile {
 public:
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file; false when the directory does not take one, or when the target
  // exists but could not be opened for writing (read-only, a directory).
  bool Open() override;
  // All bytes or false.
  bool Write(const uint8_t* data, size_t size) override;
  // Flush to disk, close, rename over the target; false leaves the target untouched.
  bool Commit() override;

 private:
  void Discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  bool open_ = false;
};

}  // namespace orlin::ops::detail
