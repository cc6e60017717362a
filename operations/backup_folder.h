// Internal: a backup folder as the backup and the restore use it, through one handle.
//
// Anyone who may write the folder may plant links, pipes or folders under the names a backup
// reads, writes or removes. So nothing inside the folder is followed as a link: files are
// opened relative to the folder's own handle without following a link in their last name,
// read only when they are regular files and only within a bound, replaced by renaming a fresh
// temporary (made exclusively, under a name no one can guess) over the name, and removed only
// when they are regular files. The folder itself may be a link: it is followed once, when it is
// opened, and the handle keeps that folder for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orlin::ops::detail {

class BackupFolder {
 public:
  BackupFolder() = default;
  ~BackupFolder();
  BackupFolder(const BackupFolder&) = delete;
  BackupFolder& operator=(const BackupFolder&) = delete;

  // Opens the folder, made first (with its parents) when create is set and nothing is at its
  // name. false and why ("is missing", "is not a folder", the system's error).
  bool Open(const std::filesystem::path& folder, bool create, std::string& why);
  // Where the folder given to Open() led when it was a link; empty when it was none.
  const std::filesystem::path& LinkTarget() const { return linkTarget_; }

  enum class ReadResult { kRead, kMissing, kTooLarge, kRefused };
  // The whole of a regular file of the folder, if it has at most `most` bytes. Otherwise what
  // it is instead ("is missing", "is a link, which a backup folder does not follow", "is not a
  // regular file", "is too large (N bytes)", "cannot be read: ...").
  ReadResult Read(const std::string& name, uint64_t most, std::vector<uint8_t>& bytes,
                  std::string& why) const;
  // The bytes under name, whole or not at all; whatever was at that name (a file, a link) is
  // replaced, never written through. Safe to call from several threads at once.
  bool Write(const std::string& name, const uint8_t* data, size_t size) const;
  // Removes name when it is a regular file; a link, a folder or anything else stays.
  bool RemoveRegularFile(const std::string& name) const;
  // Whether anything is at name (a link counts as itself).
  bool Has(const std::string& name) const;
  // Makes the renames and removals so far durable.
  void Sync() const;

 private:
  std::filesystem::path Inside(const std::string& name) const;

  std::filesystem::path path_;  // the folder itself, its link followed
  std::filesystem::path linkTarget_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace orlin::ops::detail
