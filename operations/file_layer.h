// Internal: the transfers' files. On disk unless a test puts another layer in its place (the
// fuzz targets keep their files in memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace orlin::ops::detail {

// A file that appears whole under its name or not at all (on disk: atomic_file.h). Anything
// short of a successful Commit() leaves the target as it was.
class SaveFile {
 public:
  virtual ~SaveFile() = default;
  // false when the target's place takes no file, or the target exists and may not be replaced.
  virtual bool Open() = 0;
  // All bytes or false.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  // Puts the file under its name; false leaves the target untouched.
  virtual bool Commit() = 0;
};

// A file to be read whole.
class SourceFile {
 public:
  virtual ~SourceFile() = default;
  virtual bool Open() = 0;
  virtual std::optional<uint64_t> Size() = 0;
  // Exactly size bytes or false.
  virtual bool Read(uint8_t* out, uint64_t size) = 0;
};

class FileLayer {
 public:
  virtual ~FileLayer() = default;
  virtual std::unique_ptr<SaveFile> ForSave(const std::filesystem::path& target) = 0;
  virtual std::unique_ptr<SourceFile> ForRead(const std::filesystem::path& path) = 0;
};

// The layer in use: the disk, or the one a test has set.
FileLayer& Files();
// nullptr puts the disk back. Not while a transfer runs.
void SetFileLayerForTesting(FileLayer* layer);

}  // namespace orlin::ops::detail
