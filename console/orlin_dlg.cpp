#include "orlin_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <QSettings>
#include <QThread>

#include <algorithm>

#include "app_icon.h"
#include "baud_rate.h"
#include "command_echo.h"
#include "commands.h"
#include "demo_module.h"
#include "dialog_controls.h"
#include "dialog_template.h"
#include "exchange_runner.h"
#include "exchange_strip.h"
#include "guide_presenter.h"
#include "link_session.h"
#include "link_watch.h"
#include "orlin_version.h"
#include "picture_view.h"
#include "port_chooser.h"
#include "prompt.h"
#include "qt_prompt.h"
#include "resource.h"
#include "settings_keys.h"
#include "status_bar.h"
#include "capture_settings.h"
#include "users_table.h"
#include "video_pane.h"

using namespace orlin::console;

std::atomic<COrlinDlg*> g_pDlg{nullptr};

namespace {

bool OnThreadOf(const QObject* object) { return QThread::currentThread() == object->thread(); }

}  // namespace

COrlinDlg::COrlinDlg(DialogOptions options, QWidget* parent)
    : QDialog(parent), m_options(std::move(options)), m_hIcon(LoadAppIcon()) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QString::fromUtf8(kDialogCaption));
  setFont(DialogFont());
  // Idle is idle: a blinking caret would wake the dialog's thread twice a second for as long as
  // a field has the focus. The caret stays, steady.
  QApplication::setCursorFlashTime(0);
  CreateControls();
  DoDataExchange();
  OnInitDialog();
}

COrlinDlg::~COrlinDlg() {
  OnDestroy();
  COrlinDlg* self = this;
  g_pDlg.compare_exchange_strong(self, nullptr);
}

std::span<const COrlinDlg::MessageMapEntry> COrlinDlg::MessageMap() {
  // RESET breaks the running exchange off; Cancel does so too and says so. The video button
  // needs neither the link nor an exchange: the camera is the computer's.
  static constexpr MessageMapEntry kMessageMap[] = {
      {IDC_OPEN, &COrlinDlg::OnOpenPort, false, true},
      {IDC_CLOSE, &COrlinDlg::OnClosePort, false, true},
      {IDC_GET_STATUS, &COrlinDlg::OnGetStatus, true, false},
      {IDC_ENROLL5, &COrlinDlg::OnEnroll5, true, false},
      {IDC_ENROLL1, &COrlinDlg::OnEnroll1, true, false},
      {IDC_VERIFY, &COrlinDlg::OnVerify, true, false},
      {IDC_RESET, &COrlinDlg::OnReset, true, true},
      {IDC_DEL_ID, &COrlinDlg::OnDelId, true, false},
      {IDC_DEL_ALL, &COrlinDlg::OnDelAll, true, false},
      {IDC_LIST_ALL, &COrlinDlg::OnListAll, true, false},
      {IDC_SNAP_UPLOAD, &COrlinDlg::OnSnapUpload, true, false},
      {IDC_TEMPLATE_UPLOAD, &COrlinDlg::OnTemplateUpload, true, false},
      {IDC_TEMPLATE_DOWNLOAD, &COrlinDlg::OnTemplateDownload, true, false},
      {IDC_GET_INFO, &COrlinDlg::OnGetInfo, true, false},
      {IDC_VIDEO, &COrlinDlg::OnOpenVideo, false, true},
      {IDC_GET_DUP_FLAG, &COrlinDlg::OnGetDupFlag, true, false},
      {IDC_SET_DUP_FLAG, &COrlinDlg::OnSetDupFlag, true, false},
      {IDC_CANCEL, &COrlinDlg::OnCancel, false, true},
      {IDC_BACKUP_ALL, &COrlinDlg::OnBackupAll, true, false},
      {IDC_RESTORE, &COrlinDlg::OnRestore, true, false},
      {IDC_NEXT_PERSON, &COrlinDlg::OnNextPerson, false, true},
  };
  return kMessageMap;
}

