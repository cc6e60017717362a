/*
 * Keeps the users in a map ordered by ID, builds their templates and moves the whole table to and
 * from JSON. Names and templates are binary, so they pass through a text form on the way out and
 * are checked on the way back. Load assembles a separate map and swaps it in at the end; Save
 * writes a second file and renames it, so a failure on either path leaves the earlier state
 * standing. Templates are a pure function of ID, name and flag, which lets Load rebuild one that
 * the file leaves out.
 */
#include "user_database.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "big_endian.h"
#include "codes.h"
#include "json_reader.h"
#include "json_writer.h"
#include "utf8_encoder.h"

namespace orlin::sim {
namespace {

// Advances the caller's state, so repeated calls with the same variable walk along one
// reproducible stream.
uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Name bytes travel in the file as the characters of the same codes (U+0000 to U+00FF).
std::string NameToJson(const std::string& name) {
  std::string utf8;
  // The unsigned loop variable matters: a plain char may be negative from 0x80 up and would not
  // give the code 0 to 255.
  for (const unsigned char c : name) AppendUtf8(utf8, c);
  return utf8;
}

// The bytes back; false for a character above U+00FF or text that is not UTF-8.
bool NameFromJson(const std::string& utf8, std::string& name) {
  name.clear();
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      name.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      // Lead bytes C2 and C3 cover exactly U+0080 to U+00FF. C3 AB gives 3 << 6 | 0x2B, which is
      // 0xEB. The increment consumes the second byte.
      name.push_back(static_cast<char>((c & 0x1F) << 6 | (utf8[++i] & 0x3F)));
    } else {
      return false;
    }
  }
  return true;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string ToBase64(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (n > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) group |= bytes[i + 2];
    // A group of n bytes needs n + 1 digits, and the rest is padding: one byte gives two digits
    // and "==", two bytes give three and "=".
    for (size_t k = 0; k < 4; ++k)
      out.push_back(k <= n ? kBase64[(group >> (18 - 6 * k)) & 0x3F] : '=');
  }
  return out;
}

// Empty for text that is not base64 (padding only at the end).
std::optional<std::vector<uint8_t>> FromBase64(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t group = 0;
  int bits = 0;
  size_t padding = 0;
  for (const char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    // strchr also finds the terminator of kBase64, so a zero character has to be refused before
    // the search.
    const char* at = c == '\0' ? nullptr : std::strchr(kBase64, c);
    // A digit after a padding sign ends up here too, which keeps padding at the end.
    if (at == nullptr || padding != 0) return std::nullopt;
    group = group << 6 | static_cast<uint32_t>(at - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Bits already written stay in group above the wanted eight; the cast drops them, and the
      // unsigned shift lets them fall off the top.
      out.push_back(static_cast<uint8_t>(group >> bits));
    }
  }
  if (padding > 2) return std::nullopt;
  return out;
}

// A file of users is small: 1000 users of 4128-byte templates in base64 are under 6 MB.
constexpr std::streamsize kLargestFile = 16 << 20;

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

constexpr uint8_t kTemplateMagic[4] = {'S', 'I', 'M', 'T'};
// Four magic bytes and the two of the ID come before the name, so the name starts at 6 and the
// flag sits at 38.
constexpr size_t kNameAt = 6;
constexpr size_t kAdminAt = kNameAt + kNameFieldSize;

}  // namespace

std::vector<uint8_t> MakeTemplate(uint16_t id, const std::string& name, bool admin) {
  std::vector<uint8_t> bytes(kTemplateSize, 0);
  std::copy(std::begin(kTemplateMagic), std::end(kTemplateMagic), bytes.begin());
  PutBe16(&bytes[4], id);
  // The buffer starts as zeros, so a shorter name is padded without further work.
  std::copy_n(name.begin(), std::min(name.size(), kNameFieldSize), bytes.begin() + kNameAt);
  bytes[kAdminAt] = admin ? 1 : 0;
  uint64_t seed = 0xCBF29CE484222325ULL ^ id;  // FNV-1a over the name and flag, from the ID
  for (unsigned char c : name) seed = (seed ^ c) * 0x100000001B3ULL;
  seed = (seed ^ bytes[kAdminAt]) * 0x100000001B3ULL;
  // The stream fills bytes 39 to 4127. That is 4089 bytes, or 511 full values and one byte of
  // another, hence the inner bound on i + k.
  for (size_t i = kAdminAt + 1; i < kTemplateSize; i += 8) {
    uint64_t value = SplitMix64(seed);
    for (size_t k = 0; k < 8 && i + k < kTemplateSize; ++k)
      bytes[i + k] = static_cast<uint8_t>(value >> (8 * k));
  }
  return bytes;
}

