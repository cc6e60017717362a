/*
 * Compares a backup's users with those on the module, then logs the differences and a summary. The
 * backup is checked before the link is claimed. The two sets of IDs are then split into missing,
 * extra and common, and each common user's record and template are read and compared. A failed
 * read ends the run with that read's code and no difference lines, though the result keeps the
 * lists filled so far.
 */
#include "module_diff.h"

#include <map>
#include <set>

#include "exchange.h"
#include "module_queries.h"
#include "protocol.h"
#include "sha256.h"
#include "shown_text.h"
#include "template_exchange.h"
#include "text_codec.h"

namespace orlin::ops {

namespace {

std::wstring Quoted(const std::string& nameBytes) {
  return L"\"" + EscapeControls(FromLocaleBytes(nameBytes)) + L"\"";
}

std::wstring Record(const std::string& nameBytes, bool admin) {
  return Quoted(nameBytes) + L" admin=" + (admin ? L"1" : L"0");
}

std::wstring Count(size_t n, const wchar_t* what) { return std::to_wstring(n) + L" " + what; }

}  // namespace

DiffResult DiffWithBackup(const std::filesystem::path& folder, LogSink& log,
                          const BackupProgress& progress) {
  DiffResult r;
  std::string error;
  const std::optional<BackupManifest> manifest = CheckBackup(folder, error);
  if (!manifest) {
    log.Line(L"Backup not usable: " + FromLocaleBytes(error));
    log.Line(OutcomeText(kNothingCompared));
    r.code = kNothingCompared;
    return r;
  }
  // The queries below need a held link; the session stays in scope until the return, past the last
  // log line.
  detail::Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  DiscardInput();
  UserListResult list;
  if (const int code = detail::QueryUserIds(list); code != 0) {
    log.Line(L"User list: " + OutcomeText(code));
    log.Line(OutcomeText(kNothingCompared));
    r.code = code;
    return r;
  }

  // Map and set are both sorted, so the lists come out in ID order. With users 1, 2, 3 in the
  // backup and 2, 3, 5 on the module, missing is 1, extra is 5 and both holds 2 and 3. The
  // pointers refer into manifest->users, which must stay unchanged until the loop ends.
  std::map<uint16_t, const BackupEntry*> inBackup;
  for (const BackupEntry& e : manifest->users) inBackup[e.id] = &e;
  const std::set<uint16_t> onModule(list.userIds.begin(), list.userIds.end());
  std::vector<const BackupEntry*> both;
  for (const auto& [id, entry] : inBackup) {
    if (onModule.count(id) == 0)
      r.missing.push_back(id);
    else
      both.push_back(entry);
  }
  for (const uint16_t id : onModule)
    if (inBackup.count(id) == 0) r.extra.push_back(id);

  const uint64_t total = static_cast<uint64_t>(both.size()) * detail::kTemplateSize;
  std::vector<uint8_t> bytes(detail::kTemplateSize);
  for (size_t i = 0; i < both.size(); ++i) {
    const BackupEntry& e = *both[i];
    const uint64_t before = static_cast<uint64_t>(i) * detail::kTemplateSize;
    // FetchTemplate's count covers one template; adding before makes it run over the whole job.
    // For the third common user (i = 2), before is two template sizes.
    const Progress chunk = progress ? Progress([&, i](uint64_t done, uint64_t) {
      progress(i, both.size(), e.id, before + done, total);
    })
                                    : Progress{};
    UserInfoResult info;
    int code = detail::QueryUserInfo(e.id, info);
    if (code == 0) code = detail::FetchTemplate(e.id, bytes.data(), chunk);
    if (code != 0) {
      log.Line(L"User " + std::to_wstring(e.id) + L": " + OutcomeText(code));
      log.Line(OutcomeText(kNothingCompared));
      r.code = code;
      return r;
    }
    bool alike = true;
    // The manifest's digest stands for the backup's template, so the stored template is not read
    // again here.
    if (Sha256Hex(bytes.data(), bytes.size()) != e.sha256) {
      r.templates.push_back(e.id);
      alike = false;
    }
    // Any nonzero flag counts as admin. Names are compared as raw bytes, before the conversion
    // that Quoted does for display.
    const bool admin = info.admin != 0;
    if (info.nameBytes != e.nameBytes || admin != e.admin) {
      r.names.push_back({e.id, info.nameBytes, e.nameBytes, admin, e.admin});
      alike = false;
    }
    if (alike) ++r.same;
  }

  // In ID order, each difference of a user on its own line.
  std::map<uint16_t, std::vector<std::wstring>> lines;
  // A user whose template and record both differ gets two adjacent lines, the template's first.
  for (const uint16_t id : r.missing) lines[id].push_back(L"missing on the module.");
  for (const uint16_t id : r.extra) lines[id].push_back(L"extra on the module.");
  for (const uint16_t id : r.templates) lines[id].push_back(L"different template.");
  for (const RecordDifference& d : r.names)
    lines[d.id].push_back(L"different name: the module has " +
                          Record(d.moduleNameBytes, d.moduleAdmin) + L", the backup " +
                          Record(d.backupNameBytes, d.backupAdmin) + L".");
  for (const auto& [id, texts] : lines)
    for (const std::wstring& text : texts) log.Line(L"User " + std::to_wstring(id) + L": " + text);
  if (r.Differs()) {
    log.Line(L"The module and the backup differ: " + Count(r.missing.size(), L"missing") + L", " +
             Count(r.extra.size(), L"extra") + L", " +
             Count(r.templates.size(), L"different templates") + L", " +
             Count(r.names.size(), L"different names") + L"; " + Count(r.same, L"alike") + L".");
  } else {
    log.Line(L"The module has the backup's " + Count(r.same, r.same == 1 ? L"user" : L"users") +
             L", alike.");
  }
  // Differences are not a failure: the code is 0 either way, and callers learn of them from
  // Differs().
  r.code = 0;
  return r;
}

}  // namespace orlin::ops
