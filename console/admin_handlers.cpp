// The device administration commands: status, the duplicate-enrollment flag, reset, and the
// user list, one user's information and deletion. Each runs on a worker of the dialog; the
// exchange and its log lines are the operations'. An ID field is read here, when the command is
// given ("Invalid ID." at once, nothing started). RESET runs also while another exchange does:
// it breaks that one off and waits for it to give up the link.
#include "commands.h"
#include "input_rules.h"
#include "orlin_dlg.h"
#include "resource.h"

namespace ops = orlin::ops;

namespace {

// An exchange that needs neither a prompt nor progress.
template <typename Op>
auto Simple(Op op) {
  return [op](ops::LogSink& log, ops::Prompt&, const ops::Progress&) { op(log); };
}

}  // namespace

std::optional<uint16_t> COrlinDlg::UserIdOf(int fieldId) {
  orlin::console::DialogLogSink log(*this);
  return ops::UserIdField(GetTrimmedText(fieldId).toStdWString(), log);
}

void COrlinDlg::OnGetStatus() {
  StartExchange(Simple([](ops::LogSink& log) { ops::GetStatus(log); }));
}
void COrlinDlg::OnGetDupFlag() {
  StartExchange(Simple([](ops::LogSink& log) { ops::GetDupFlag(log); }));
}
void COrlinDlg::OnSetDupFlag() {
  StartExchange([](ops::LogSink& log, ops::Prompt& prompt, const ops::Progress&) {
    ops::SetDupFlag(prompt, log);
  });
}
void COrlinDlg::OnReset() {
  StartExchange(Simple([](ops::LogSink& log) { ops::Reset(log); }));
}
void COrlinDlg::OnDelId() {
  if (const auto id = UserIdOf(IDC_USER_ID))
    StartExchange(Simple([id = *id](ops::LogSink& log) { ops::DeleteUser(id, log); }));
}
void COrlinDlg::OnDelAll() {
  StartExchange(Simple([](ops::LogSink& log) { ops::DeleteAll(log); }));
}
void COrlinDlg::OnListAll() {
  StartExchange(Simple([](ops::LogSink& log) { ops::ListAll(log); }));
}
void COrlinDlg::OnGetInfo() {
  if (const auto id = UserIdOf(IDC_USER_ID))
    StartExchange(Simple([id = *id](ops::LogSink& log) { ops::GetInfo(id, log); }));
}