bool COrlinDlg::SendCommand(int id) {
  for (const MessageMapEntry& entry : MessageMap()) {
    if (entry.id != id) continue;
    EchoCommand(id);
    // A command from outside while the dialog's own exchange holds the link (its button is
    // disabled meanwhile): refused at once, nothing runs later.
    if (entry.needsLink && !entry.runsDuringExchange && m_runner->busy()) {
      m_log->append(QString::fromStdWString(orlin::ops::OutcomeText(orlin::ops::kLinkBusy)), true);
      return true;
    }
    const bool wasBusy = m_runner->busy();
    QWidget* focused = focusWidget();
    (this->*entry.handler)();
    const bool started = !wasBusy && m_runner->busy();
    // Refused before anything was asked: the echo as it is.
    if (!started) m_log->releaseEcho();
    if (started && id != IDC_CANCEL) {
      m_controls.status->commandStarted(CommandName(id));
      m_state.focusBefore = focused;
      m_state.focusMovedTo = focusWidget();
    }
    return true;
  }
  return false;
}

void COrlinDlg::PostCommand(int id) {
  QMetaObject::invokeMethod(this, "SendCommand", Qt::QueuedConnection, Q_ARG(int, id));
}

void COrlinDlg::CreateControls() {
  const DialogUnits units = DialogUnits::FromFont(font());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_controls.scroll = new QScrollArea(this);
  m_controls.scroll->setObjectName(QStringLiteral("surfaceScroll"));
  m_controls.scroll->setFrameShape(QFrame::NoFrame);
  m_controls.scroll->setWidgetResizable(true);
  m_controls.scroll->viewport()->setBackgroundRole(QPalette::Window);
  m_controls.surface = new QWidget;
  m_controls.surface->setObjectName(QStringLiteral("surface"));
  // The table's layout is the least the controls get; a smaller window scrolls them.
  m_controls.surface->setMinimumSize(units.ToPixelsX(kDialogWidthDlu),
                                     units.ToPixelsY(kDialogHeightDlu + kStripHeightDlu));
  m_controls.scroll->setWidget(m_controls.surface);
  m_controls.surface->installEventFilter(this);
  column->addWidget(m_controls.scroll, 1);
  m_controls.status = new StatusBar(this);
  column->addWidget(m_controls.status);
  QWidget* previousStop = nullptr;
  for (const ControlSpec& row : DialogControls())
    m_controls.rows.push_back(PlaceControl(row, previousStop));
  for (const ControlSpec& row : StripControls()) PlaceControl(row, previousStop);
  CreateReconnectBox();
  CreateBackupMenu();
  resize(DefaultSize());
}

QSize COrlinDlg::DefaultSize() const {
  const QSize surface = m_controls.surface->minimumSize();
  int below = 0;
  for (int i = 1; i < layout()->count(); ++i) {
    if (QWidget* w = layout()->itemAt(i)->widget()) below += w->sizeHint().height();
  }
  return QSize(surface.width(), surface.height() + below);
}

void COrlinDlg::LayOutControls() {
  const QSize least = m_controls.surface->minimumSize();
  const QSize now = m_controls.surface->size();
  const int dx = std::max(0, now.width() - least.width());
  const int dy = std::max(0, now.height() - least.height());
  const int logTop = DialogUnits::FromFont(font()).ToPixelsY(198);
  QRect barCell;
  QRect textCell;
  for (const ControlSet::Placed& p : m_controls.placed) {
    QRect r = p.at;
    switch (p.id) {
      case IDC_LOG:
        r.setWidth(r.width() + dx / 2);
        r.setHeight(r.height() + dy);
        break;
      case IDC_PICTURE:
        r.translate(dx / 2, 0);
        r.setWidth(r.width() + dx - dx / 2);
        r.setHeight(r.height() + dy);
        break;
      case IDC_VIDEO:
        r.translate(dx / 2, 0);
        break;
      case IDC_PROGRESS:
        r.translate(0, dy);
        r.setWidth(r.width() + dx);
        break;
      case IDC_TIME_LEFT:
      case IDC_CANCEL:
        r.translate(dx, dy);
        break;
      default:
        // The strip, below the log pane and the picture, moves down with their bottoms.
        if (r.top() > logTop) r.translate(0, dy);
        break;
    }
    p.widget->setGeometry(r);
    if (p.id == IDC_PROGRESS) barCell = r;
    if (p.id == IDC_TIME_LEFT) textCell = r;
  }
  // The bar and its words share their two cells as the words need.
  if (m_strip) m_strip->place(barCell, textCell);
}

