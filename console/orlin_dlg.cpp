#include "orlin_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTextCursor>
#include <QThread>

#include "app_icon.h"
#include "baud_rate.h"
#include "dialog_template.h"
#include "log_file.h"
#include "qt_prompt.h"
#include "resource.h"
#include "media_framework.h"
#include "picture_view.h"
#include "test_pattern_camera.h"
#include "protocol.h"
#include "serial_port.h"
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

// Commands usable only while the port is open, in the order they are updated.
constexpr int kLinkCommands[] = {
    IDC_GET_STATUS,  IDC_ENROLL5,     IDC_ENROLL1,           IDC_VERIFY,
    IDC_RESET,       IDC_DEL_ID,      IDC_GET_INFO,          IDC_LIST_ALL,
    IDC_SNAP_UPLOAD, IDC_TEMPLATE_DOWNLOAD, IDC_TEMPLATE_UPLOAD, IDC_DEL_ALL,
    IDC_VIDEO,       IDC_SET_DUP_FLAG, IDC_GET_DUP_FLAG,
};

// The link of an open port: the serial hooks, and the notes as log lines.
constexpr LinkHooks kPortLinkHooks{&SerialWrite, &SerialRead, &LogNote};

// A group box drawn as dialog templates draw one: the frame's top edge runs through the middle
// of the title, so the rectangle of the table is the frame's outer edge and the controls placed
// inside it by the table sit inside the frame (the style's own group box puts its frame below
// the title and the top row of controls on the line).
class TemplateGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int top = metrics.height() / 2;
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, top, -1, -1));
    if (title().isEmpty()) return;
    const int padding = 2;
    const QRect titleRect(metrics.averageCharWidth() - padding, 0,
                          metrics.horizontalAdvance(title()) + 2 * padding, metrics.height());
    painter.fillRect(titleRect, palette().window());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(titleRect, Qt::AlignCenter | Qt::TextShowMnemonic, title());
  }
};

QWidget* BuildControl(const ControlSpec& row, QWidget* parent) {
  const QString text = QString::fromUtf8(row.text);
  switch (row.kind) {
    case ControlKind::Label: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setTextFormat(Qt::PlainText);
      return label;
    }
    case ControlKind::Picture:
      // Black frame on the button face while idle; the preview's frame sink while it runs.
      return new DShowPreview::PictureView(parent);
    case ControlKind::GroupBox:
      return new TemplateGroupBox(text, parent);
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, parent);
      // The dialog has no default button; keyPressEvent gives Enter its meaning.
      button->setAutoDefault(false);
      return button;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(text, parent);
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      combo->setEditable((row.style & Style::DropDown) != 0);
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->setMaxVisibleItems(12);
      return combo;
    }
    case ControlKind::Edit: {
      if (row.style & Style::Multiline) {
        auto* edit = new QPlainTextEdit(parent);
        edit->setReadOnly((row.style & Style::ReadOnly) != 0);
        edit->setUndoRedoEnabled(false);
        edit->setTabChangesFocus(true);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Read-only, yet reachable by Tab and selectable from the keyboard to copy lines.
        edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        edit->setFocusPolicy(Qt::StrongFocus);
        return edit;
      }
      auto* edit = new QLineEdit(text, parent);
      if (row.style & Style::Number)
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      return edit;
    }
  }
  return nullptr;
}

QString ControlText(const QWidget* widget) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
  if (const auto* pane = qobject_cast<const QPlainTextEdit*>(widget)) return pane->toPlainText();
  return QString();
}

// Selects text in the list, adding it at the end when the list lacks it.
void AddAndSelect(QComboBox* combo, const QString& text) {
  int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) {
    combo->addItem(text);
    index = combo->count() - 1;
  }
  combo->setCurrentIndex(index);
}

bool OnThreadOf(const QObject* object) { return QThread::currentThread() == object->thread(); }

}  // namespace

COrlinDlg::COrlinDlg(DialogOptions options, QWidget* parent)
    : QDialog(parent),
      m_options(std::move(options)),
      m_hIcon(LoadAppIcon()),
      m_qtPrompt(std::make_unique<QtPrompt>(this)) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QString::fromUtf8(kDialogCaption));
  setFont(DialogFont());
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
  };
  return kMessageMap;
}

