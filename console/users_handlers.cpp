// The users tab beside the log and the picture area's enrollment guide: the table is filled by
// a Refresh on a worker of the exchange runner (the list, then each user's record, with the
// strip's progress and Cancel) and kept up to date by the commands the console runs; the guide
// follows the notes of an enrollment or verification and shows its result, and the module's
// snapshot once it is saved.
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>

#include <algorithm>
#include <memory>

#include "command_echo.h"
#include "commands.h"
#include "line_collector.h"
#include "dialog_log_sink.h"
#include "dialog_template.h"
#include "exchange_runner.h"
#include "guide_presenter.h"
#include "orlin_dlg.h"
#include "link_session.h"
#include "picture_overlay.h"
#include "picture_view.h"
#include "prompt.h"
#include "resource.h"
#include "user_roster.h"
#include "users_table.h"
#include "video_pane.h"

namespace ops = orlin::ops;
using namespace orlin::console;

namespace {

const ops::FileChoice kUsersCsvChoice{
    {{L"CSV Files", {L"*.csv"}}, ops::kAllFilesFilter}, L"users.csv", L"csv", true, false};

// Keeps a widget on another's place as that one moves and grows.
class SamePlace : public QObject {
 public:
  SamePlace(QWidget* leader, QWidget* follower) : QObject(follower), m_follower(follower) {
    leader->installEventFilter(this);
    follower->setGeometry(leader->geometry());
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
      m_follower->setGeometry(static_cast<QWidget*>(watched)->geometry());
    return false;
  }

 private:
  QWidget* m_follower;
};

}  // namespace

void COrlinDlg::CreateGuide() {
  ControlSet& c = m_controls;
  m_guide = std::make_unique<GuidePresenter>(c.picture, [this] { return m_video->running(); });
  connect(m_runner.get(), &ExchangeRunner::note, m_guide.get(), &GuidePresenter::note);
  if (!c.picture) return;
  // Over the picture's top edge, above the guide: shown while the guide shows an enrollment.
  m_controls.checkWithVerify = new QCheckBox(QStringLiteral("Check with Verif&y"), c.picture);
  m_controls.checkWithVerify->setObjectName(QStringLiteral("control%1").arg(IDC_CHECK_WITH_VERIFY));
  m_controls.checkWithVerify->setToolTip(
      QStringLiteral("Verify the face at once after a successful enrollment."));
  m_controls.checkWithVerify->setAutoFillBackground(true);
  m_controls.byId[IDC_CHECK_WITH_VERIFY] = m_controls.checkWithVerify;
  m_controls.nextPerson = new QPushButton(QStringLiteral("Ne&xt person"), c.picture);
  m_controls.nextPerson->setObjectName(QStringLiteral("control%1").arg(IDC_NEXT_PERSON));
  m_controls.nextPerson->setToolTip(
      QStringLiteral("Clear the name and admin fields for the next person."));
  m_controls.byId[IDC_NEXT_PERSON] = m_controls.nextPerson;
  connect(m_controls.nextPerson, &QPushButton::clicked, this,
          [this] { SendCommand(IDC_NEXT_PERSON); });
  m_controls.checkWithVerify->hide();
  m_controls.nextPerson->hide();
}

void COrlinDlg::ShowGuideButtons() {
  if (!m_controls.nextPerson || !m_controls.picture) return;
  const GuideView view = m_guide->guide().View(EnrollmentGuide::Clock::now());
  const bool enrolling =
      view.activity == GuideActivity::kEnrollSingle || view.activity == GuideActivity::kEnrollFive;
  const bool enrolled = enrolling && view.result == GuideResult::kSucceeded;
  const QRect area = m_controls.picture->rect();
  const int margin = 4;
  m_controls.checkWithVerify->adjustSize();
  m_controls.nextPerson->adjustSize();
  m_controls.checkWithVerify->move(area.left() + margin, area.top() + margin);
  m_controls.nextPerson->move(area.right() - margin - m_controls.nextPerson->width(),
                              area.top() + margin);
  const bool checkShown = enrolling || view.activity == GuideActivity::kVerify;
  m_controls.checkWithVerify->setVisible(checkShown);
  m_controls.nextPerson->setVisible(enrolled);
  m_controls.checkWithVerify->raise();
  m_controls.nextPerson->raise();
  const int reserve = std::max(checkShown ? m_controls.checkWithVerify->height() : 0,
                               enrolled ? m_controls.nextPerson->height() : 0);
  m_guide->overlay()->setTopReserve(reserve == 0 ? 0 : reserve + 2 * margin);
}

void COrlinDlg::OnNextPerson() {
  SetDlgItemText(IDC_NAME, QString());
  if (auto* admin = qobject_cast<QCheckBox*>(GetDlgItem(IDC_ADMIN))) admin->setChecked(false);
  if (QWidget* name = GetDlgItem(IDC_NAME)) name->setFocus(Qt::OtherFocusReason);
  m_guide->clear();
  ShowGuideButtons();
}