bool COrlinDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_controls.surface && event->type() == QEvent::Resize) LayOutControls();
  return QDialog::eventFilter(watched, event);
}

void COrlinDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!m_state.shown) {
    m_state.shown = true;
    FitIntoScreen();
  }
}

void COrlinDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (m_state.painted) return;
  m_state.painted = true;
  // Queued: the first paint goes out first, the rest follows in the next turn.
  if (m_state.demoPending || !m_ports->listed())
    QMetaObject::invokeMethod(this, &COrlinDlg::FinishStartUp, Qt::QueuedConnection);
}

void COrlinDlg::FinishStartUp() {
  if (m_state.destroyed) return;
  if (m_state.demoPending) {
    m_state.demoPending = false;
    StartDemo();
  }
  m_ports->listNow();
}

void COrlinDlg::FitIntoScreen() {
  const QScreen* onScreen = screen();
  if (onScreen == nullptr) return;
  const QRect room = onScreen->availableGeometry();
  // The frame the window manager adds, as far as it is known yet.
  const QMargins frame(
      geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
      frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
  const QSize most(room.width() - frame.left() - frame.right(),
                   room.height() - frame.top() - frame.bottom());
  // Never larger than the screen's room; what does not fit scrolls.
  setMinimumSize(DefaultSize().boundedTo(most));
  QSize size = this->size().boundedTo(most);
  // Cut in height, it scrolls: room for the scroll bar, so that the width need not scroll too.
  if (size.height() < DefaultSize().height())
    size.setWidth(
        std::min(most.width(), size.width() + style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
  if (size != this->size()) resize(size);
  QRect outer(frameGeometry().topLeft(), size.grownBy(frame));
  if (outer.right() > room.right()) outer.moveRight(room.right());
  if (outer.bottom() > room.bottom()) outer.moveBottom(room.bottom());
  if (outer.left() < room.left()) outer.moveLeft(room.left());
  if (outer.top() < room.top()) outer.moveTop(room.top());
  if (outer.topLeft() != frameGeometry().topLeft()) move(outer.topLeft());
}

QWidget* COrlinDlg::PlaceControl(const ControlSpec& row, QWidget*& previousStop) {
  QWidget* control = BuildControl(row, m_controls.surface);
  QRect at = DialogUnits::FromFont(font()).ToPixels(row);
  // A text that needs more room than its cell in this font (another font where Segoe UI is
  // missing) gets it, so that no glyph is cut off; the cell's position stays.
  if (row.kind == ControlKind::Label || row.kind == ControlKind::CheckBox)
    at.setWidth(std::max(at.width(), control->sizeHint().width()));
  control->setGeometry(at);
  m_controls.placed.push_back({control, row.id, at});
  if (row.id != IDC_STATIC) {
    control->setObjectName(QStringLiteral("control%1").arg(row.id));
    m_controls.byId[row.id] = control;
  }
  if (row.style & Style::TabStop) {
    if (previousStop) setTabOrder(previousStop, control);
    previousStop = control;
  } else {
    control->setFocusPolicy(Qt::NoFocus);
  }
  if (row.kind == ControlKind::PushButton) {
    const int id = row.id;
    connect(static_cast<QPushButton*>(control), &QPushButton::clicked, this,
            [this, id] { SendCommand(id); });
  }
  return control;
}

QCheckBox* COrlinDlg::AddCheckBox(int id, const QString& text, const QString& tip,
                                  const QRect& dlu) {
  auto* box = new QCheckBox(text, m_controls.surface);
  box->setObjectName(QStringLiteral("control%1").arg(id));
  box->setToolTip(tip);
  const QRect at =
      DialogUnits::FromFont(font()).ToPixels(dlu.x(), dlu.y(), dlu.width(), dlu.height());
  box->setGeometry(at);
  m_controls.placed.push_back({box, id, at});
  m_controls.byId[id] = box;
  return box;
}

void COrlinDlg::CreateReconnectBox() {
  // Outside the dialog table (whose rows stay as they are): right of Close on the top row, and
  // under Enroll.
  AddCheckBox(IDC_RECONNECT, QStringLiteral("Reconnec&t"),
              QStringLiteral("Reopen the port by itself when a lost device comes back."),
              QRect(288, 7, 70, 12))
      ->setChecked(true);
  AddCheckBox(IDC_FIVE_DIRECTIONS, QStringLiteral("&Five directions"),
              QStringLiteral("Enroll looks for the face in five directions, one pass each."),
              QRect(264, 69, 90, 11));
}

void COrlinDlg::CreateBackupMenu() {
  auto* button = qobject_cast<QPushButton*>(GetDlgItem(IDC_BACKUP_MENU));
  if (!button) return;
  auto* menu = new QMenu(button);
  const std::pair<int, QString> entries[] = {
      {IDC_BACKUP_ALL, QStringLiteral("&Back up all\u2026")},
      {IDC_RESTORE, QStringLiteral("&Restore\u2026")},
  };
  for (const auto& [id, text] : entries) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QStringLiteral("command%1").arg(id));
    connect(action, &QAction::triggered, this, [this, id = id] { SendCommand(id); });
  }
  button->setMenu(menu);
}

void COrlinDlg::DoDataExchange() {
  ControlSet& c = m_controls;
  c.port = qobject_cast<QComboBox*>(GetDlgItem(IDC_PORT));
  c.baud = qobject_cast<QComboBox*>(GetDlgItem(IDC_BAUD));
  c.reconnect = qobject_cast<QCheckBox*>(GetDlgItem(IDC_RECONNECT));
  c.timestamps = qobject_cast<QCheckBox*>(GetDlgItem(IDC_TIMESTAMPS));
  c.log = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_LOG));
  c.picture = qobject_cast<DShowPreview::PictureView*>(GetDlgItem(IDC_PICTURE));
  c.video = qobject_cast<QPushButton*>(GetDlgItem(IDC_VIDEO));
  c.backupMenu = qobject_cast<QPushButton*>(GetDlgItem(IDC_BACKUP_MENU));
  c.progress = qobject_cast<QProgressBar*>(GetDlgItem(IDC_PROGRESS));
  c.timeLeft = qobject_cast<QLabel*>(GetDlgItem(IDC_TIME_LEFT));
}

