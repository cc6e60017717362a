#include "orlin_dlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <algorithm>

#include "app_icon.h"
#include "baud_rate.h"
#include "commands.h"
#include "dialog_controls.h"
#include "dialog_template.h"
#include "qt_prompt.h"
#include "settings_keys.h"
#include "resource.h"
#include "media_framework.h"
#include "picture_view.h"
#include "test_pattern_camera.h"
#ifdef ORLIN_DEMO_MODULE
#include "pty_simulator.h"
#else
namespace orlin::sim {
class PtySimulator {};  // never made: the member stays empty
}  // namespace orlin::sim
#endif

using namespace orlin::console;

std::atomic<COrlinDlg*> g_pDlg{nullptr};

namespace {

// Commands usable only while the port is open, in the order they are updated. While an exchange
// runs, all but RESET and the video button (which needs no link) are disabled as well. The
// backup menu's button stands for its two entries.
constexpr int kLinkCommands[] = {
    IDC_GET_STATUS,      IDC_ENROLL5,    IDC_ENROLL1,  IDC_VERIFY,       IDC_RESET,
    IDC_DEL_ID,          IDC_GET_INFO,   IDC_LIST_ALL, IDC_SNAP_UPLOAD,  IDC_TEMPLATE_DOWNLOAD,
    IDC_TEMPLATE_UPLOAD, IDC_DEL_ALL,    IDC_VIDEO,    IDC_SET_DUP_FLAG, IDC_GET_DUP_FLAG,
    IDC_BACKUP_MENU,     IDC_BACKUP_ALL, IDC_RESTORE,
};

bool OnThreadOf(const QObject* object) { return QThread::currentThread() == object->thread(); }

// How often a lost port is looked for while a reconnect waits (an open line is watched without
// polling).
constexpr int kReconnectMs = 500;
// The commands that wait while an exchange runs: all that need the link but RESET, which breaks
// the running exchange off (the video button needs no link).
bool WaitsForTheLink(int id) {
  return id != IDC_RESET && id != IDC_VIDEO &&
         std::find(std::begin(kLinkCommands), std::end(kLinkCommands), id) !=
             std::end(kLinkCommands);
}

}  // namespace

COrlinDlg::COrlinDlg(DialogOptions options, QWidget* parent)
    : QDialog(parent),
      m_options(std::move(options)),
      m_hIcon(LoadAppIcon()),
      m_qtPrompt(std::make_unique<QtPrompt>(this, m_options.settings)),
      m_relayedPrompt(
          this,
          [this]() -> orlin::ops::Prompt* { return m_destroyed ? nullptr : &CurrentPrompt(); },
          [this] { m_transferClock.start(); }) {
  m_logQueue =
      new LogQueue([this](const std::vector<LogLine>& lines) { WriteLogLines(lines); }, this);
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
  static constexpr MessageMapEntry kMessageMap[] = {
      {IDC_OPEN, &COrlinDlg::OnOpenPort},
      {IDC_CLOSE, &COrlinDlg::OnClosePort},
      {IDC_GET_STATUS, &COrlinDlg::OnGetStatus},
      {IDC_ENROLL5, &COrlinDlg::OnEnroll5},
      {IDC_ENROLL1, &COrlinDlg::OnEnroll1},
      {IDC_VERIFY, &COrlinDlg::OnVerify},
      {IDC_RESET, &COrlinDlg::OnReset},
      {IDC_DEL_ID, &COrlinDlg::OnDelId},
      {IDC_DEL_ALL, &COrlinDlg::OnDelAll},
      {IDC_LIST_ALL, &COrlinDlg::OnListAll},
      {IDC_SNAP_UPLOAD, &COrlinDlg::OnSnapUpload},
      {IDC_TEMPLATE_UPLOAD, &COrlinDlg::OnTemplateUpload},
      {IDC_TEMPLATE_DOWNLOAD, &COrlinDlg::OnTemplateDownload},
      {IDC_GET_INFO, &COrlinDlg::OnGetInfo},
      {IDC_VIDEO, &COrlinDlg::OnOpenVideo},
      {IDC_GET_DUP_FLAG, &COrlinDlg::OnGetDupFlag},
      {IDC_SET_DUP_FLAG, &COrlinDlg::OnSetDupFlag},
      {IDC_CANCEL, &COrlinDlg::OnCancel},
      {IDC_BACKUP_ALL, &COrlinDlg::OnBackupAll},
      {IDC_RESTORE, &COrlinDlg::OnRestore},
  };
  return kMessageMap;
}

bool COrlinDlg::SendCommand(int id) {
  for (const MessageMapEntry& entry : MessageMap()) {
    if (entry.id != id) continue;
    // A command from outside while the dialog's own exchange holds the link (its button is
    // disabled meanwhile): refused at once, nothing runs later.
    if (!m_running.empty() && WaitsForTheLink(id)) {
      AppendLog(QString::fromStdWString(orlin::ops::OutcomeText(orlin::ops::kLinkBusy)));
      return true;
    }
    (this->*entry.handler)();
    return true;
  }
  return false;
}

