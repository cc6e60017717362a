#include "backup.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdio>
#include <ctime>
#include <map>
#include <system_error>

#include "backup_folder.h"
#include "exchange.h"
#include "hex_text.h"
#include "json_reader.h"
#include "json_writer.h"
#include "module_queries.h"
#include "shown_text.h"
#include "protocol.h"
#include "sha256.h"
#include "template_exchange.h"
#include "text_codec.h"
#include "utf8.h"

namespace orlin::ops {

namespace fs = std::filesystem;
using detail::PathText;

namespace {

constexpr const char* kFormatName = "orlin-backup";
// The most users a backup can hold: every ID a module can give (1 to 65534).
constexpr size_t kMostUsers = kNoUserId - 1;
// The manifest of kMostUsers users with the longest names is some 29 MB.
constexpr uint64_t kMostManifestBytes = 32u << 20;
// Each user is one object of seven members; the top object has six.
constexpr size_t kMostManifestValues = 8 * kMostUsers + 16;

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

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

// A name from the module for a log line: decoded like the console decodes names, control
// characters and undecodable bytes escaped (NameText) so that they cannot act on a terminal or
// split a line.
std::wstring ShownName(const std::string& nameBytes) { return L"\"" + NameText(nameBytes) + L"\""; }

std::wstring UserLabel(uint16_t id) { return L"User " + std::to_wstring(id); }

std::wstring UserCount(size_t n) { return std::to_wstring(n) + (n == 1 ? L" user" : L" users"); }

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// A file name the manifest may name: plain, inside the folder.
bool PlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

// The files the previous manifest in the folder names, if it can be read; none otherwise.
std::set<std::string> PreviousFiles(const detail::BackupFolder& folder) {
  std::set<std::string> names;
  std::vector<uint8_t> text;
  std::string why;
  if (folder.Read(kManifestFileName, kMostManifestBytes, text, why) !=
      detail::BackupFolder::ReadResult::kRead)
    return names;
  std::string error;
  const std::optional<BackupManifest> previous =
      ParseManifest(std::string(text.begin(), text.end()), error);
  if (previous)
    for (const BackupEntry& user : previous->users) names.insert(user.file);
  return names;
}

// Removes the files of the previous backup that the new manifest no longer names; only those,
// and only when they are regular files: the folder may hold anything else of anyone. Failing
// here costs only disk space: the backup is complete already.
void RemoveReplacedFiles(const detail::BackupFolder& folder, const std::set<std::string>& previous,
                         const BackupManifest& manifest) {
  std::set<std::string> named;
  for (const BackupEntry& user : manifest.users) named.insert(user.file);
  for (const std::string& name : previous)
    if (named.count(name) == 0 && name != kManifestFileName) folder.RemoveRegularFile(name);
}

std::wstring LinkLine(const fs::path& folder, const detail::BackupFolder& opened) {
  return L"The folder " + PathText(folder) + L" is a link to " + PathText(opened.LinkTarget()) +
         L"; that folder is used for the whole run.";
}

// What is wrong with a user list from the module, if anything: a backup of it could not be
// restored.
std::optional<std::string> UserListFault(const std::vector<uint16_t>& ids) {
  std::set<uint16_t> seen;
  for (const uint16_t id : ids) {
    if (id == 0 || id > kMostUsers)
      return "ID " + std::to_string(id) + " is outside 1 to " + std::to_string(kMostUsers);
    if (!seen.insert(id).second) return "ID " + std::to_string(id) + " appears twice";
  }
  return std::nullopt;
}

// Template files written (and flushed to disk) on a thread of their own while the line moves
// the next user: a disk's flush takes as long as a template on a fast line.
class BackgroundWrites {
 public:
  explicit BackgroundWrites(const detail::BackupFolder& folder)
      : folder_(folder), thread_([this] { Run(); }) {}
  ~BackgroundWrites() { Finish(); }
  BackgroundWrites(const BackgroundWrites&) = delete;
  BackgroundWrites& operator=(const BackgroundWrites&) = delete;

