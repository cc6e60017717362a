// The simulated module's user table, its face templates and the duplicate-enrollment flag,
// optionally kept in a JSON file:
//   {"allow_duplicates": false,
//    "users": [{"id": 1, "name": "Ann", "admin": true, "template": "<base64, 4128 bytes>"}]}
// Names are byte strings of up to 32 bytes; the file holds each byte as the character of the
// same code (0 to 255), so any name survives a round trip.
// Not thread-safe: ModuleSimulator guards it with its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim_options.h"

namespace orlin::sim {

inline constexpr size_t kNameFieldSize = 32;

struct SimUser {
  uint16_t id = 0;
  std::string name;  // at most kNameFieldSize bytes
  bool admin = false;
  std::vector<uint8_t> faceTemplate;  // kTemplateSize bytes
};

// The template a user gets at enrollment: the same bytes for the same ID, name and flag. Its
// head holds the user's record as this module keeps it: "SIMT", the ID (big-endian), the name
// field (32 bytes, zero-padded) and the admin flag; a stream seeded from them follows.
std::vector<uint8_t> MakeTemplate(uint16_t id, const std::string& name, bool admin = false);
// The name and admin flag in the head of a template this module made; false (and both left as
// they were) for any other.
bool RecordInTemplate(const std::vector<uint8_t>& faceTemplate, std::string& name, bool& admin);

class UserDatabase {
 public:
  UserDatabase(size_t maxUsers, bool allowDuplicates);

  // A missing file is an empty table; an unreadable or malformed one fails with a reason,
  // leaving the table as it was.
  bool Load(const std::string& path, std::string* error);
  // Replaces the file as a whole (written aside, then renamed).
  bool Save(const std::string& path, std::string* error) const;

  size_t MaxUsers() const { return maxUsers_; }
  bool Full() const { return users_.size() >= maxUsers_; }
  size_t Count() const { return users_.size(); }
  const SimUser* Find(uint16_t id) const;
  SimUser* Find(uint16_t id);
  const SimUser* FindByName(const std::string& name) const;
  // Lowest ID from 1 that is free; 0 when none is (0xFFFF stands for "no user").
  uint16_t LowestFreeId() const;
  // The ID must be free and valid; the template is made from ID, name and flag.
  SimUser& Add(uint16_t id, const std::string& name, bool admin);
  // Users 1 to count, at most up to the table's size: "User <id>", every seventh "Zoë <id>"
  // (UTF-8 bytes), every tenth an admin.
  void AddNumberedUsers(size_t count);
  bool Remove(uint16_t id);
  void Clear() { users_.clear(); }
  std::vector<uint16_t> Ids() const;  // ascending
  std::vector<SimUser> Users() const;

  bool AllowDuplicates() const { return allowDuplicates_; }
  void SetAllowDuplicates(bool allow) { allowDuplicates_ = allow; }

 private:
  size_t maxUsers_;
  bool allowDuplicates_;
  std::map<uint16_t, SimUser> users_;
};

}  // namespace orlin::sim
