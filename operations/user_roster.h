// Who is on the module: the user list and each listed user's record, read over one hold of the
// link, for the console's users table and orlinctl's CSV listing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "log_sink.h"
#include "outcome.h"
#include "transfers.h"

namespace orlin::ops {

struct RosterEntry {
  uint16_t userId = 0;
  std::string nameBytes;  // as the module keeps it, up to its first zero byte
  uint8_t admin = 0;
};

struct RosterResult : Outcome {
  std::vector<RosterEntry> users;  // in the module's order; on failure, those read before it
};

// "List All", then "Get Info" for each listed user. Logs the outcome line of the list, then
// "Users read: N." on success, or the failing exchange's line and "Stopped at user ID." when a
// record cannot be read (not after a cancel). progress counts users. Stops between users when
// CancelFlag is raised.
RosterResult ReadRoster(LogSink& log, const Progress& progress);

// The roster as CSV: a header "id,name,admin", then a record per user, the name decoded as
// enrollment encoded it and written in UTF-8.
std::string RosterCsv(const std::vector<RosterEntry>& users);

// RosterCsv saved whole (or not at all) to path: "Users saved: N." and "path=FULL-PATH", else
// "Cannot open file to save." or "Cannot write file.".
Outcome SaveRosterCsv(const std::filesystem::path& path, const std::vector<RosterEntry>& users,
                      LogSink& log);

}  // namespace orlin::ops