  void Add(std::string name, std::vector<uint8_t> bytes) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back({std::move(name), std::move(bytes)});
    }
    wake_.notify_one();
  }
  // Waits until every file is written; the first that could not be, if any.
  std::optional<std::string> Finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    return failed_;
  }

 private:
  struct Job {
    std::string name;
    std::vector<uint8_t> bytes;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return done_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      const bool written = folder_.Write(job.name, job.bytes.data(), job.bytes.size());
      lock.lock();
      if (!written && !failed_) failed_ = job.name;
    }
  }

  const detail::BackupFolder& folder_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool done_ = false;
  std::optional<std::string> failed_;  // written by the thread under the lock, read after join
  std::thread thread_;
};

class ProgressCounter {
 public:
  ProgressCounter(const BackupProgress& progress, size_t count, uint64_t total)
      : progress_(progress), count_(count), total_(total) {}
  // The progress of one transfer of the user at index, counted on from the users before.
  Progress For(size_t index, uint16_t id) {
    if (!progress_) return {};
    return [this, index, id](uint64_t done, uint64_t) {
      progress_(index, count_, id, before_ + done, total_);
    };
  }
  void Finished(uint64_t bytes) { before_ += bytes; }

 private:
  const BackupProgress& progress_;
  size_t count_;
  uint64_t total_;
  uint64_t before_ = 0;
};

}  // namespace

BackupProgress AllUsersBytes(std::function<void(uint64_t done, uint64_t total)> bytes) {
  return [bytes = std::move(bytes)](size_t, size_t, uint16_t, uint64_t done, uint64_t total) {
    if (bytes) bytes(done, total);
  };
}

std::string BackupFileName(uint16_t id, const std::string& sha256) {
  char number[8];
  std::snprintf(number, sizeof number, "%05u", static_cast<unsigned>(id));
  return "user-" + std::string(number) + "-" + sha256.substr(0, 16) + ".bin";
}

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

