#include "backup_manifest.h"

#include <map>
#include <set>

#include "json_reader.h"
#include "json_writer.h"
#include "sha256.h"
#include "template_exchange.h"
#include "text_codec.h"
#include "utf8.h"

namespace orlin::ops {

namespace fs = std::filesystem;
using detail::kMostManifestBytes;
using detail::kMostUsers;

namespace {

constexpr const char* kFormatName = "orlin-backup";
// Each user is one object of seven members; the top object has six.
constexpr size_t kMostManifestValues = 8 * kMostUsers + 16;

std::string NameHex(const std::string& bytes) {
  return LowerHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::optional<std::string> BytesFromHex(const std::string& text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

// A file name the manifest may name: plain, inside the folder.
bool PlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::string ManifestJson(const BackupManifest& m) {
  std::string text = "{\n";
  text += "  \"format\": " + JsonQuoted(kFormatName) + ",\n";
  text += "  \"version\": " + std::to_string(m.version) + ",\n";
  text += "  \"time\": " + JsonQuoted(m.time) + ",\n";
  text += "  \"port\": " + JsonQuoted(ValidUtf8(m.port)) + ",\n";
  text += "  \"moduleStatus\": " + JsonQuoted(m.moduleStatus) + ",\n";
  text += "  \"users\": [";
  for (size_t i = 0; i < m.users.size(); ++i) {
    const BackupEntry& u = m.users[i];
    JsonWriter json;
    json.BeginObject()
        .Member("id", u.id)
        .Member("name", ToUtf8(FromLocaleBytes(u.nameBytes)))
        .Member("nameBytes", NameHex(u.nameBytes))
        .Member("admin", u.admin)
        .Member("file", u.file)
        .Member("size", u.size)
        .Member("sha256", u.sha256)
        .EndObject();
    text += (i == 0 ? "\n    " : ",\n    ") + json.Text();
  }
  text += m.users.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return text;
}

std::optional<BackupManifest> ParseManifest(const std::string& text, std::string& error) {
  std::string jsonError;
  const std::optional<JsonValue> root = ParseJson(text, jsonError, kMostManifestValues);
  if (!root || root->kind != JsonValue::Kind::kObject) {
    error = "manifest.json is not a JSON object" + (root ? "" : " (" + jsonError + ")");
    return std::nullopt;
  }
  const JsonValue& r = *root;
  if (r["format"].string != kFormatName) {
    error = "manifest.json is not the manifest of a backup (no \"format\": \"orlin-backup\")";
    return std::nullopt;
  }
  if (r["version"].kind != JsonValue::Kind::kNumber || r["version"].Int() != kBackupFormatVersion) {
    error = "manifest.json has format version " +
            (r["version"].kind == JsonValue::Kind::kNumber ? std::to_string(r["version"].Int())
                                                           : std::string("(none)")) +
            ", this program reads version " + std::to_string(kBackupFormatVersion);
    return std::nullopt;
  }
  BackupManifest m;
  m.version = kBackupFormatVersion;
  m.time = r["time"].string;
  m.port = r["port"].string;
  m.moduleStatus = r["moduleStatus"].string;
  if (r["users"].kind != JsonValue::Kind::kArray) {
    error = "manifest.json has no list of users";
    return std::nullopt;
  }
  if (r["users"].array.size() > kMostUsers) {
    error = "manifest.json lists " + std::to_string(r["users"].array.size()) +
            " users, more than a module can hold (" + std::to_string(kMostUsers) + ")";
    return std::nullopt;
  }
  std::set<uint16_t> seen;
  std::map<std::string, size_t> files;  // each file is read once: no two users share one
  for (size_t i = 0; i < r["users"].array.size(); ++i) {
    const JsonValue& u = r["users"].array[i];
    const std::string where = "manifest.json, user " + std::to_string(i + 1) + ": ";
    BackupEntry e;
    const long long id = u["id"].Int();
    if (u["id"].kind != JsonValue::Kind::kNumber || id < 1 ||
        id > static_cast<long long>(kMostUsers)) {
      error = where + "no valid \"id\" (1 to 65534)";
      return std::nullopt;
    }
    e.id = static_cast<uint16_t>(id);
    if (!seen.insert(e.id).second) {
      error = where + "ID " + std::to_string(id) + " appears twice";
      return std::nullopt;
    }
    const std::optional<std::string> name = BytesFromHex(u["nameBytes"].string);
    if (u["nameBytes"].kind != JsonValue::Kind::kString || !name ||
        name->size() > kNameFieldBytes) {
      error = where + "no valid \"nameBytes\" (hexadecimal, at most 32 bytes)";
      return std::nullopt;
    }
    e.nameBytes = *name;
    if (u["admin"].kind != JsonValue::Kind::kBool) {
      error = where + "no \"admin\" flag";
      return std::nullopt;
    }
    e.admin = u["admin"].boolean;
    e.file = u["file"].string;
    if (u["file"].kind != JsonValue::Kind::kString || !PlainFileName(e.file) ||
        e.file == kManifestFileName) {
      error = where + "\"file\" is not a plain file name";
      return std::nullopt;
    }
    if (const auto [it, fresh] = files.emplace(e.file, i + 1); !fresh) {
      error = where + "\"file\" is the file of user " + std::to_string(it->second) +
              " too (each user has a file of its own)";
      return std::nullopt;
    }
    if (u["size"].kind != JsonValue::Kind::kNumber || u["size"].Int() != detail::kTemplateSize) {
      error = where + "no valid \"size\" (a template is " + std::to_string(detail::kTemplateSize) +
              " bytes)";
      return std::nullopt;
    }
    e.size = detail::kTemplateSize;
    e.sha256 = u["sha256"].string;
    if (e.sha256.size() != 64 || !BytesFromHex(e.sha256)) {
      error = where + "no valid \"sha256\"";
      return std::nullopt;
    }
    m.users.push_back(std::move(e));
  }
  return m;
}

// CheckBackup in a folder opened already.
std::optional<BackupManifest> detail::CheckFolder(const BackupFolder& folder, std::string& error,
                                                  std::vector<std::vector<uint8_t>>* contents) {
  using Read = BackupFolder::ReadResult;
  std::vector<uint8_t> text;
  std::string why;
  if (folder.Read(kManifestFileName, kMostManifestBytes, text, why) != Read::kRead) {
    error = std::string(kManifestFileName) + " " + why +
            " (not a backup folder, or its backup never finished)";
    return std::nullopt;
  }
  std::optional<BackupManifest> manifest =
      ParseManifest(std::string(text.begin(), text.end()), error);
  if (!manifest) return std::nullopt;
  text = {};
  if (contents != nullptr) contents->reserve(manifest->users.size());
  for (const BackupEntry& user : manifest->users) {
    std::vector<uint8_t> bytes;
    const Read read = folder.Read(user.file, user.size, bytes, why);
    if (read == Read::kTooLarge) {
      error = user.file + " " + why + ", the manifest says " + std::to_string(user.size) +
              " (the file was changed; use a complete copy)";
      return std::nullopt;
    }
    if (read != Read::kRead) {
      error = user.file + " " + why +
              (read == Read::kMissing ? " (the backup is incomplete; use a complete copy)"
                                      : " (use a complete copy)");
      return std::nullopt;
    }
    if (bytes.size() != user.size) {
      error = user.file + " has " + std::to_string(bytes.size()) + " bytes, the manifest says " +
              std::to_string(user.size) +
              " (the file was changed or cut short; use a complete copy)";
      return std::nullopt;
    }
    if (Sha256Hex(bytes.data(), bytes.size()) != user.sha256) {
      error = user.file +
              ": the SHA-256 sum does not match the manifest (the file was changed or "
              "damaged; use a complete copy)";
      return std::nullopt;
    }
    if (contents != nullptr) contents->push_back(std::move(bytes));
  }
  return manifest;
}

std::optional<BackupManifest> CheckBackup(const fs::path& folder, std::string& error,
                                          std::vector<std::vector<uint8_t>>* contents) {
  detail::BackupFolder opened;
  std::string why;
  if (!opened.Open(folder, false, why)) {
    error = "the folder " + why;
    return std::nullopt;
  }
  return detail::CheckFolder(opened, error, contents);
}

}  // namespace orlin::ops
