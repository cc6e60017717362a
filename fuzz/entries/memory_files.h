// The transfers' files in memory, behind the file layer of the operations (file_layer.h): no
// system call per run. A saved file appears under its name on Commit() and not before.
// Single-threaded, like every entry; installs itself for its lifetime.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "file_layer.h"

namespace orlin::fuzz {

class MemoryFiles : public ops::detail::FileLayer {
 public:
  MemoryFiles();
  ~MemoryFiles() override;
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  std::unique_ptr<ops::detail::SaveFile> ForSave(const std::filesystem::path& target) override;
  std::unique_ptr<ops::detail::SourceFile> ForRead(const std::filesystem::path& path) override;

  using Files = std::map<std::filesystem::path, std::vector<uint8_t>>;
  Files files;
  // Save files opened and neither committed nor gone yet: temporaries on a disk.
  int pending = 0;
};

}  // namespace orlin::fuzz
