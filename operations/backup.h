// Every user of a module into a folder, and from such a folder into a module, UI-free.
//
// A backup folder holds one template file per user (the 4128 bytes a template upload saves)
// and manifest.json, which names them with their users' records and SHA-256 sums:
//   {"format": "orlin-backup", "version": 1, "time": "2026-12-30T09:15:02Z",
//    "port": "/dev/ttyUSB0", "moduleStatus": "Standby",
//    "users": [{"id": 1, "name": "Ann", "nameBytes": "416e6e", "admin": true,
//               "file": "user-00001-3f2a9c0d1e4b5a67.bin", "size": 4128, "sha256": "..."}]}
// "nameBytes" is the name field as received (hex); "name" the same decoded for reading.
//
// A backup is whole or not at all: the template files are named after their user and their
// content, so a new backup never changes a file that the previous manifest names; the manifest
// is written last (atomically); files no manifest names any more are removed after it. An
// interrupted backup (cancel, unplugged line) leaves the previous manifest and its files as
// they were.
//
// A restore checks the whole folder first (format, version, every file present, sizes and sums)
// and sends nothing unless all is right. Then each user's template is downloaded and committed
// for its ID; IDs the module already has are skipped unless replace is set. The commit carries
// no name and no admin flag: after each commit the user's record is read back, and a name or
// flag the module did not get is reported for that user.
//
// Link and cancel rules as in commands.h: one link claim for the whole run (other commands are
// refused with the Busy line meanwhile); CancelFlag ends the run at the next exchange.
//
// Threads: any thread; progress and the log are called on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "log_sink.h"
#include "outcome.h"

namespace orlin::ops {

inline constexpr int kBackupFormatVersion = 1;
inline constexpr const char* kManifestFileName = "manifest.json";

struct BackupEntry {
  uint16_t id = 0;
  std::string nameBytes;  // the name field as received, up to its first zero byte
  bool admin = false;
  std::string file;  // a plain file name inside the backup folder
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

struct BackupManifest {
  int version = kBackupFormatVersion;
  std::string time;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::string port;  // UTF-8
  std::string moduleStatus;
  std::vector<BackupEntry> users;  // ascending IDs
};

// The manifest as JSON text (two-space indents, one user a line).
std::string ManifestJson(const BackupManifest& manifest);
// The manifest in text, or nothing and what is wrong with it.
std::optional<BackupManifest> ParseManifest(const std::string& text, std::string& error);

// Called after each chunk: the user being moved (index from 0, of count), the bytes of all
// users moved so far and in all.
using BackupProgress =
    std::function<void(size_t index, size_t count, uint16_t id, uint64_t done, uint64_t total)>;
// The bytes of all users, for a progress that counts bytes alone (a bar).
BackupProgress AllUsersBytes(std::function<void(uint64_t done, uint64_t total)> bytes);

struct BackupSettings {
  std::filesystem::path folder;  // created when missing
  std::string port;              // for the manifest, UTF-8
};

struct BackupResult : Outcome {
  std::filesystem::path manifestPath;  // once written
  BackupManifest manifest;             // complete on success
};

// Lines: "Backup of N users to <folder>.", one per user
// ("User 5 \"Ann\" admin=1: 4128 bytes, user-00005-....bin"), then
// "Backup complete: N users in <manifest>." or the failure and "Backup not written; ...".
BackupResult Backup(const BackupSettings& settings, LogSink& log,
                    const BackupProgress& progress = {});

struct RestoreSettings {
  std::filesystem::path folder;
  std::optional<std::set<uint16_t>> only;  // these IDs of the backup alone
  bool dryRun = false;                     // check the folder, say what would be sent, send nothing
  bool replace = false;                    // also send IDs the module already has
  // When set, replace is asked instead: once, after the module's user list is read and only
  // when some selected IDs are on the module already (given in ascending order, with the number
  // of selected users); true sends them, false skips them. Called on the operation's thread
  // while it holds the link.
  std::function<bool(const std::vector<uint16_t>& present, size_t selected)> askReplace;
};

enum class RestoreStatus { kRestored, kSkipped, kFailed, kWouldSend };

struct RestoredUser {
  BackupEntry entry;
  RestoreStatus status = RestoreStatus::kFailed;
  int code = 0;  // of the failed step
  // After the commit: whether the module's record has the backup's name and admin flag, and
  // what it has.
  bool recordKept = false;
  std::string moduleNameBytes;
  bool moduleAdmin = false;
};

struct RestoreResult : Outcome {
  std::vector<RestoredUser> users;  // in the backup's order, the selected ones
  size_t restored = 0, skipped = 0, failed = 0, recordsLost = 0;
};

// Checks the folder: the parsed manifest and every file's bytes as it names them, or nothing
// and the cause. The files' contents are returned in the manifest's order.
std::optional<BackupManifest> CheckBackup(const std::filesystem::path& folder, std::string& error,
                                          std::vector<std::vector<uint8_t>>* contents = nullptr);

// Lines: the refusal ("Backup not usable: <cause>" and "Nothing was sent."), or one per user
// ("User 5: restored.", "User 5: restored; the module has no name \"Ann\" and admin=0 for it
// (a commit carries neither).", "User 5: skipped, the module has this ID (replace sends it).",
// "User 5: <error>", "User 5: would send 4128 bytes.") and a summary.
RestoreResult Restore(const RestoreSettings& settings, LogSink& log,
                      const BackupProgress& progress = {});

// The file name a backup gives a user's template.
std::string BackupFileName(uint16_t id, const std::string& sha256);

}  // namespace orlin::ops
