#include "user_roster.h"

#include "csv_text.h"
#include "exchange.h"
#include "file_layer.h"
#include "module_queries.h"
#include "shown_text.h"
#include "text_codec.h"
#include "utf8.h"

namespace orlin::ops {

RosterResult ReadRoster(LogSink& log, const Progress& progress) {
  RosterResult r;
  detail::Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  UserListResult list;
  r.code = detail::Report(log, detail::QueryUserIds(list));
  if (!r.Ok()) return r;
  const uint64_t total = list.userIds.size();
  if (progress) progress(0, total);
  for (const uint16_t id : list.userIds) {
    UserInfoResult info;
    // A raised CancelFlag ends the next exchange before it sends anything.
    const int code = detail::QueryUserInfo(id, info);
    if (code != 0) {
      r.code = detail::Report(log, code);
      // A cancel is the operator's own stop: its line is the last.
      if (!detail::Cancelled()) log.Line(L"Stopped at user " + std::to_wstring(id) + L".");
      return r;
    }
    r.users.push_back({id, info.nameBytes, info.admin});
    if (progress) progress(r.users.size(), total);
  }
  log.Line(L"Users read: " + std::to_wstring(r.users.size()) + L".");
  return r;
}

std::string RosterCsv(const std::vector<RosterEntry>& users) {
  std::string csv = CsvRecord({"id", "name", "admin"});
  for (const RosterEntry& u : users)
    csv += CsvRecord(
        {std::to_string(u.userId), ToUtf8(FromLocaleBytes(u.nameBytes)), std::to_string(u.admin)});
  return csv;
}

Outcome SaveRosterCsv(const std::filesystem::path& path, const std::vector<RosterEntry>& users,
                      LogSink& log) {
  Outcome r;
  const std::filesystem::path full = std::filesystem::absolute(path);
  const std::unique_ptr<detail::SaveFile> file = detail::Files().ForSave(full);
  if (!file->Open()) return detail::WithCode(r, detail::Report(log, kCannotOpenFileToSave));
  const std::string csv = RosterCsv(users);
  if (!file->Write(reinterpret_cast<const uint8_t*>(csv.data()), csv.size()) || !file->Commit())
    return detail::WithCode(r, detail::Report(log, kCannotWriteFile));
  log.Line(L"Users saved: " + std::to_wstring(users.size()) + L".");
  log.Line(L"path=" + detail::PathText(full));
  return r;
}

}  // namespace orlin::ops