void COrlinDlg::PostCommand(int id) {
  QMetaObject::invokeMethod(this, "SendCommand", Qt::QueuedConnection, Q_ARG(int, id));
}

void COrlinDlg::CreateControls() {
  const DialogUnits units = DialogUnits::FromFont(font());
  setFixedSize(units.ToPixelsX(kDialogWidthDlu),
               units.ToPixelsY(kDialogHeightDlu + kStripHeightDlu));
  QWidget* previousStop = nullptr;
  for (const ControlSpec& row : DialogControls())
    m_controls.push_back(PlaceControl(row, previousStop));
  for (const ControlSpec& row : StripControls()) PlaceControl(row, previousStop);
  CreateBackupMenu();
  if (auto* stamps = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_TIMESTAMPS)))
    connect(stamps, &QAbstractButton::toggled, this, [this](bool on) { m_timestamps = on; });
}

QWidget* COrlinDlg::PlaceControl(const ControlSpec& row, QWidget*& previousStop) {
  QWidget* control = BuildControl(row, this);
  control->setGeometry(DialogUnits::FromFont(font()).ToPixels(row));
  if (row.id != IDC_STATIC) {
    control->setObjectName(QStringLiteral("control%1").arg(row.id));
    m_controlsById[row.id] = control;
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

void COrlinDlg::DoDataExchange() {
  m_log = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_LOG));
  m_picture = qobject_cast<DShowPreview::PictureView*>(GetDlgItem(IDC_PICTURE));
  m_btnVideo = qobject_cast<QPushButton*>(GetDlgItem(IDC_VIDEO));
  m_progress = qobject_cast<QProgressBar*>(GetDlgItem(IDC_PROGRESS));
  m_timeLeft = qobject_cast<QLabel*>(GetDlgItem(IDC_TIME_LEFT));
}

void COrlinDlg::OnInitDialog() {
  setWindowIcon(m_hIcon);
  g_pDlg.store(this);
  SetDlgItemText(IDC_TIMEOUT, QStringLiteral("60"));
  m_reconnectTimer = new QTimer(this);
  m_reconnectTimer->setInterval(kReconnectMs);
  connect(m_reconnectTimer, &QTimer::timeout, this, &COrlinDlg::TryReconnect);
  FillPortList();
  FillBaudList();
  CreateReconnectBox();
  ApplySettings();
  UpdateControls();
  ClearProgress();
  m_bVideoRunning = 0;
  m_bComInit = DShowPreview::Succeeded(DShowPreview::InitMediaFramework()) ? 1 : 0;
  // The camera list is the process's: demo mode adds the test pattern after any real camera,
  // otherwise only real cameras are offered.
  DShowPreview::EnableTestPatternCamera(m_options.demo);
  if (m_options.demo) StartDemo();
  WriteLogHeader();
}

void COrlinDlg::CreateReconnectBox() {
  // Right of Close on the top row, outside the dialog table (whose rows stay as they are).
  auto* box = new QCheckBox(QStringLiteral("Reconnect"), this);
  box->setObjectName(QStringLiteral("control%1").arg(IDC_RECONNECT));
  box->setToolTip(QStringLiteral("Reopen the port by itself when a lost device comes back."));
  box->setGeometry(DialogUnits::FromFont(font()).ToPixels(288, 7, 70, 12));
  box->setChecked(true);
  m_controlsById[IDC_RECONNECT] = box;
  setTabOrder(GetDlgItem(IDC_CLOSE), box);
  connect(box, &QCheckBox::toggled, this, [this](bool on) {
    SaveChoice(kReconnectKey, on);
    if (!on && m_reconnectPending) {
      m_reconnectPending = false;
      m_reconnectTimer->stop();
    }
  });
}

void COrlinDlg::ApplySettings() {
  if (!m_options.settings) return;
  QSettings& settings = *m_options.settings;
  // The command line (and ORLIN_PORT, which comes in as the port) wins over what is remembered.
  const QString port = settings.value(kPortKey).toString();
  if (m_options.port.isEmpty() && !m_options.demo && !port.isEmpty()) SelectPort(port, true);
  const QString baud = settings.value(kBaudKey).toString();
  if (m_options.baud.isEmpty() && !baud.isEmpty()) {
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_BAUD))) AddAndSelect(combo, baud);
  }
  if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(IDC_RECONNECT))) {
    const QSignalBlocker quiet(box);
    box->setChecked(settings.value(kReconnectKey, true).toBool());
  }
  const QPoint position = settings.value(kPositionKey).toPoint();
  // Only onto a screen that is there now (the last one may have been unplugged).
  if (settings.contains(kPositionKey) &&
      QGuiApplication::screenAt(position + QPoint(16, 16)) != nullptr)
    move(position);
}

