// Enrollment (five-direction and single-shot) and verification, each on a worker of the exchange
// runner, and the note hook that turns the module's notes into log lines.
#include <QCheckBox>

#include <memory>

#include "commands.h"
#include "exchange_strip.h"
#include "exchange_runner.h"
#include "guide_presenter.h"
#include "input_rules.h"
#include "note_line.h"
#include "orlin_dlg.h"
#include "protocol.h"
#include "resource.h"
#include "link_session.h"
#include "users_table.h"

namespace ops = orlin::ops;
using orlin::console::GuideActivity;

namespace {

// The end of an exchange as the guide says it: the operator's cancel, or the failure's line.
void GuideFailure(orlin::console::GuidePresenter& guide, int code, bool cancelled) {
  if (cancelled)
    guide.cancelled();
  else
    guide.failed(QString::fromStdWString(ops::OutcomeText(code)));
}

}  // namespace

namespace {

// The pass of a five-direction enrollment: 1 to 5 by the direction it looks for, 0 between.
int PassOfDirection() {
  const uint8_t direction = EnrollDirection.load();
  for (int pass = 1; pass <= 5; ++pass) {
    if (direction == (1u << (pass - 1))) return pass;
  }
  return 0;
}

}  // namespace

void COrlinDlg::OnEnroll5() { StartEnrollment(true); }
// "Five directions" checked makes Enroll the five-direction procedure.
void COrlinDlg::OnEnroll1() { StartEnrollment(IsDlgButtonChecked(IDC_FIVE_DIRECTIONS) != 0); }

void COrlinDlg::OnVerify() {
  m_guide->begin(GuideActivity::kVerify, ops::kVerifySeconds);
  ShowGuideButtons();
  auto result = std::make_shared<ops::VerifyResult>();
  m_runner->start(
      [result](ops::LogSink& log, ops::Prompt&, const ops::Progress&) {
        *result = ops::Verify(log);
        return result->code;
      },
      [this, result](int code, bool cancelled) {
        if (code == 0)
          m_guide->verified(result->userId, QString::fromStdWString(result->name));
        else
          GuideFailure(*m_guide, code, cancelled);
        ShowGuideButtons();
      });
  if (m_runner->busy()) m_strip->startCountdown(QStringLiteral("Verifying"), ops::kVerifySeconds);
}

void COrlinDlg::StartEnrollment(bool fiveDirections) {
  // The worker gets the fields as they are now; it never reads a control itself.
  ops::EnrollInput input =
      ops::EnrollFields(GetTrimmedText(IDC_NAME).toStdWString(), IsDlgButtonChecked(IDC_ADMIN) != 0,
                        GetTrimmedText(IDC_TIMEOUT).toStdWString());
  const ops::EnrollMode mode =
      fiveDirections ? ops::EnrollMode::kFiveDirections : ops::EnrollMode::kSingle;
  // A refused name sends nothing: there is nobody to guide.
  if (input.nameRefused.empty()) {
    m_guide->begin(fiveDirections ? GuideActivity::kEnrollFive : GuideActivity::kEnrollSingle,
                   input.timeoutSeconds);
    ShowGuideButtons();
  }
  auto result = std::make_shared<ops::EnrollResult>();
  const ops::RosterEntry user{0, input.name, static_cast<uint8_t>(input.admin ? 1 : 0)};
  const int seconds = input.timeoutSeconds;
  const bool refused = !input.nameRefused.empty();
  m_runner->start(
      [mode, input = std::move(input), result](ops::LogSink& log, ops::Prompt&,
                                               const ops::Progress&) {
        *result = ops::Enroll(mode, input, log);
        return result->code;
      },
      [this, result, user](int code, bool cancelled) {
        if (code != 0) {
          GuideFailure(*m_guide, code, cancelled);
          ShowGuideButtons();
          return;
        }
        ops::RosterEntry enrolled = user;
        enrolled.userId = result->userId;
        if (m_controls.users) m_controls.users->Enrolled(enrolled);
        m_guide->enrolled(result->userId);
        ShowGuideButtons();
        if (m_controls.checkWithVerify && m_controls.checkWithVerify->isChecked() &&
            m_link->isOpen()) {
          EchoCommand(IDC_VERIFY);
          OnVerify();
        }
      });
  if (!m_runner->busy() || refused) return;
  if (fiveDirections)
    m_strip->startCountdown(QStringLiteral("Enrolling"), seconds, 5, &PassOfDirection);
  else
    m_strip->startCountdown(QStringLiteral("Enrolling"), seconds);
}

void LogNote(int noteId, const uint8_t* data, uint8_t direction) {
  if (g_pDlg.load() == nullptr) return;
  // To the log of the command running on this thread.
  orlin::ops::LogNote(noteId, data, direction);
}