void COrlinDlg::CreateUsersTab() {
  QWidget* log = m_controls.log;
  if (!log) return;
  m_controls.users = new UsersTable(this);
  m_controls.users->setObjectName(QStringLiteral("control%1").arg(IDC_USERS));
  m_controls.byId[IDC_USERS] = m_controls.users;
  new SamePlace(log, m_controls.users);
  m_controls.users->hide();

  // The two tabs sit on the log's label line, right of its "Log:".
  m_controls.logTabs = new QTabBar(this);
  m_controls.logTabs->setObjectName(QStringLiteral("control%1").arg(IDC_LOG_TABS));
  m_controls.logTabs->addTab(QStringLiteral("Lo&g"));
  m_controls.logTabs->addTab(QStringLiteral("&Users"));
  m_controls.logTabs->setDrawBase(false);
  m_controls.logTabs->setExpanding(false);
  m_controls.logTabs->setDocumentMode(true);
  m_controls.byId[IDC_LOG_TABS] = m_controls.logTabs;
  const QRect place = DialogUnits::FromFont(font()).ToPixels(26, 184, 120, 13);
  m_controls.logTabs->setGeometry(place.x(), log->y() - place.height(), place.width(),
                                  place.height());
  connect(m_controls.logTabs, &QTabBar::currentChanged, this, &COrlinDlg::ShowLogTab);

  connect(m_controls.users, &UsersTable::refreshRequested, this, [this] { RefreshUsers(); });
  connect(m_controls.users, &UsersTable::deleteRequested, this, &COrlinDlg::DeleteUsers);
  connect(m_controls.users, &UsersTable::exportRequested, this, &COrlinDlg::ExportUsers);
  connect(m_controls.users, &UsersTable::userChosen, this, [this](quint16 id) {
    SetDlgItemText(IDC_USER_ID, QString::number(id));
    SetDlgItemText(IDC_TEMPLATE_ID, QString::number(id));
  });
  connect(m_controls.users, &UsersTable::templateGetRequested, this, [this](quint16 id) {
    SetDlgItemText(IDC_TEMPLATE_ID, QString::number(id));
    SendCommand(IDC_TEMPLATE_UPLOAD);
  });
  connect(m_controls.users, &UsersTable::templatePutRequested, this, [this](quint16 id) {
    SetDlgItemText(IDC_TEMPLATE_ID, QString::number(id));
    SendCommand(IDC_TEMPLATE_DOWNLOAD);
  });
}

void COrlinDlg::ShowLogTab(int tab) {
  if (!m_controls.users || !m_controls.log) return;
  if (m_controls.logTabs && m_controls.logTabs->currentIndex() != tab)
    m_controls.logTabs->setCurrentIndex(tab);
  m_controls.users->setVisible(tab == 1);
  m_controls.log->setVisible(tab != 1);
}

void COrlinDlg::RefreshUsers(bool logged) {
  if (!m_link->isOpen() || (logged && m_runner->busy())) return;
  if (logged) m_log->echo(UsersEchoText(QStringLiteral("Refresh")));
  auto result = std::make_shared<ops::RosterResult>();
  m_runner->start(
      [result, logged](ops::LogSink& log, ops::Prompt&, const ops::Progress& progress) {
        if (logged) {
          *result = ops::ReadRoster(log, progress);
          return result->code;
        }
        ops::LineCollector lines;
        *result = ops::ReadRoster(lines, progress);
        if (!result->Ok()) {
          for (const std::wstring& line : lines.Lines()) log.Line(L"Users table: " + line);
        }
        return result->code;
      },
      [this, result](int code, bool) {
        if (code == 0)
          m_controls.users->SetUsers(result->users);
        else
          m_controls.users->Forget();
      });
}

void COrlinDlg::DeleteUsers(const std::vector<uint16_t>& userIds) {
  if (userIds.empty() || m_runner->busy() || !m_link->isOpen()) return;
  QStringList ids;
  for (const uint16_t id : userIds) ids << QString::number(id);
  m_log->echo(UsersEchoText(QStringLiteral("Delete"), u' ' + ids.join(QStringLiteral(", "))));
  const QString question = QStringLiteral("Delete %1 from the module? This cannot be undone.")
                               .arg(m_controls.users->SelectionText());
  if (!ConfirmDeletion(QStringLiteral("Delete"), question)) return;
  auto deleted = std::make_shared<std::vector<uint16_t>>();
  m_runner->start(
      [userIds, deleted](ops::LogSink& log, ops::Prompt&, const ops::Progress& progress) {
        int code = 0;
        for (const uint16_t id : userIds) {
          log.Line(L"Del ID " + std::to_wstring(id) + L":");
          code = ops::DeleteUser(id, log).code;
          if (code != 0) break;
          deleted->push_back(id);
          if (progress) progress(deleted->size(), userIds.size());
        }
        return code;
      },
      [this, deleted](int, bool) {
        for (const uint16_t id : *deleted) m_controls.users->Deleted(id);
      });
}

void COrlinDlg::ExportUsers() {
  m_log->holdEcho(UsersEchoText(QStringLiteral("Export CSV")));
  const std::optional<std::filesystem::path> path =
      EchoingPrompt(CurrentPrompt(), *m_log, ChoiceWord::kTo).ChooseSaveFile(kUsersCsvChoice);
  if (!path) return;
  DialogLogSink log(*m_log);
  ops::SaveRosterCsv(*path, m_controls.users->users(), log);
}