void COrlinDlg::CreateObjects() {
  ControlSet& c = m_controls;
  m_log = std::make_unique<LogPane>(c.log, m_options.logFile);
  m_qtPrompt = std::make_unique<QtPrompt>(this, m_options.settings);
  m_log->addTools(
      [this]() -> std::optional<QString> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, QStringLiteral("Find in the log"), QStringLiteral("Find:"),
                                  QLineEdit::Normal, QString(), &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
      },
      [this]() -> std::optional<QString> {
        orlin::ops::FileChoice choice{{{L"Text Files", {L"*.txt"}}, orlin::ops::kAllFilesFilter},
                                      L"orlin-log.txt",
                                      L"txt",
                                      true,
                                      false};
        const auto path = CurrentPrompt().ChooseSaveFile(choice);
        if (!path) return std::nullopt;
        return QString::fromStdWString(path->wstring());
      });
  m_runner = std::make_unique<ExchangeRunner>(*m_log, [this]() -> orlin::ops::Prompt* {
    return m_state.destroyed ? nullptr : &CurrentPrompt();
  });
  m_strip = std::make_unique<ExchangeStrip>(c.progress, c.timeLeft);
  m_ports = std::make_unique<PortChooser>(
      c.port, c.baud,
      PortChooser::Options{m_options.port, m_options.baud, m_options.ports, m_options.portFolders,
                           m_options.settings, m_options.demo, m_options.modules,
                           m_options.listPortsAfterFirstPaint});
  m_link = std::make_unique<LinkSession>(
      &LogNote, [this](const QString& name) { return m_ports->present(name); },
      [this] { return m_runner->cancelAndJoin(); });
  m_video = std::make_unique<VideoPane>(c.picture, c.video, *m_log);
  m_demo = std::make_unique<DemoModule>();
  CreateGuide();
  CreateUsersTab();

  // The line is looked at after each exchange (one that failed on the line, I/O failed, need
  // not have hung it up) and after each port refresh (a removed node need not either).
  connect(m_runner.get(), &ExchangeRunner::ended, m_link.get(), &LinkSession::checkLine);
  connect(m_ports.get(), &PortChooser::portsChanged, m_link.get(), &LinkSession::checkLine);
  // An echo held for a file that was never asked for is written as it is.
  connect(m_runner.get(), &ExchangeRunner::ended, this, [this] { m_log->releaseEcho(); });
  connect(m_runner.get(), &ExchangeRunner::progress, m_strip.get(), &ExchangeStrip::showProgress);
  connect(m_runner.get(), &ExchangeRunner::busyChanged, this, [this](bool busy) {
    if (!busy) m_strip->clear();
    if (!busy) m_controls.status->commandEnded();
    UpdateControls();
    if (!busy && m_state.focusBefore && m_state.focusBefore->isEnabled() &&
        focusWidget() == m_state.focusMovedTo)
      m_state.focusBefore->setFocus(Qt::OtherFocusReason);
    if (!busy && m_state.closeWhenIdle && !m_state.destroyed) reject();
  });
  connect(m_link.get(), &LinkSession::opened, this, [this] {
    m_controls.status->setLink(StatusBar::Link::kOpen, m_ports->labelOf(m_link->port()),
                               m_link->baud());
  });
  connect(m_link.get(), &LinkSession::closed, this,
          [this] { m_controls.status->setLink(StatusBar::Link::kClosed); });
  connect(m_link.get(), &LinkSession::lost, this, [this] {
    m_controls.status->setLink(
        m_link->reconnectPending() ? StatusBar::Link::kWaiting : StatusBar::Link::kLost,
        m_ports->labelOf(m_link->port()), m_link->baud());
  });
  connect(m_link.get(), &LinkSession::reconnected, this, [this] {
    m_controls.status->setLink(StatusBar::Link::kReconnected, m_ports->labelOf(m_link->port()),
                               m_link->baud());
  });
  connect(m_link.get(), &LinkSession::lost, this, [this](const QString& reason) {
    if (!reason.isEmpty()) m_log->append(reason, true);
    UpdateControls();
  });
  connect(m_link.get(), &LinkSession::reconnected, this, [this](const QString& port) {
    AppendLog(orlin::ops::ReconnectedLine(port.toStdWString()));
    UpdateControls();
  });
  if (c.timestamps) {
    connect(c.timestamps, &QAbstractButton::toggled, this, [this](bool on) {
      m_log->setTimestamps(on);
      if (m_options.settings) m_options.settings->setValue(kTimestampsKey, on);
    });
  }
  if (c.reconnect) {
    connect(c.reconnect, &QCheckBox::toggled, this, [this](bool on) {
      if (m_options.settings) m_options.settings->setValue(kReconnectKey, on);
      m_link->setReconnect(on);
    });
  }
}

