// The benchmarks' own folder for UUCP lock files, in place of /run/lock and /var/lock: the
// pseudo-terminals they open are their own, and a lock file another program left for a
// terminal of the same number (shared lock folders, separate terminal sets) must not refuse
// them. Removed when the program ends.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "serial_port.h"

namespace orlin::bench {

class PrivateLockFolder {
 public:
  PrivateLockFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("orlin-bench-locks-" + std::to_string(getpid()))) {
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);
    SerialSetLockFolders({path_.string()});
  }
  ~PrivateLockFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateLockFolder(const PrivateLockFolder&) = delete;
  PrivateLockFolder& operator=(const PrivateLockFolder&) = delete;

 private:
  std::filesystem::path path_;
};

}  // namespace orlin::bench
