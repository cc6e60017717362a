// The port: the lists to choose it and its rate from (kept up to date as devices come and go),
// Open and Close, and the watch on an open line that notices a lost device and, when Reconnect
// is checked, opens the port again once the device is back.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

#include "baud_rate.h"
#include "commands.h"
#include "dialog_controls.h"
#include "link_watch.h"
#include "network_port_name.h"
#include "orlin_dlg.h"
#include "port_listing.h"
#include "protocol.h"
#include "resource.h"
#include "serial_link_hooks.h"
#include "serial_port.h"
#include "settings_keys.h"

using namespace orlin::console;

namespace {

// The link of an open port: the serial hooks, and the notes as log lines.
constexpr LinkHooks kPortLinkHooks = SerialLinkHooks(&LogNote);

// Hot-plug changes come in bursts (the node, then its by-id link): list once they settle.
constexpr int kPortRefreshMs = 300;

// Whether the device a port name stands for is there now (a name without '/' is under /dev).
bool PortPresent(const QString& name, const std::vector<PortEntry>& listed) {
  // A network port cannot be looked for: only an open tells.
  if (orlin::serial::IsNetworkPortName(name.toStdWString())) return true;
  for (const PortEntry& port : listed) {
    if (port.name == name) return true;
  }
#ifdef Q_OS_WIN
  // No device nodes to look at: ask for the ports anew.
  for (const orlin::serial::PortInfo& port : orlin::serial::ListPorts()) {
    if (QString::fromStdString(port.path).compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
#else
  return QFileInfo::exists(name.contains(u'/') ? name : QStringLiteral("/dev/") + name);
#endif
}

// "cannot open X" as the start of a sentence.
QString Sentence(const std::string& text) {
  QString line = QString::fromStdString(text);
  if (!line.isEmpty()) line[0] = line[0].toUpper();
  if (!line.endsWith(u'.')) line += u'.';
  return line;
}

}  // namespace

void COrlinDlg::FillPortList() {
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_PORT));
  if (!combo) return;
  // The list opens wide enough for whole entries, although the box itself is narrow; the box
  // shows the start of its entry (the device's name), not the end.
  combo->view()->setTextElideMode(Qt::ElideNone);
  connect(combo, &QComboBox::currentIndexChanged, combo, [combo](int index) {
    if (combo->lineEdit()) combo->lineEdit()->setCursorPosition(0);
    combo->setToolTip(index < 0 ? QString() : combo->itemData(index, Qt::ToolTipRole).toString());
  });
  RefreshPortList();
  if (!m_listedPorts.empty()) {
    const int preferred = PreferredPortIndex(m_listedPorts);
    combo->setCurrentIndex(preferred);
  }
  // An empty list gets no selection: Open then fails for want of a name.
  if (combo->currentIndex() < 0) combo->setEditText(QString());
  if (!m_options.port.isEmpty()) {
    m_extraPorts << m_options.port;
    SelectPort(m_options.port, false);
  }
  WatchPortFolders();
}

void COrlinDlg::RefreshPortList() {
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_PORT));
  if (!combo) return;
  const bool hadSelection = combo->count() > 0 || !combo->currentText().isEmpty();
  const QString selected = GetTrimmedText(IDC_PORT);
  const bool typed =
      combo->currentIndex() < 0 || combo->currentText() != combo->itemText(combo->currentIndex());
  m_listedPorts = m_options.ports ? m_options.ports() : SystemSerialPorts();
  SortNaturally(m_listedPorts);
  combo->blockSignals(true);
  combo->clear();
  for (const PortEntry& port : m_listedPorts) {
    combo->addItem(PortDisplayText(port), port.name);
    combo->setItemData(combo->count() - 1, PortToolTip(port), Qt::ToolTipRole);
  }
  for (const QString& extra : m_extraPorts) {
    if (combo->findData(extra) < 0) {
      combo->addItem(extra, extra);
      combo->setItemData(combo->count() - 1, extra, Qt::ToolTipRole);
    }
  }
  int widest = 0;
  for (int i = 0; i < combo->count(); ++i)
    widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
  combo->view()->setMinimumWidth(widest + 4 * combo->fontMetrics().averageCharWidth());
  combo->setCurrentIndex(-1);
  combo->blockSignals(false);
  if (!hadSelection || selected.isEmpty()) return;
  if (typed) {
    combo->setEditText(selected);
  } else {
    SelectPort(selected, true);
  }
}

void COrlinDlg::SelectPort(const QString& name, bool markMissing) {
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_PORT));
  if (!combo) return;
  int index = combo->findData(name);
  if (index < 0) {
    const bool missing = markMissing && !PortPresent(name, m_listedPorts);
    const QString shown = PortDisplayText(PortEntry{name, false});
    combo->addItem(missing ? MissingPortText(shown) : shown, name);
    index = combo->count() - 1;
    combo->setItemData(index, missing ? MissingPortText(name) : name, Qt::ToolTipRole);
  }
  combo->setCurrentIndex(index);
}

