// Backup and restore of every user, from the menu of the strip's "Backup" button. Each runs on a
// worker of the dialog like the transfers: the folder is asked first (on the dialog's thread,
// through the relayed prompt; the other commands are disabled meanwhile), then the operation
// moves the users with the strip's progress and Cancel and logs a line per user and a summary.
// A restore checks the whole folder before it sends anything; when some of the backup's IDs are
// on the module already, it asks whether to replace them (No keeps them and says so per user).
// A cancelled backup leaves an earlier one in the folder as it was; Cancel resets the module.
#include <QMenu>
#include <QPushButton>

#include <algorithm>

#include "backup.h"
#include "orlin_dlg.h"
#include "prompt.h"
#include "qt_prompt.h"
#include "resource.h"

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

void COrlinDlg::CreateBackupMenu() {
  auto* button = qobject_cast<QPushButton*>(GetDlgItem(IDC_BACKUP_MENU));
  if (!button) return;
  auto* menu = new QMenu(button);
  const std::pair<int, QString> entries[] = {
      {IDC_BACKUP_ALL, QStringLiteral("Back up all\u2026")},
      {IDC_RESTORE, QStringLiteral("Restore\u2026")},
  };
  for (const auto& [id, text] : entries) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QStringLiteral("command%1").arg(id));
    connect(action, &QAction::triggered, this, [this, id = id] { SendCommand(id); });
  }
  button->setMenu(menu);
}

void COrlinDlg::OnBackupAll() {
  // The manifest names the port the users came from.
  const std::string port = m_linkPort.toUtf8().toStdString();
  StartExchange([port](ops::LogSink& log, ops::Prompt& prompt, const ops::Progress& progress) {
    const std::optional<std::filesystem::path> folder =
        prompt.ChooseFolder(ops::kBackupFolderCaption);
    if (!folder) return;  // no line, as for a file dialog cancelled
    ops::Backup({*folder, port}, log, ops::AllUsersBytes(progress));
  });
}

void COrlinDlg::OnRestore() {
  StartExchange([](ops::LogSink& log, ops::Prompt& prompt, const ops::Progress& progress) {
    const std::optional<std::filesystem::path> folder =
        prompt.ChooseFolder(ops::kRestoreFolderCaption);
    if (!folder) return;
    // The operator chose it in a dialog: the log keeps which backup went in.
    log.Line(L"Restore from " + orlin::console::ShownPath(*folder).toStdWString() + L".");
    ops::RestoreSettings settings;
    settings.folder = *folder;
    settings.askReplace = [&prompt](const std::vector<uint16_t>& present, size_t selected) {
      return prompt.AskYesNo(kRestoreCaption, ReplaceQuestion(present, selected));
    };
    ops::Restore(settings, log, ops::AllUsersBytes(progress));
  });
}