bool COrlinDlg::SendCommand(int id) {
  for (const MessageMapEntry& entry : MessageMap()) {
    if (entry.id == id) {
      (this->*entry.handler)();
      return true;
    }
  }
  return false;
}

void COrlinDlg::PostCommand(int id) {
  QMetaObject::invokeMethod(this, "SendCommand", Qt::QueuedConnection, Q_ARG(int, id));
}

void COrlinDlg::CreateControls() {
  const DialogUnits units = DialogUnits::FromFont(font());
  setFixedSize(units.ToPixelsX(kDialogWidthDlu), units.ToPixelsY(kDialogHeightDlu));
  QWidget* previousStop = nullptr;
  for (const ControlSpec& row : DialogControls()) {
    QWidget* control = BuildControl(row, this);
    control->setGeometry(units.ToPixels(row));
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
    m_controls.push_back(control);
  }
}

void COrlinDlg::DoDataExchange() {
  m_log = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_LOG));
  m_picture = qobject_cast<DShowPreview::PictureView*>(GetDlgItem(IDC_PICTURE));
  m_btnVideo = qobject_cast<QPushButton*>(GetDlgItem(IDC_VIDEO));
}

void COrlinDlg::OnInitDialog() {
  setWindowIcon(m_hIcon);
  g_pDlg.store(this);
  SetDlgItemText(IDC_TIMEOUT, QStringLiteral("60"));
  FillPortList();
  FillBaudList();
  UpdateControls();
  m_bVideoRunning = 0;
  m_bComInit = DShowPreview::Succeeded(DShowPreview::InitMediaFramework()) ? 1 : 0;
  // The camera list is the process's: demo mode adds the test pattern after any real camera,
  // otherwise only real cameras are offered.
  DShowPreview::EnableTestPatternCamera(m_options.demo);
  if (m_options.demo) StartDemo();
}

void COrlinDlg::FillPortList() {
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_PORT));
  if (!combo) return;
  std::vector<PortEntry> ports = m_options.ports ? m_options.ports() : SystemSerialPorts();
  SortNaturally(ports);
  for (const PortEntry& port : ports) combo->addItem(port.name);
  // An empty list gets no selection: Open then fails for want of a name.
  combo->setCurrentIndex(PreferredPortIndex(ports));
  if (combo->currentIndex() < 0) combo->setEditText(QString());
  if (!m_options.port.isEmpty()) AddAndSelect(combo, m_options.port);
}

void COrlinDlg::FillBaudList() {
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_BAUD));
  if (!combo) return;
  for (const int rate : kBaudRates) combo->addItem(QString::number(rate));
  combo->setCurrentIndex(combo->findText(QString::number(kDefaultBaudRate)));
  if (!m_options.baud.isEmpty()) AddAndSelect(combo, m_options.baud);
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
    AppendLog(QStringLiteral("Simulated module failed to start: %1").arg(QString::fromStdString(error)));
    return;
  }
  const QString path = QString::fromStdString(m_simulator->PortPath());
  if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_PORT))) AddAndSelect(combo, path);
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
  if (QWidget* open = GetDlgItem(IDC_OPEN)) open->setEnabled(m_bConnected == 0);
  if (QWidget* close = GetDlgItem(IDC_CLOSE)) close->setEnabled(m_bConnected != 0);
  for (const int id : kLinkCommands) {
    if (QWidget* control = GetDlgItem(id)) control->setEnabled(m_bConnected != 0);
  }
}

QWidget* COrlinDlg::GetDlgItem(int id) const {
  const auto it = m_controlsById.find(id);
  return it == m_controlsById.end() ? nullptr : it->second;
}

void COrlinDlg::SetDlgItemText(int id, const QString& text) {
  QWidget* control = GetDlgItem(id);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    combo->setEditText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
  } else if (auto* pane = qobject_cast<QPlainTextEdit*>(control)) {
    pane->setPlainText(text);
  }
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

QString COrlinDlg::LogText() const { return m_log ? m_log->toPlainText() : QString(); }