bool RecordInTemplate(const std::vector<uint8_t>& faceTemplate, std::string& name, bool& admin) {
  // The size is tested first because the later tests index into the bytes. Nothing is assigned
  // until all three pass.
  if (faceTemplate.size() != kTemplateSize ||
      !std::equal(std::begin(kTemplateMagic), std::end(kTemplateMagic), faceTemplate.begin()) ||
      faceTemplate[kAdminAt] > 1)
    return false;
  const auto field = faceTemplate.begin() + kNameAt;
  // A 32-byte name has no zero after it; find then stops at the end of the field and the whole
  // field is the name.
  name.assign(field, std::find(field, field + kNameFieldSize, uint8_t{0}));
  admin = faceTemplate[kAdminAt] == 1;
  return true;
}

UserDatabase::UserDatabase(size_t maxUsers, bool allowDuplicates)
    : maxUsers_(std::clamp<size_t>(maxUsers, 1, kMaxUserLimit)),
      allowDuplicates_(allowDuplicates) {}

const SimUser* UserDatabase::Find(uint16_t id) const {
  auto it = users_.find(id);
  return it == users_.end() ? nullptr : &it->second;
}

SimUser* UserDatabase::Find(uint16_t id) {
  auto it = users_.find(id);
  return it == users_.end() ? nullptr : &it->second;
}

const SimUser* UserDatabase::FindByName(const std::string& name) const {
  for (const auto& [id, user] : users_)
    if (user.name == name) return &user;
  return nullptr;
}

// Relies on the map's ascending order: the first ID that differs from the candidate marks a gap,
// so 1, 2, 4 gives 3. With 1 to 65534 taken, the candidate reaches 0xFFFF and 0 is returned.
uint16_t UserDatabase::LowestFreeId() const {
  uint16_t candidate = 1;
  for (const auto& [id, user] : users_) {
    if (id != candidate) break;
    ++candidate;
  }
  return candidate == kNoUserId ? 0 : candidate;
}

SimUser& UserDatabase::Add(uint16_t id, const std::string& name, bool admin) {
  SimUser user;
  user.id = id;
  // Cut before the template is made, so the stored name and the one inside the template agree.
  user.name = name.substr(0, kNameFieldSize);
  user.admin = admin;
  user.faceTemplate = MakeTemplate(id, user.name, admin);
  return users_[id] = std::move(user);
}

void UserDatabase::AddNumberedUsers(size_t count) {
  for (size_t n = 1; n <= count && !Full(); ++n) {
    const auto id = static_cast<uint16_t>(n);
    // A taken ID is passed over, not replaced: with user 1 present, a count of 3 adds 2 and 3.
    if (Find(id) != nullptr) continue;
    Add(id, (n % 7 == 0 ? "Zo\xC3\xAB " : "User ") + std::to_string(n), n % 10 == 0);
  }
}

bool UserDatabase::Remove(uint16_t id) { return users_.erase(id) != 0; }

std::vector<uint16_t> UserDatabase::Ids() const {
  std::vector<uint16_t> ids;
  ids.reserve(users_.size());
  for (const auto& [id, user] : users_) ids.push_back(id);
  return ids;
}

std::vector<SimUser> UserDatabase::Users() const {
  std::vector<SimUser> all;
  all.reserve(users_.size());
  for (const auto& [id, user] : users_) all.push_back(user);
  return all;
}

