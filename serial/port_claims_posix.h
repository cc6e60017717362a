// Internal (POSIX): who else claims a port, and the claim Orlin leaves for others.
//
// UUCP lock files as minicom, picocom and ser2net write them: LCK..NAME in a lock folder holding
// the owner's PID as ten ASCII digits and a line feed (a four-byte binary PID is read as well).
// NAME is a path with a leading /dev/ left out and '/' as '_' (ttyUSB0, pts_3, and _tmp_module
// for a link /tmp/module as ser2net names it), or the path's bare file name; the path given and
// the device it resolves to are both looked at. A file whose PID names no live process is stale.
// The lock folders are writable by everyone, so what stands at a lock name is not trusted: only
// a regular file is read (a few bytes, without waiting), and anything else refuses the port.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace orlin::serial {

struct Claimant {
  pid_t pid = 0;
  std::string program;   // from /proc, as it is there; may be empty
  std::string lockFile;  // set when the claim is a lock file
  // Set when the lock name holds no regular file ("a FIFO", "a directory", ...): no owner, but
  // nothing to read, replace or remove either.
  std::string notAFile;
};

void SetLockFolders(std::vector<std::string> folders);

// The PID a lock file holds, as text or as a binary int; 0 when it holds none or is not a
// regular file.
pid_t LockFilePid(const std::string& file);

// The lock file names for the port opened by givenPath, which resolves to devicePath: each
// program's form of each, without repeats.
std::vector<std::string> LockNames(const std::string& givenPath, const std::string& devicePath);

// What claims the port in the lock folders, other than us: a live lock file's owner, or a lock
// name that holds no regular file.
std::optional<Claimant> LockClaim(const std::string& givenPath, const std::string& devicePath);

// Writes our lock files (the device's name, and the given path's when that differs) in the
// first lock folder that takes them all; returns their paths, none where no folder is
// writable. A claim met on the way is returned in raced instead, and nothing is left written.
std::vector<std::string> WriteLockFiles(const std::string& givenPath, const std::string& devicePath,
                                        std::optional<Claimant>& raced);
// Removes those of our lock files that still hold our PID.
void RemoveLockFiles(const std::vector<std::string>& files);

// The processes other than this one with the device (by device number) open, as fuser finds
// them through /proc.
std::vector<Claimant> ProcessesHolding(dev_t device);

// "minicom (PID 1234)", "PID 1234", or the lock file's words.
std::string Describe(const Claimant& claimant);
// The open's refusal for a claim of the port at path: cause and remedy.
void DescribeClaim(const std::string& path, const Claimant& claimant, std::string& cause,
                   std::string& remedy);

// For a device the user may not open: the cause's addition naming the device's group, and the
// remedy (join that group, or ask for access when the group has none either).
void DescribeAccess(const std::string& path, std::string& groupNote, std::string& remedy);

}  // namespace orlin::serial