void COrlinDlg::WatchPortFolders() {
  if (!m_portWatcher) {
    m_portRefresh = new QTimer(this);
    m_portRefresh->setSingleShot(true);
    m_portRefresh->setInterval(kPortRefreshMs);
    connect(m_portRefresh, &QTimer::timeout, this, [this] {
      WatchLine();  // a removed node need not hang the line up
      RefreshPortList();
      WatchPortFolders();  // a folder that came with the device (serial/by-id) is watched too
    });
    m_portWatcher = new QFileSystemWatcher(this);
    connect(m_portWatcher, &QFileSystemWatcher::directoryChanged, this,
            [this] { m_portRefresh->start(); });
  }
  const QStringList folders =
      m_options.portFolders.isEmpty()
          ? QStringList{QStringLiteral("/dev"), QStringLiteral("/dev/serial/by-id")}
          : m_options.portFolders;
  for (const QString& folder : folders) {
    if (QFileInfo(folder).isDir() && !m_portWatcher->directories().contains(folder))
      m_portWatcher->addPath(folder);
  }
}

void COrlinDlg::FillBaudList() {
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_BAUD));
  if (!combo) return;
  for (const int rate : kBaudRates) combo->addItem(QString::number(rate));
  combo->setCurrentIndex(combo->findText(QString::number(kDefaultBaudRate)));
  if (!m_options.baud.isEmpty()) AddAndSelect(combo, m_options.baud);
}

bool COrlinDlg::StartLink(const QString& port, int baud) {
  if (!SerialOpen(port.toStdWString(), baud)) return false;
  OpenLink(kPortLinkHooks);
  m_bConnected = 1;
  m_linkPort = port;
  m_linkBaud = baud;
  orlin::ops::LinkOpened(port.toStdWString(), baud, &SerialLineLost);
  // A hang-up or line error wakes the watch's thread, which hands it to the dialog's thread.
  m_lineWatch.Start(
      [this] { QMetaObject::invokeMethod(this, &COrlinDlg::WatchLine, Qt::QueuedConnection); });
  return true;
}

void COrlinDlg::EndLink() {
  m_lineWatch.Stop();
  orlin::ops::LinkClosed();
  SerialClose();
  // The port's hooks stay: with the port closed they fail at once.
  CloseLink(kPortLinkHooks);
  m_bConnected = 0;
}

void COrlinDlg::LogOpenFailure(const QString& baudText) {
  const SerialOpenError failure = SerialLastFailure();
  if (failure.kind == OpenFailure::kBadBaudRate && !baudText.isEmpty()) {
    AppendLog(QStringLiteral(
                  "The baud rate \"%1\" is not a rate: choose one from the list (115200 unless "
                  "the module was set otherwise).")
                  .arg(baudText));
    return;
  }
  if (!failure.cause.empty()) AppendLog(Sentence(failure.cause));
  if (!failure.remedy.empty()) AppendLog(QString::fromStdString(failure.remedy));
}

void COrlinDlg::OnOpenPort() {
  if (m_bConnected) return;  // an Open from outside while open must not leak the open port
  // An Open by hand replaces a reconnect that is waiting.
  m_reconnectPending = false;
  m_reconnectTimer->stop();
  const QString port = GetTrimmedText(IDC_PORT);
  const QString baudText = GetTrimmedText(IDC_BAUD);
  const int baud = BaudRateFromText(baudText);
  if (StartLink(port, baud)) {
    AppendLog(QStringLiteral("Serial opened & protocol init."));
    if (const std::string note = SerialOpenNote(); !note.empty())
      AppendLog(QString::fromStdString(note));
    SaveChoice(kPortKey, port);
    SaveChoice(kBaudKey, baudText.isEmpty() ? QString::number(baud) : baudText);
  } else {
    AppendLog(QStringLiteral("Open failed."));
    LogOpenFailure(baudText);
  }
  UpdateControls();
}

void COrlinDlg::OnClosePort() {
  if (!m_bConnected) return;
  // A running enrollment or verification is broken off first ("SDK error: Timeout"), so that no
  // exchange outlives the port and none runs on into a port opened again; RESET then stops it in
  // the module too. RESET's answer is not awaited: the port closes.
  if (m_workers.CancelAndJoin()) orlin::ops::SendResetOnly();
  // Ended, though the dialog's thread has yet to see it: nothing is left to cancel.
  if (!m_running.empty()) m_cancelling = true;
  EndLink();
  AppendLog(QStringLiteral("Closed."));
  UpdateControls();
}

void COrlinDlg::WatchLine() {
  if (m_destroyed || !m_bConnected || !SerialLineLost()) return;
  // Said once: a command that failed on the lost line may have said it already.
  const std::wstring lost = orlin::ops::TakeLinkLostLine();
  // The port goes first, so that a running exchange fails on it at once (I/O failed), then
  // the workers are joined.
  SerialClose();
  m_workers.CancelAndJoin();
  EndLink();
  if (!lost.empty()) AppendLog(lost);
  const auto* reconnect = qobject_cast<QCheckBox*>(GetDlgItem(IDC_RECONNECT));
  if (reconnect && reconnect->isChecked()) {
    m_reconnectPending = true;
    m_reconnectTimer->start();
  }
  UpdateControls();
}

void COrlinDlg::TryReconnect() {
  if (!m_reconnectPending || m_bConnected) {
    m_reconnectTimer->stop();
    return;
  }
  // Quietly until the device is back: the same name, through its link to whatever node it
  // has now.
  if (!PortPresent(m_linkPort, m_listedPorts) || !StartLink(m_linkPort, m_linkBaud)) return;
  m_reconnectPending = false;
  m_reconnectTimer->stop();
  AppendLog(orlin::ops::ReconnectedLine(m_linkPort.toStdWString()));
  UpdateControls();
}