void COrlinDlg::SaveChoice(const QString& key, const QVariant& value) {
  if (m_options.settings) m_options.settings->setValue(key, value);
}

void COrlinDlg::StartDemo() {
#ifndef ORLIN_DEMO_MODULE
  // The simulated module serves a pseudo-terminal, which this platform does not have.
  AppendLog(QStringLiteral("Simulated module failed to start: not available on this platform"));
#else
  orlin::sim::SimOptions options;
  options.recordHostFrames = false;  // a demo may run for hours
  // Paced like a real line at the selected rate, so that a demo shows what a transfer costs.
  options.baud = m_options.demoFast ? 0 : BaudRateFromText(GetTrimmedText(IDC_BAUD));
  m_simulator = std::make_unique<orlin::sim::PtySimulator>(std::move(options));
  std::string error;
  if (!m_simulator->Start(&error)) {
    m_simulator.reset();
    AppendLog(
        QStringLiteral("Simulated module failed to start: %1").arg(QString::fromStdString(error)));
    return;
  }
  const QString path = QString::fromStdString(m_simulator->PortPath());
  m_extraPorts << path;
  SelectPort(path, false);
  AppendLog(QStringLiteral("Simulated module on %1.").arg(path));
  auto* baud = qobject_cast<QComboBox*>(GetDlgItem(IDC_BAUD));
  if (baud != nullptr && !m_options.demoFast) {
    connect(baud, &QComboBox::currentTextChanged, this, [this](const QString& text) {
      if (m_simulator) m_simulator->Module().SetBaud(BaudRateFromText(text.trimmed()));
    });
  }
#endif
}

int COrlinDlg::DemoLineRate() const {
#ifdef ORLIN_DEMO_MODULE
  if (m_simulator) return m_simulator->Module().Baud();
#endif
  return -1;
}

void COrlinDlg::UpdateControls() {
  const bool exchange = !m_running.empty();
  if (QWidget* open = GetDlgItem(IDC_OPEN)) open->setEnabled(m_bConnected == 0);
  if (QWidget* close = GetDlgItem(IDC_CLOSE)) close->setEnabled(m_bConnected != 0);
  for (const int id : kLinkCommands) {
    if (QWidget* control = GetDlgItem(id))
      control->setEnabled(m_bConnected != 0 && !(exchange && WaitsForTheLink(id)));
  }
  if (QWidget* cancel = GetDlgItem(IDC_CANCEL)) cancel->setEnabled(exchange && !m_cancelling);
}

QWidget* COrlinDlg::GetDlgItem(int id) const {
  const auto it = m_controlsById.find(id);
  return it == m_controlsById.end() ? nullptr : it->second;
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
  if (!m_running.empty() && !m_destroyed) {
    event->ignore();
    if (m_closeWhenIdle) return;  // already asked: the close follows the cancel
    const bool yes = CurrentPrompt().AskYesNo(
        QString::fromUtf8(kDialogCaption).toStdWString(),
        L"A command is still running on the module.\r\nCancel it and close the console?");
    if (!yes) return;
    m_closeWhenIdle = true;
    // It may have ended while the question was open.
    if (m_running.empty()) {
      reject();
      return;
    }
    OnCancel();
    return;
  }
  QDialog::closeEvent(event);
}

void COrlinDlg::done(int result) {
  SaveChoice(kPositionKey, pos());
  OnDestroy();
  QDialog::done(result);
}

void COrlinDlg::OnDestroy() {
  if (m_destroyed) return;
  m_destroyed = true;
  // The port stays open, but nobody watches it or reopens it any more.
  m_lineWatch.Stop();
  if (m_reconnectTimer) m_reconnectTimer->stop();
  m_reconnectPending = false;
  // Whatever runs on the dialog's behalf stops here, before the dialog and its controls go:
  // the command workers are stopped and joined first (they log through the dialog), then the
  // preview (its frames are drawn into the picture control).
  // A worker ends within about one read slice once cancelled; its last lines (the cancel's
  // "SDK error: Timeout") are still queued for the pane and the log file, so they go there now.
  // An enrollment or verification broken off here would go on in the module: RESET follows.
  if (m_workers.CancelAndJoin() && m_bConnected) orlin::ops::SendResetOnly();
  m_logQueue->Drain();
  // Also when it is not running: a failed start may have left a half-built chain. No frame is
  // drawn once Stop returns, and nothing of the preview is held when the framework goes.
  m_preview.Stop();
  m_bVideoRunning = 0;
  if (m_bComInit) {
    DShowPreview::UninitMediaFramework();
    m_bComInit = 0;
  }
  // The port stays open until the process ends; the simulated module goes with the dialog.
}

void COrlinDlg::SetPrompt(orlin::ops::Prompt* prompt) { m_prompt = prompt; }

orlin::ops::Prompt& COrlinDlg::CurrentPrompt() {
  if (m_prompt) return *m_prompt;
  return *m_qtPrompt;
}