void COrlinDlg::OnInitDialog() {
  setWindowIcon(m_hIcon);
  g_pDlg.store(this);
  SetDlgItemText(IDC_TIMEOUT, QStringLiteral("60"));
  CreateObjects();
  ApplyTabOrder();
  ApplySettings();
  UpdateControls();
  // The camera list is the process's: demo mode adds the test pattern after any real camera,
  // otherwise only real cameras are offered.
  DShowPreview::EnableTestPatternCamera(m_options.demo);
  if (m_options.demo) {
    if (m_options.listPortsAfterFirstPaint)
      m_state.demoPending = true;
    else
      StartDemo();
  }
  // The header names the port selected at the start, which may come with the listing.
  const auto writeHeader = [this] {
    m_log->writeHeader(QStringLiteral(ORLIN_VERSION), m_ports->portLabel(), m_ports->baudText());
  };
  if (m_ports->listed())
    writeHeader();
  else
    connect(m_ports.get(), &PortChooser::portsChanged, this, writeHeader, Qt::SingleShotConnection);
}

void COrlinDlg::ApplyTabOrder() {
  QWidget* previous = nullptr;
  for (const int id : TabOrder()) {
    QWidget* control = GetDlgItem(id);
    if (control == nullptr) continue;
    // A panel (the users tab) takes no focus itself: its own controls stand in its place.
    std::vector<QWidget*> stops{control};
    if (!(control->focusPolicy() & Qt::TabFocus)) {
      stops.clear();
      for (QWidget* child : control->findChildren<QWidget*>())
        if ((child->focusPolicy() & Qt::TabFocus) && !child->focusProxy()) stops.push_back(child);
    }
    for (QWidget* stop : stops) {
      if (previous) setTabOrder(previous, stop);
      previous = stop;
    }
  }
}

