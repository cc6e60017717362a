// A module's users against a backup folder (backup.h): the users the backup has and the module
// lacks (missing), those the module has and the backup lacks (extra), and those on both whose
// template differs or whose name or admin flag differs. For nightly checks that many modules
// still hold the same users.
//
// The backup is checked whole first (as a restore checks it); nothing is asked of the module
// when it is not usable. Then the module's list is read, and for each user on both sides its
// record and its template (the template's SHA-256 is compared with the manifest's). Nothing is
// written anywhere.
//
// Link and cancel rules as in commands.h. Threads: any thread; progress and the log on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "backup.h"
#include "log_sink.h"
#include "outcome.h"

namespace orlin::ops {

struct RecordDifference {
  uint16_t id = 0;
  std::string moduleNameBytes, backupNameBytes;
  bool moduleAdmin = false, backupAdmin = false;
};

struct DiffResult : Outcome {
  std::vector<uint16_t> missing;        // in the backup, not on the module
  std::vector<uint16_t> extra;          // on the module, not in the backup
  std::vector<uint16_t> templates;      // on both, another template
  std::vector<RecordDifference> names;  // on both, another name or admin flag
  size_t same = 0;                      // on both and alike
  bool Differs() const {
    return !missing.empty() || !extra.empty() || !templates.empty() || !names.empty();
  }
};

// Lines: the refusal ("Backup not usable: <cause>", "Nothing was compared."), or one per
// difference ("User 5: missing on the module.", "User 9: extra on the module.",
// "User 3: different template.", "User 4: different name: the module has \"Bob\" admin=0, the
// backup \"Ann\" admin=1.") and a summary ("The module and the backup differ: ..." or "The
// module has the backup's N users.").
DiffResult DiffWithBackup(const std::filesystem::path& folder, LogSink& log,
                          const BackupProgress& progress = {});

}  // namespace orlin::ops