bool UserDatabase::Load(const std::string& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (errno == ENOENT) return true;
    return Fail(error, "cannot read " + path + ": " + std::strerror(errno));
  }
  // Room for one byte beyond the limit: if that byte arrives, the file is too large, and no more
  // of it has to be read.
  std::string text(static_cast<size_t>(kLargestFile) + 1, '\0');
  file.read(text.data(), kLargestFile + 1);
  // Reaching the end early sets the fail bit and not the bad bit, so a short file passes here.
  if (file.bad()) return Fail(error, "cannot read " + path);
  if (file.gcount() > kLargestFile)
    return Fail(error, path + " is larger than " + std::to_string(kLargestFile >> 20) + " MiB");
  text.resize(static_cast<size_t>(file.gcount()));
  std::string why;
  const std::optional<ops::JsonValue> doc = ops::ParseJson(text, why);
  if (!doc) return Fail(error, path + " is not JSON: " + why);
  if (doc->kind != ops::JsonValue::Kind::kObject)
    return Fail(error, path + ": the top level is not an object");
  const ops::JsonValue& root = *doc;

  // Collects the users apart from users_, so a return from the middle of the loop leaves the table
  // untouched.
  std::map<uint16_t, SimUser> loaded;
  for (const ops::JsonValue& entry : root["users"].array) {
    const ops::JsonValue& idValue = entry["id"];
    const long long number = idValue.Int();
    // Checked while still a wide number, since 65537 cut to 16 bits would pass for user 1.
    if (idValue.kind != ops::JsonValue::Kind::kNumber || number < 1 || number >= kNoUserId)
      return Fail(error, path + ": a user has no valid \"id\" (1 to 65534)");
    const auto id = static_cast<uint16_t>(number);
    if (loaded.count(id) != 0)
      return Fail(error, path + ": user " + std::to_string(id) + " appears twice");
    SimUser user;
    user.id = id;
    if (!NameFromJson(entry["name"].string, user.name) || user.name.size() > kNameFieldSize)
      return Fail(error, path + ": the name of user " + std::to_string(id) +
                             " is not a byte string of at most 32 bytes");
    user.admin = entry["admin"].boolean;
    if (entry.Has("template")) {
      const std::optional<std::vector<uint8_t>> bytes = FromBase64(entry["template"].string);
      if (!bytes || bytes->size() != kTemplateSize)
        return Fail(error, path + ": the template of user " + std::to_string(id) + " is not " +
                               std::to_string(kTemplateSize) + " bytes");
      user.faceTemplate = *bytes;
    } else {
      user.faceTemplate = MakeTemplate(user.id, user.name, user.admin);
    }
    loaded[user.id] = std::move(user);
  }
  if (loaded.size() > maxUsers_)
    return Fail(error, path + " holds " + std::to_string(loaded.size()) +
                           " users, more than the maximum of " + std::to_string(maxUsers_));
  users_ = std::move(loaded);
  // A file without this key leaves the flag as it was.
  if (root.Has("allow_duplicates")) allowDuplicates_ = root["allow_duplicates"].boolean;
  return true;
}

bool UserDatabase::Save(const std::string& path, std::string* error) const {
  ops::JsonWriter json;
  json.BeginObject().Member("allow_duplicates", allowDuplicates_).Key("users").BeginArray();
  for (const auto& [id, user] : users_) {
    json.BeginObject()
        .Member("id", id)
        .Member("name", NameToJson(user.name))
        .Member("admin", user.admin)
        .Member("template", ToBase64(user.faceTemplate))
        .EndObject();
  }
  json.EndArray().EndObject();

  // Whole or not at all: written beside it, then put in its place.
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  const std::string& text = json.Text();
  // The chain stops at the first failure. fsync comes before the rename, so the final name is not
  // given to data that may not have reached the disk.
  const bool written =
      file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
      std::fputc('\n', file) != EOF && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  // Saved at once, because fclose may overwrite errno.
  const int cause = errno;
  if (file != nullptr && std::fclose(file) != 0 && written) {
    std::remove(temporary.c_str());
    return Fail(error, "cannot write " + path + ": " + std::strerror(errno));
  }
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    // After a good write the failure is the rename's; otherwise it is the one saved earlier. It is
    // read before remove can change errno.
    const int why = written ? errno : cause;
    std::remove(temporary.c_str());
    return Fail(error, "cannot write " + path + ": " + std::strerror(why));
  }
  return true;
}

}  // namespace orlin::sim