void COrlinDlg::ApplySettings() {
  if (!m_options.settings) return;
  QSettings& settings = *m_options.settings;
  if (QCheckBox* stamps = m_controls.timestamps)
    stamps->setChecked(settings.value(kTimestampsKey, false).toBool());
  if (QCheckBox* box = m_controls.reconnect) {
    const QSignalBlocker quiet(box);
    box->setChecked(settings.value(kReconnectKey, true).toBool());
    m_link->setReconnect(box->isChecked());
  }
  const QPoint position = settings.value(kPositionKey).toPoint();
  // Only onto a screen that is there now (the last one may have been unplugged).
  if (settings.contains(kPositionKey) &&
      QGuiApplication::screenAt(position + QPoint(16, 16)) != nullptr)
    move(position);
  // The size it had on this screen, never below the table's (a smaller screen fits it on show).
  if (const QScreen* onScreen = QGuiApplication::screenAt(pos() + QPoint(16, 16))) {
    const QSize size = settings.value(kSizeKeyPrefix + onScreen->name()).toSize();
    if (size.isValid()) resize(size.expandedTo(DefaultSize()));
  }
}

void COrlinDlg::StartDemo() {
  // Paced like a real line at the selected rate, so that a demo shows what a transfer costs.
  const int baud = m_options.demoFast ? 0 : BaudRateFromText(m_ports->baudText());
  QString error;
  if (!m_demo->start(baud, &error)) {
    m_log->append(QStringLiteral("Simulated module failed to start: %1").arg(error), true);
    return;
  }
  const QString path = m_demo->portPath();
  m_ports->addPort(path);
  AppendLog(QStringLiteral("Simulated module on %1.").arg(path));
  if (m_controls.baud != nullptr && !m_options.demoFast) {
    connect(m_controls.baud, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { m_demo->setBaud(BaudRateFromText(text.trimmed())); });
  }
}

int COrlinDlg::DemoLineRate() const { return m_demo->lineRate(); }

bool COrlinDlg::IsConnected() const { return m_link->isOpen(); }
bool COrlinDlg::IsVideoRunning() const { return m_video->running(); }
bool COrlinDlg::IsReconnectPending() const { return m_link->reconnectPending(); }
std::size_t COrlinDlg::RunningWorkers() const { return m_runner->runningWorkers(); }
bool COrlinDlg::ExchangeRunning() const { return m_runner->busy(); }

void COrlinDlg::UpdateControls() {
  const bool open = m_link->isOpen();
  const bool busy = m_runner->busy();
  for (const MessageMapEntry& entry : MessageMap()) {
    QWidget* control = GetDlgItem(entry.id);
    if (control == nullptr) continue;
    bool enabled = !entry.needsLink || open;
    if (entry.id == IDC_OPEN) enabled = m_link->canOpen();
    if (entry.id == IDC_CLOSE) enabled = open || m_link->opening();
    if (entry.id == IDC_CANCEL) enabled = busy && !m_runner->cancelling();
    if (busy && !entry.runsDuringExchange) enabled = false;
    control->setEnabled(enabled);
  }
  // The backup menu's button stands for its two entries.
  if (m_controls.backupMenu) m_controls.backupMenu->setEnabled(open && !busy);
  if (m_controls.users) m_controls.users->SetUsable(open, busy);
}

