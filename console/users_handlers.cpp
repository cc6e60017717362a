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
  m_checkWithVerify = new QCheckBox(QStringLiteral("Check with &Verify"), c.picture);
  m_checkWithVerify->setObjectName(QStringLiteral("control%1").arg(IDC_CHECK_WITH_VERIFY));
  m_checkWithVerify->setToolTip(
      QStringLiteral("Verify the face at once after a successful enrollment."));
  m_checkWithVerify->setAutoFillBackground(true);
  m_controls.byId[IDC_CHECK_WITH_VERIFY] = m_checkWithVerify;
  m_nextPerson = new QPushButton(QStringLiteral("&Next person"), c.picture);
  m_nextPerson->setObjectName(QStringLiteral("control%1").arg(IDC_NEXT_PERSON));
  m_nextPerson->setToolTip(QStringLiteral("Clear the name and admin fields for the next person."));
  m_controls.byId[IDC_NEXT_PERSON] = m_nextPerson;
  connect(m_nextPerson, &QPushButton::clicked, this, [this] { SendCommand(IDC_NEXT_PERSON); });
  m_checkWithVerify->hide();
  m_nextPerson->hide();
}

void COrlinDlg::ShowGuideButtons() {
  if (!m_nextPerson || !m_controls.picture) return;
  const GuideView view = m_guide->guide().View(EnrollmentGuide::Clock::now());
  const bool enrolling =
      view.activity == GuideActivity::kEnrollSingle || view.activity == GuideActivity::kEnrollFive;
  const bool enrolled = enrolling && view.result == GuideResult::kSucceeded;
  const QRect area = m_controls.picture->rect();
  const int margin = 4;
  m_checkWithVerify->adjustSize();
  m_nextPerson->adjustSize();
  m_checkWithVerify->move(area.left() + margin, area.top() + margin);
  m_nextPerson->move(area.right() - margin - m_nextPerson->width(), area.top() + margin);
  const bool checkShown = enrolling || view.activity == GuideActivity::kVerify;
  m_checkWithVerify->setVisible(checkShown);
  m_nextPerson->setVisible(enrolled);
  m_checkWithVerify->raise();
  m_nextPerson->raise();
  const int reserve =
      std::max(checkShown ? m_checkWithVerify->height() : 0, enrolled ? m_nextPerson->height() : 0);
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
  m_users = new UsersTable(this);
  m_users->setObjectName(QStringLiteral("control%1").arg(IDC_USERS));
  m_controls.byId[IDC_USERS] = m_users;
  new SamePlace(log, m_users);
  m_users->hide();

  // The two tabs sit on the log's label line, right of its "Log:".
  m_logTabs = new QTabBar(this);
  m_logTabs->setObjectName(QStringLiteral("control%1").arg(IDC_LOG_TABS));
  m_logTabs->addTab(QStringLiteral("Lo&g"));
  m_logTabs->addTab(QStringLiteral("&Users"));
  m_logTabs->setDrawBase(false);
  m_logTabs->setExpanding(false);
  m_logTabs->setDocumentMode(true);
  m_controls.byId[IDC_LOG_TABS] = m_logTabs;
  const QRect place = DialogUnits::FromFont(font()).ToPixels(26, 184, 120, 13);
  m_logTabs->setGeometry(place.x(), log->y() - place.height(), place.width(), place.height());
  connect(m_logTabs, &QTabBar::currentChanged, this, &COrlinDlg::ShowLogTab);

  connect(m_users, &UsersTable::refreshRequested, this, [this] { RefreshUsers(); });
  connect(m_users, &UsersTable::deleteRequested, this, &COrlinDlg::DeleteUsers);
  connect(m_users, &UsersTable::exportRequested, this, &COrlinDlg::ExportUsers);
  connect(m_users, &UsersTable::userChosen, this, [this](quint16 id) {
    SetDlgItemText(IDC_USER_ID, QString::number(id));
    SetDlgItemText(IDC_TEMPLATE_ID, QString::number(id));
  });
  connect(m_users, &UsersTable::templateGetRequested, this, [this](quint16 id) {
    SetDlgItemText(IDC_TEMPLATE_ID, QString::number(id));
    SendCommand(IDC_TEMPLATE_UPLOAD);
  });
  connect(m_users, &UsersTable::templatePutRequested, this, [this](quint16 id) {
    SetDlgItemText(IDC_TEMPLATE_ID, QString::number(id));
    SendCommand(IDC_TEMPLATE_DOWNLOAD);
  });
}

void COrlinDlg::ShowLogTab(int tab) {
  if (!m_users || !m_controls.log) return;
  if (m_logTabs && m_logTabs->currentIndex() != tab) m_logTabs->setCurrentIndex(tab);
  m_users->setVisible(tab == 1);
  m_controls.log->setVisible(tab != 1);
}

void COrlinDlg::RefreshUsers(bool logged) {
  if (!m_link->isOpen() || (logged && m_runner->busy())) return;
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
          m_users->SetUsers(result->users);
        else
          m_users->Forget();
      });
}

void COrlinDlg::DeleteUsers(const std::vector<uint16_t>& userIds) {
  if (userIds.empty() || m_runner->busy() || !m_link->isOpen()) return;
  const QString question = QStringLiteral("Delete %1 from the module? This cannot be undone.")
                               .arg(m_users->SelectionText());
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
        for (const uint16_t id : *deleted) m_users->Deleted(id);
      });
}

void COrlinDlg::ExportUsers() {
  const std::optional<std::filesystem::path> path = CurrentPrompt().ChooseSaveFile(kUsersCsvChoice);
  if (!path) return;
  DialogLogSink log(*m_log);
  ops::SaveRosterCsv(*path, m_users->users(), log);
}