void COrlinDlg::AppendLog(const std::wstring& text) { AppendLog(QString::fromStdWString(text)); }

void COrlinDlg::AppendLog(const QString& text) {
  const bool here = OnThreadOf(this);
  bool post = false;
  {
    std::lock_guard lock(m_pendingMutex);
    m_pendingLines.push_back(text);
    if (!here && !m_drainPosted) {
      m_drainPosted = true;
      post = true;
    }
  }
  // Lines queued by workers go first, so the pane keeps the order of the calls.
  if (here) {
    DrainPendingLog();
  } else if (post) {
    // Posted by name: the event carries no data, the lines travel under the lock.
    QMetaObject::invokeMethod(this, "DrainPendingLog", Qt::QueuedConnection);
  }
}

void COrlinDlg::DrainPendingLog() {
  std::vector<QString> lines;
  {
    std::lock_guard lock(m_pendingMutex);
    lines.swap(m_pendingLines);
    m_drainPosted = false;
  }
  for (const QString& line : lines) WriteLogLine(line);
}

void COrlinDlg::WriteLogLine(const QString& line) {
  if (m_log) {
    // Always at the end, whatever the operator has placed the caret on or selected.
    QTextCursor end(m_log->document());
    end.movePosition(QTextCursor::End);
    QString paneText = line;
    paneText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    paneText.append(u'\n');
    end.insertText(paneText);
    m_log->setTextCursor(end);
    m_log->ensureCursorVisible();
  }
  if (m_options.logFile) m_options.logFile->WriteLine(line);
}

void COrlinDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == 0) {
    const QWidget* focus = focusWidget();
    const auto within = [focus](const QWidget* control) {
      return focus && control && (focus == control || control->isAncestorOf(focus));
    };
    // Enter in the log pane does nothing; in the editable port and baud fields it only ends
    // the typing (a typed path must not close the console).
    if (within(m_log) || within(GetDlgItem(IDC_PORT)) || within(GetDlgItem(IDC_BAUD))) {
      event->accept();
      return;
    }
    // Enter presses the button that has the focus; elsewhere it ends the dialog, as OK does.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      if (button->isEnabled()) button->click();
    } else {
      accept();
    }
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void COrlinDlg::done(int result) {
  OnDestroy();
  QDialog::done(result);
}

void COrlinDlg::OnDestroy() {
  if (m_destroyed) return;
  m_destroyed = true;
  // Whatever runs on the dialog's behalf stops here, before the dialog and its controls go:
  // the command workers are stopped and joined first (they log through the dialog), then the
  // preview (its frames are drawn into the picture control).
  // A worker ends within about one read slice once cancelled; its last lines (the cancel's
  // "SDK error: Timeout") are still queued for the pane and the log file, so they go there now.
  m_workers.CancelAndJoin();
  DrainPendingLog();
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

void COrlinDlg::StartWorker(std::function<void()> work) {
  // Once the dialog has begun to go, nothing new may run on its behalf.
  if (m_destroyed) return;
  m_workers.Start(std::move(work));
}

void COrlinDlg::OnOpenPort() {
  if (m_bConnected) return;  // an Open from outside while open must not leak the open port
  const QString port = GetTrimmedText(IDC_PORT);
  const int baud = BaudRateFromText(GetTrimmedText(IDC_BAUD));
  if (!port.isEmpty() && SerialOpen(port.toStdWString(), baud)) {
    OpenLink(kPortLinkHooks);
    m_bConnected = 1;
    AppendLog(QStringLiteral("Serial opened & protocol init."));
  } else {
    AppendLog(QStringLiteral("Open failed."));
  }
  UpdateControls();
}

void COrlinDlg::OnClosePort() {
  if (!m_bConnected) return;
  // A running enrollment or verification is broken off first ("SDK error: Timeout"), so that no
  // exchange outlives the port and none runs on into a port opened again.
  m_workers.CancelAndJoin();
  SerialClose();
  // The port's hooks stay: with the port closed they fail at once.
  CloseLink(kPortLinkHooks);
  m_bConnected = 0;
  AppendLog(QStringLiteral("Closed."));
  UpdateControls();
}