QWidget* COrlinDlg::GetDlgItem(int id) const {
  const auto it = m_controls.byId.find(id);
  return it == m_controls.byId.end() ? nullptr : it->second;
}

void COrlinDlg::SetDlgItemText(int id, const QString& text) {
  if (QWidget* control = GetDlgItem(id)) SetControlText(control, text);
}

QString COrlinDlg::GetTrimmedText(int id) const {
  // Another thread must not touch the widgets; it gets nothing rather than a torn read.
  Q_ASSERT_X(OnThreadOf(this), "GetTrimmedText", "dialog's thread only");
  if (!OnThreadOf(this)) return QString();
  const QWidget* control = GetDlgItem(id);
  return control ? ControlText(control).trimmed() : QString();
}

int COrlinDlg::IsDlgButtonChecked(int id) const {
  Q_ASSERT_X(OnThreadOf(this), "IsDlgButtonChecked", "dialog's thread only");
  if (!OnThreadOf(this)) return 0;
  const auto* button = qobject_cast<const QAbstractButton*>(GetDlgItem(id));
  return button && button->isCheckable() && button->isChecked() ? 1 : 0;
}

QString COrlinDlg::LogText() const { return m_log->text(); }

void COrlinDlg::AppendLog(const std::wstring& text) { AppendLog(QString::fromStdWString(text)); }

void COrlinDlg::AppendLog(const QString& text) { m_log->append(text); }

void COrlinDlg::keyPressEvent(QKeyEvent* event) {
  // Neither key ends the console: it closes only by its close box, so that a key meant for a
  // field never ends a running enrollment.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter) {
    // Enter presses the button that has the focus, as Space does; elsewhere nothing.
    if ((event->modifiers() & ~Qt::KeypadModifier) == 0) {
      if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
        if (button->isEnabled()) button->click();
      }
    }
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void COrlinDlg::closeEvent(QCloseEvent* event) {
  if (m_runner->busy() && !m_state.destroyed) {
    event->ignore();
    if (m_state.closeWhenIdle) return;  // already asked: the close follows the cancel
    const bool yes = CurrentPrompt().AskYesNo(
        QString::fromUtf8(kDialogCaption).toStdWString(),
        L"A command is still running on the module.\r\nCancel it and close the console?");
    if (!yes) return;
    m_state.closeWhenIdle = true;
    // It may have ended while the question was open.
    if (!m_runner->busy()) {
      reject();
      return;
    }
    OnCancel();
    return;
  }
  QDialog::closeEvent(event);
}

void COrlinDlg::done(int result) {
  if (m_options.settings) {
    m_options.settings->setValue(kPositionKey, pos());
    if (const QScreen* onScreen = screen())
      m_options.settings->setValue(kSizeKeyPrefix + onScreen->name(), size());
  }
  OnDestroy();
  QDialog::done(result);
}

void COrlinDlg::OnDestroy() {
  if (m_state.destroyed) return;
  m_state.destroyed = true;
  // The port stays open, but nobody watches it or reopens it any more.
  m_link->stop();
  // Whatever runs on the dialog's behalf stops here, before the dialog and its controls go:
  // the command workers are stopped and joined first (they log through the dialog), then the
  // preview (its frames are drawn into the picture control). An enrollment or verification
  // broken off here would go on in the module: RESET follows.
  if (m_runner->stop() && m_link->isOpen()) orlin::ops::SendResetOnly();
  m_video->stop();
  // The port stays open until the process ends; the simulated module goes with the dialog.
}

void COrlinDlg::SetPrompt(orlin::ops::Prompt* prompt) { m_prompt = prompt; }

orlin::ops::Prompt& COrlinDlg::CurrentPrompt() {
  if (m_prompt) return *m_prompt;
  return *m_qtPrompt;
}

void COrlinDlg::OnCancel() { m_runner->cancel(); }
