// Internal: the bounds of a backup's manifest, and the check of a backup folder's manifest and
// files that the restore runs on a folder it holds open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup.h"
#include "backup_folder.h"
#include "codes.h"

namespace orlin::ops::detail {

// The most users a backup can hold: every ID a module can give (1 to 65534).
inline constexpr size_t kMostUsers = kNoUserId - 1;
// The manifest of kMostUsers users with the longest names is some 29 MB.
inline constexpr uint64_t kMostManifestBytes = 32u << 20;

// CheckBackup in a folder opened already.
std::optional<BackupManifest> CheckFolder(const BackupFolder& folder, std::string& error,
                                          std::vector<std::vector<uint8_t>>* contents);

}  // namespace orlin::ops::detail
