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
#include "backup_manifest.h"
#include "exchange.h"
#include "module_queries.h"
#include "shown_text.h"
#include "protocol.h"
#include "sha256.h"
#include "template_exchange.h"
#include "text_codec.h"
#include "utf8.h"

namespace orlin::ops {

namespace fs = std::filesystem;
using detail::kMostManifestBytes;
using detail::kMostUsers;
using detail::PathText;

namespace {

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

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
  const std::optional<BackupManifest> manifest = detail::CheckFolder(folder, error, &contents);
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
