// Internal: a file that appears whole under its name or not at all.
//
// The bytes go to a temporary file in the target's folder; Commit() flushes it to disk and
// renames it over the target (replacing an existing file in one step). Anything short of a
// successful Commit() removes the temporary file and leaves the target as it was.
//
// Where the file system has unnamed files (Linux, O_TMPFILE) the temporary has no name until
// Commit(), so a process killed while writing leaves nothing behind. Elsewhere it has a short
// name of its own (TemporaryName), and every save removes those of processes that have ended.
// A symbolic link as the target, live or dangling, is written through: the link stays, and
// the file it names is replaced or created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "file_layer.h"

namespace orlin::ops::detail {

class AtomicFile : public SaveFile {
 public:
  enum class Temporary {
    kUnnamedWherePossible,
    kNamed,  // always a named temporary, as where the file system has no unnamed files
  };

  explicit AtomicFile(std::filesystem::path target,
                      Temporary temporary = Temporary::kUnnamedWherePossible);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file; false when the folder does not take one, when the target
  // exists but could not be opened for writing (read-only, a directory), or when its links
  // do not end in a file name.
  bool Open() override;
  // All bytes or false.
  bool Write(const uint8_t* data, size_t size) override;
  // Flush to disk, close, rename over the target; false leaves the target untouched.
  bool Commit() override;

  // The named temporary that process `pid` makes as its `n`-th in a folder: short, whatever
  // the target's name, so that any valid target name can be saved.
  static std::string TemporaryName(unsigned long pid, unsigned n);

 private:
  void Discard();
  bool OpenNamed();
  void RemoveStaleTemporaries() const;

  std::filesystem::path target_;
  bool resolved_ = true;
  Temporary temporary_;
  std::filesystem::path temp_;  // empty while the temporary has no name
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  bool open_ = false;
};

}  // namespace orlin::ops::detail