namespace {

// CheckBackup in a folder opened already.
std::optional<BackupManifest> CheckFolder(const detail::BackupFolder& folder, std::string& error,
                                          std::vector<std::vector<uint8_t>>* contents) {
  using Read = detail::BackupFolder::ReadResult;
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

}  // namespace

std::optional<BackupManifest> CheckBackup(const fs::path& folder, std::string& error,
                                          std::vector<std::vector<uint8_t>>* contents) {
  detail::BackupFolder opened;
  std::string why;
  if (!opened.Open(folder, false, why)) {
    error = "the folder " + why;
    return std::nullopt;
  }
  return CheckFolder(opened, error, contents);
}

BackupResult Backup(const BackupSettings& settings, LogSink& log, const BackupProgress& progress) {
  BackupResult r;
  auto notWritten = [&](int code) {
    log.Line(OutcomeText(kBackupNotWritten));
    r.code = code;
    return r;
  };
  detail::BackupFolder folder;
  std::string why;
  if (!folder.Open(settings.folder, true, why)) {
    log.Line(L"Cannot make the folder " + PathText(settings.folder) + L": " + FromLocaleBytes(why));
    return notWritten(kCannotWriteFile);
  }
  if (!folder.LinkTarget().empty()) log.Line(LinkLine(settings.folder, folder));
  detail::Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  DiscardInput();

  StatusResult status;
  if (const int code = detail::QueryStatus(status); code != 0) {
    detail::ReportLine(log, L"Status: " + OutcomeText(code), code);
    return notWritten(code);
  }
  UserListResult list;
  if (const int code = detail::QueryUserIds(list); code != 0) {
    detail::ReportLine(log, L"User list: " + OutcomeText(code), code);
    return notWritten(code);
  }
  if (const std::optional<std::string> fault = UserListFault(list.userIds)) {
    log.Line(L"Backup refused: the module's user list is inconsistent: " + FromLocaleBytes(*fault) +
             L" (a backup of it could not be restored).");
    return notWritten(kBackupNotWritten);
  }

  BackupManifest& m = r.manifest;
  m.time = UtcNow();
  m.port = settings.port;
  m.moduleStatus = ToUtf8(status.statusName);
  const std::set<std::string> previous = PreviousFiles(folder);
  const size_t count = list.userIds.size();
  log.Line(L"Backup of " + UserCount(count) + L" to " + PathText(settings.folder) + L".");
  ProgressCounter counter(progress, count, static_cast<uint64_t>(count) * detail::kTemplateSize);
  std::vector<uint8_t> bytes(detail::kTemplateSize);
  // The files this run puts where nothing was: the run removes them again if it fails.
  std::vector<std::string> fresh;
  auto failed = [&](int code) {
    for (const std::string& name : fresh) folder.RemoveRegularFile(name);
    return notWritten(code);
  };
  BackgroundWrites writes(folder);
  for (size_t i = 0; i < count; ++i) {
    const uint16_t id = list.userIds[i];
    UserInfoResult info;
    int code = detail::QueryUserInfo(id, info);
    if (code == 0) code = detail::FetchTemplate(id, bytes.data(), counter.For(i, id));
    if (code != 0) {
      detail::ReportLine(log, UserLabel(id) + L": " + OutcomeText(code), code);
      writes.Finish();
      return failed(code);
    }
    counter.Finished(bytes.size());
    BackupEntry e;
    e.id = id;
    e.nameBytes = info.nameBytes;
    e.admin = info.admin != 0;
    e.size = bytes.size();
    e.sha256 = Sha256Hex(bytes.data(), bytes.size());
    e.file = BackupFileName(id, e.sha256);
    if (previous.count(e.file) == 0 && !folder.Has(e.file)) fresh.push_back(e.file);
    writes.Add(e.file, bytes);
    log.Line(UserLabel(id) + L" " + ShownName(e.nameBytes) + L" admin=" +
             std::to_wstring(info.admin) + L": " + std::to_wstring(e.size) + L" bytes, " +
             Widen(e.file));
    m.users.push_back(std::move(e));
  }

  if (const std::optional<std::string> name = writes.Finish()) {
    log.Line(L"Cannot write " + PathText(settings.folder / *name) +
             L" (is the disk full or read-only?)");
    return failed(kCannotWriteFile);
  }
  const std::string json = ManifestJson(m);
  const fs::path manifestPath = settings.folder / kManifestFileName;
  if (!folder.Write(kManifestFileName, reinterpret_cast<const uint8_t*>(json.data()),
                    json.size())) {
    log.Line(L"Cannot write " + PathText(manifestPath) + L" (is the disk full or read-only?)");
    return failed(kCannotWriteFile);
  }
  r.manifestPath = manifestPath;
  RemoveReplacedFiles(folder, previous, m);
  folder.Sync();
  log.Line(L"Backup complete: " + UserCount(count) + L" in " + PathText(manifestPath) + L".");
  r.code = 0;
  return r;
}

RestoreResult Restore(const RestoreSettings& settings, LogSink& log,
                      const BackupProgress& progress) {
  RestoreResult r;
  auto refuse = [&](const std::string& cause) {
    log.Line(L"Backup not usable: " + FromLocaleBytes(cause));
    log.Line(OutcomeText(kBackupUnusable));
    r.code = kBackupUnusable;
    return r;
  };
  std::string error;
  detail::BackupFolder folder;
  if (!folder.Open(settings.folder, false, error)) return refuse("the folder " + error);
  if (!folder.LinkTarget().empty()) log.Line(LinkLine(settings.folder, folder));
  std::vector<std::vector<uint8_t>> contents;
  const std::optional<BackupManifest> manifest = CheckFolder(folder, error, &contents);
  if (!manifest) return refuse(error);

  std::vector<size_t> chosen;
  if (settings.only) {
    std::map<uint16_t, size_t> byId;
    for (size_t i = 0; i < manifest->users.size(); ++i) byId[manifest->users[i].id] = i;
    for (const uint16_t id : *settings.only) {
      const auto it = byId.find(id);
      if (it == byId.end()) return refuse("user " + std::to_string(id) + " is not in this backup");
      chosen.push_back(it->second);
    }
    std::sort(chosen.begin(), chosen.end());
  } else {
    for (size_t i = 0; i < manifest->users.size(); ++i) chosen.push_back(i);
  }
  uint64_t total = 0;
  for (const size_t i : chosen) total += manifest->users[i].size;

  if (settings.dryRun) {
    for (const size_t i : chosen) {
      RestoredUser u;
      u.entry = manifest->users[i];
      u.status = RestoreStatus::kWouldSend;
      log.Line(UserLabel(u.entry.id) + L" " + ShownName(u.entry.nameBytes) + L": would send " +
               std::to_wstring(u.entry.size) + L" bytes and commit them.");
      r.users.push_back(std::move(u));
    }
    log.Line(L"Dry run: " + UserCount(chosen.size()) + L", " + std::to_wstring(total) +
             L" bytes; nothing was sent. " +
             (settings.replace ? L"Users the module has would be replaced."
                               : L"Users the module has would be skipped."));
    r.code = 0;
    return r;
  }

  detail::Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  DiscardInput();
  UserListResult present;
  if (const int code = detail::QueryUserIds(present); code != 0) {
    detail::ReportLine(log, L"User list: " + OutcomeText(code), code);
    log.Line(OutcomeText(kBackupUnusable));
    r.code = code;
    return r;
  }
  const std::set<uint16_t> onModule(present.userIds.begin(), present.userIds.end());
  bool replace = settings.replace;
  if (settings.askReplace) {
    std::vector<uint16_t> both;
    for (const size_t i : chosen)
      if (onModule.count(manifest->users[i].id) != 0) both.push_back(manifest->users[i].id);
    replace = !both.empty() && settings.askReplace(both, chosen.size());
  }
  const wchar_t* const skipped = settings.askReplace
                                     ? L": skipped, the module has this ID."
                                     : L": skipped, the module has this ID (replace sends it).";

  ProgressCounter counter(progress, chosen.size(), total);
  for (size_t n = 0; n < chosen.size(); ++n) {
    const size_t i = chosen[n];
    RestoredUser u;
    u.entry = manifest->users[i];
    const std::wstring label = UserLabel(u.entry.id);
    if (onModule.count(u.entry.id) != 0 && !replace) {
      u.status = RestoreStatus::kSkipped;
      ++r.skipped;
      log.Line(label + skipped);
      counter.Finished(u.entry.size);
      r.users.push_back(std::move(u));
      continue;
    }
    const std::vector<uint8_t>& bytes = contents[i];
    int code = detail::SendTemplateChunks(bytes.data(), bytes.size(), counter.For(n, u.entry.id));
    if (code == 0) code = detail::CommitTemplate(u.entry.id);
    counter.Finished(u.entry.size);
    if (code != 0) {
      u.status = RestoreStatus::kFailed;
      u.code = code;
      ++r.failed;
      if (r.code == 0) r.code = code;
      detail::ReportLine(log, label + L": " + OutcomeText(code), code);
      r.users.push_back(std::move(u));
      // The line or the run is gone (or cancelled): the next users would fail the same way.
      if (code < 0) break;
      continue;
    }
    u.status = RestoreStatus::kRestored;
    ++r.restored;
    UserInfoResult info;
    const int infoCode = detail::QueryUserInfo(u.entry.id, info);
    if (infoCode == 0) {
      u.moduleNameBytes = info.nameBytes;
      u.moduleAdmin = info.admin != 0;
      u.recordKept = info.nameBytes == u.entry.nameBytes && u.moduleAdmin == u.entry.admin;
    }
    if (u.recordKept) {
      log.Line(label + L": restored.");
    } else if (infoCode != 0) {
      ++r.recordsLost;
      log.Line(label + L": restored; its name and admin flag could not be read back: " +
               OutcomeText(infoCode));
    } else {
      ++r.recordsLost;
      log.Line(label + L": restored; the module has name " + ShownName(u.moduleNameBytes) +
               L" admin=" + std::to_wstring(u.moduleAdmin ? 1 : 0) + L", the backup " +
               ShownName(u.entry.nameBytes) + L" admin=" + std::to_wstring(u.entry.admin ? 1 : 0) +
               L" (a commit carries neither).");
    }
    r.users.push_back(std::move(u));
  }
  log.Line(L"Restore: " + std::to_wstring(r.restored) + L" restored, " +
           std::to_wstring(r.skipped) + L" skipped, " + std::to_wstring(r.failed) + L" failed.");
  if (r.recordsLost > 0)
    log.Line(L"Restored without the backup's name or admin flag: " + UserCount(r.recordsLost) +
             L"; the manifest keeps them.");
  return r;
}

}  // namespace orlin::ops
