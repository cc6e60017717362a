// Backup and restore of every user, from the menu of the strip's "Backup" button. Each runs on a
// worker of the exchange runner like the transfers: the folder is asked first (on the dialog's
// thread, through the relayed prompt; the other commands are disabled meanwhile; the echo line
// names it), then the
// operation moves the users with the strip's progress and Cancel and logs a line per user and a
// summary. A restore checks the whole folder before it sends anything; when some of the backup's
// IDs are on the module already, it asks whether to replace them (No keeps them and says so per
// user). A cancelled backup leaves an earlier one in the folder as it was; Cancel resets the
// module.
#include <algorithm>

#include "backup.h"
#include "command_echo.h"
#include "exchange_runner.h"
#include "link_session.h"
#include "orlin_dlg.h"
#include "prompt.h"
#include "qt_prompt.h"
#include "resource.h"
#include "user_roster.h"
#include "users_table.h"

namespace ops = orlin::ops;

namespace {

const std::wstring kRestoreCaption = L"Restore";
// IDs named in the replace question; the rest are counted.
constexpr size_t kNamedIds = 10;

std::wstring ReplaceQuestion(const std::vector<uint16_t>& present, size_t selected) {
  std::wstring ids;
  for (size_t i = 0; i < std::min(present.size(), kNamedIds); ++i)
    ids += (i == 0 ? L"" : L", ") + std::to_wstring(present[i]);
  if (present.size() > kNamedIds)
    ids += L" and " + std::to_wstring(present.size() - kNamedIds) + L" more";
  const std::wstring count =
      present.size() == selected
          ? L"all " + std::to_wstring(selected)
          : std::to_wstring(present.size()) + L" of the " + std::to_wstring(selected);
  return L"The module already has " + count + L" users of this backup (ID" +
         (present.size() == 1 ? L" " : L"s ") + ids +
         L").\r\nReplace them with the backup's templates? No keeps them as they are.";
}

}  // namespace

void COrlinDlg::OnBackupAll() {
  // The manifest names the port the users came from.
  const std::string port = m_link->port().toUtf8().toStdString();
  auto users = std::make_shared<std::vector<ops::RosterEntry>>();
  m_runner->start(
      [port, users, pane = m_log.get()](ops::LogSink& log, ops::Prompt& prompt,
                                        const ops::Progress& progress) {
        const std::optional<std::filesystem::path> folder =
            orlin::console::EchoingPrompt(prompt, *pane, orlin::console::ChoiceWord::kTo)
                .ChooseFolder(ops::kBackupFolderCaption);
        if (!folder) return ops::kFileChoiceCancelled;  // no line, as for a file dialog cancelled
        const ops::BackupResult r = ops::Backup({*folder, port}, log, ops::AllUsersBytes(progress));
        for (const ops::BackupEntry& u : r.manifest.users)
          users->push_back({u.id, u.nameBytes, static_cast<uint8_t>(u.admin ? 1 : 0)});
        return r.code;
      },
      // A backup read every user: the table shows them as they are.
      [this, users](int code, bool) {
        if (code == 0 && m_controls.users) m_controls.users->SetUsers(*users);
      });
}

void COrlinDlg::OnRestore() {
  m_runner->start(
      [pane = m_log.get()](ops::LogSink& log, ops::Prompt& prompt, const ops::Progress& progress) {
        const std::optional<std::filesystem::path> folder =
            orlin::console::EchoingPrompt(prompt, *pane, orlin::console::ChoiceWord::kFrom)
                .ChooseFolder(ops::kRestoreFolderCaption);
        if (!folder) return ops::kFileChoiceCancelled;
        // The operator chose it in a dialog: the log keeps which backup went in.
        // A folder's name may hold control characters: shown escaped, like its echo.
        log.Line(L"Restore from " +
                 orlin::console::PathInput(orlin::console::ShownPath(*folder)).toStdWString() +
                 L".");
        ops::RestoreSettings settings;
        settings.folder = *folder;
        settings.askReplace = [&prompt](const std::vector<uint16_t>& present, size_t selected) {
          return prompt.AskYesNo(kRestoreCaption, ReplaceQuestion(present, selected));
        };
        return ops::Restore(settings, log, ops::AllUsersBytes(progress)).code;
      },
      // What the module holds now is read again, quietly, when the table showed it and the
      // restore may have sent something.
      [this](int code, bool) {
        if (!m_controls.users || !m_controls.users->known()) return;
        m_controls.users->Forget();
        if (code != ops::kFileChoiceCancelled && code != ops::kBackupUnusable) RefreshUsers(false);
      });
}
