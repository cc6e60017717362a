// A file from outside the program (a settings file the user wrote) read whole: opened without
// following a link, only when it is a regular file, and only up to a size limit, so that a link
// planted in its place, a device, a pipe or a huge file is refused with a reason instead of being
// read, waited on or loaded into memory.
//
// Threads: any.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orlin::ops {

struct BoundedRead {
  std::optional<std::string> bytes;  // the whole file; empty when refused
  bool missing = false;              // nothing of that name (the one refusal callers may excuse)
  std::string why;                   // when refused: "is a symbolic link", "is larger than ..."
};

BoundedRead ReadBoundedFile(const std::filesystem::path& path, uint64_t mostBytes);

}  // namespace orlin::ops
