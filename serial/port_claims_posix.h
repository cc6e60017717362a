// Internal (POSIX): who else claims a port, and the claim Orlin leaves for others.
//
// UUCP lock files as minicom and picocom write them: LCK..NAME in a lock folder holding the
// owner's PID as ten ASCII digits and a line feed (a four-byte binary PID is read as well).
// NAME is the device's path under /dev with '/' as '_' (ttyUSB0, pts_3); the bare file name
// (3 for /dev/pts/3) is honoured too. A file whose PID names no live process is stale.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace orlin::serial {

struct Claimant {
  pid_t pid = 0;
  std::string program;   // from /proc, control characters escaped; may be empty
  std::string lockFile;  // set when the claim is a lock file
};

void SetLockFolders(std::vector<std::string> folders);

// The PID a lock file holds, as text or as a binary int; 0 when it holds none.
pid_t LockFilePid(const std::string& file);

// A live lock file's owner for the device at devicePath (the resolved path), other than us.
std::optional<Claimant> LiveLockOwner(const std::string& devicePath);

// Writes our lock file for devicePath in the first lock folder that takes it; returns its
// path, empty where no folder is writable. A live owner that got there first is returned in
// raced instead, and nothing is written.
std::string WriteLockFile(const std::string& devicePath, std::optional<Claimant>& raced);
// Removes our lock file if it still holds our PID.
void RemoveLockFile(const std::string& file);

// The processes other than this one with the device (by device number) open, as fuser finds
// them through /proc.
std::vector<Claimant> ProcessesHolding(dev_t device);

// "minicom (PID 1234)", "PID 1234", or the lock file's words.
std::string Describe(const Claimant& claimant);

// For a device the user may not open: the cause's addition naming the device's group, and the
// remedy (join that group, or ask for access when the group has none either).
void DescribeAccess(const std::string& path, std::string& groupNote, std::string& remedy);

}  // namespace orlin::serial
