// The device administration commands: status, the duplicate-enrollment flag, reset, and the
// user list, one user's information and deletion. Each runs on a worker of the exchange runner;
// the exchange and its log lines are the operations'. An ID field is read here, when the command
// is given ("Invalid ID." at once, nothing started). RESET runs also while another exchange
// does: it breaks that one off and waits for it to give up the link. The two deletions ask first
// (Yes/No, Escape is No); No sends nothing and says so.
#include "commands.h"
#include "dialog_log_sink.h"
#include "exchange_runner.h"
#include "input_rules.h"
#include "orlin_dlg.h"
#include "resource.h"
#include "status_bar.h"

#include <memory>
#include "users_table.h"

namespace ops = orlin::ops;

namespace {

// An exchange that needs neither a prompt nor progress.
template <typename Op>
auto Simple(Op op) {
  return [op](ops::LogSink& log, ops::Prompt&, const ops::Progress&) { return op(log).code; };
}

}  // namespace

std::optional<uint16_t> COrlinDlg::UserIdOf(int fieldId) {
  orlin::console::DialogLogSink log(*m_log);
  return ops::UserIdField(GetTrimmedText(fieldId).toStdWString(), log);
}

void COrlinDlg::OnGetStatus() {
  m_runner->start(Simple([](ops::LogSink& log) { return ops::GetStatus(log); }));
}
void COrlinDlg::OnGetDupFlag() {
  m_runner->start(Simple([](ops::LogSink& log) { return ops::GetDupFlag(log); }));
}
void COrlinDlg::OnSetDupFlag() {
  m_runner->start([](ops::LogSink& log, ops::Prompt& prompt, const ops::Progress&) {
    return ops::SetDupFlag(prompt, log).code;
  });
}
void COrlinDlg::OnReset() {
  m_runner->start(Simple([](ops::LogSink& log) { return ops::Reset(log); }));
}
bool COrlinDlg::ConfirmDeletion(const QString& caption, const QString& question) {
  if (CurrentPrompt().AskYesNo(caption.toStdWString(), question.toStdWString())) return true;
  AppendLog(caption + QStringLiteral(": not confirmed; nothing was sent."));
  return false;
}

void COrlinDlg::OnDelId() {
  const auto id = UserIdOf(IDC_USER_ID);
  if (!id || !ConfirmDeletion(QStringLiteral("Del ID"), QStringLiteral("Delete user %1?").arg(*id)))
    return;
  m_runner->start(Simple([id = *id](ops::LogSink& log) { return ops::DeleteUser(id, log); }),
                  [this, id = *id](int code, bool) {
                    if (code != 0) return;
                    if (m_controls.users) m_controls.users->Deleted(id);
                    m_controls.status->addUsers(-1);
                  });
}
void COrlinDlg::OnDelAll() {
  if (!ConfirmDeletion(QStringLiteral("Del All"),
                       QStringLiteral("Delete all users of the module? This cannot be undone.")))
    return;
  m_runner->start(Simple([](ops::LogSink& log) { return ops::DeleteAll(log); }),
                  [this](int code, bool) {
                    if (code != 0) return;
                    if (m_controls.users) m_controls.users->DeletedAll();
                    m_controls.status->setUserCount(0);
                  });
}
void COrlinDlg::OnListAll() {
  auto count = std::make_shared<int>(-1);
  m_runner->start(
      [count](ops::LogSink& log, ops::Prompt&, const ops::Progress&) {
        const ops::UserListResult r = ops::ListAll(log);
        if (r.Ok()) *count = static_cast<int>(r.count);
        return r.code;
      },
      [this, count](int code, bool) {
        if (code == 0) m_controls.status->setUserCount(*count);
      });
}
void COrlinDlg::OnGetInfo() {
  if (const auto id = UserIdOf(IDC_USER_ID))
    m_runner->start(Simple([id = *id](ops::LogSink& log) { return ops::GetInfo(id, log); }));
}
