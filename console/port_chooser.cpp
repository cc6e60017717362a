#include "port_chooser.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>

#include <algorithm>

#include "baud_rate.h"
#include "dialog_controls.h"
#include "network_port_name.h"
#include "port_listing.h"
#include "serial_port.h"
#include "settings_keys.h"
#include "shown_text.h"

namespace orlin::console {

namespace {

// Hot-plug changes come in bursts (the node, then its by-id link): list once they settle.
constexpr int kSettleMs = 300;

// The entry that opens the port name stands for, however either is spelt; -1 when none does.
int PortIndex(const QComboBox* combo, const QString& name) {
  for (int i = 0; i < combo->count(); ++i) {
    if (SamePort(combo->itemData(i).toString(), name)) return i;
  }
  return -1;
}

}  // namespace

PortChooser::PortChooser(QComboBox* port, QComboBox* baud, Options options, QObject* parent)
    : QObject(parent), m_port(port), m_baud(baud), m_options(std::move(options)) {
  fillPorts();
  fillBauds();
  // A module chosen from the start brings its rate, unless one was given.
  if (const orlin::ops::InventoryModule* m = module(this->port());
      m && m_baud && m_options.baud.isEmpty())
    AddAndSelect(m_baud, QString::number(m->baud));
  applySettings();
}

QString PortChooser::port() const { return m_port ? ControlText(m_port).trimmed() : QString(); }

QString PortChooser::baudText() const { return m_baud ? ControlText(m_baud).trimmed() : QString(); }

const orlin::ops::InventoryModule* PortChooser::module(const QString& port) const {
  for (const orlin::ops::InventoryModule& m : m_options.modules)
    if (QString::fromStdString(m.port) == port) return &m;
  return nullptr;
}

QString PortChooser::portLabel() const { return labelOf(port()); }

QString PortChooser::labelOf(const QString& name) const {
  const orlin::ops::InventoryModule* m = module(name);
  return m ? QString::fromStdString(orlin::ops::InventoryLabel(*m)) : name;
}

bool PortChooser::present(const QString& name) const {
  // A network port cannot be looked for: only an open tells.
  if (orlin::serial::IsNetworkPortName(name.toStdWString())) return true;
  for (const PortEntry& port : m_listed) {
    if (SamePort(port.name, name)) return true;
  }
#ifdef Q_OS_WIN
  // No device nodes to look at: ask for the ports anew.
  for (const orlin::serial::PortInfo& port : orlin::serial::ListPorts()) {
    if (QString::fromStdString(port.path).compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
#else
  // A name without '/' is under /dev.
  return QFileInfo::exists(name.contains(u'/') ? name : QStringLiteral("/dev/") + name);
#endif
}

void PortChooser::addPort(const QString& name) {
  m_extra << name;
  m_explicit = true;
  select(name, false);
}

void PortChooser::remember(const QString& port, const QString& baudText) {
  if (!m_options.settings) return;
  m_options.settings->setValue(kPortKey, port);
  m_options.settings->setValue(kBaudKey, baudText);
}

void PortChooser::fillPorts() {
  if (!m_port) return;
  // The list opens wide enough for whole entries, although the box itself is narrow; the box
  // shows the start of its entry (the device's name), not the end.
  m_port->view()->setTextElideMode(Qt::ElideNone);
  QComboBox* combo = m_port;
  connect(combo, &QComboBox::currentIndexChanged, this, [this, combo](int index) {
    if (combo->lineEdit()) combo->lineEdit()->setCursorPosition(0);
    combo->setToolTip(index < 0 ? QString() : combo->itemData(index, Qt::ToolTipRole).toString());
    // A module of the inventory comes with its baud rate.
    if (index >= 0 && index < static_cast<int>(m_options.modules.size()) && m_baud)
      AddAndSelect(m_baud, QString::number(m_options.modules[static_cast<size_t>(index)].baud));
  });
  m_pending = m_options.listLater;
  refresh();
  selectDefault();
  if (!m_options.port.isEmpty()) addPort(m_options.port);
  if (!m_pending) watchFolders();
}

void PortChooser::selectDefault() {
  if (!m_listed.empty())
    m_port->setCurrentIndex(static_cast<int>(m_options.modules.size()) +
                            PreferredPortIndex(m_listed));
  else if (!m_options.modules.empty())
    m_port->setCurrentIndex(0);
  // An empty list gets no selection: Open then fails for want of a name.
  if (m_port->currentIndex() < 0) m_port->setEditText(QString());
}

void PortChooser::listNow() {
  if (!m_pending) return;
  m_pending = false;
  if (m_port) {
    refresh();
    if (!m_explicit) selectDefault();
    watchFolders();
  }
  emit portsChanged();
}

void PortChooser::refresh() {
  if (!m_port) return;
  QComboBox* combo = m_port;
  const bool hadSelection = combo->count() > 0 || !combo->currentText().isEmpty();
  const QString selected = port();
  const bool typed =
      combo->currentIndex() < 0 || combo->currentText() != combo->itemText(combo->currentIndex());
  // Until listNow, the list is the modules and the ports given.
  if (m_pending)
    m_listed.clear();
  else
    m_listed = m_options.ports ? m_options.ports() : SystemSerialPorts();
  SortNaturally(m_listed);
  combo->blockSignals(true);
  combo->clear();
  for (const orlin::ops::InventoryModule& m : m_options.modules) {
    const QString port = QString::fromStdString(m.port);
    // The inventory is outside text: shown escaped.
    combo->addItem(QString::fromStdString(orlin::EscapeControlsUtf8(orlin::ops::InventoryLabel(m))),
                   port);
    combo->setItemData(combo->count() - 1,
                       QStringLiteral("%1\n%2").arg(port, QString::fromStdString(m.name)),
                       Qt::ToolTipRole);
  }
  for (const PortEntry& entry : m_listed) {
    combo->addItem(PortDisplayText(entry), entry.name);
    combo->setItemData(combo->count() - 1, PortToolTip(entry), Qt::ToolTipRole);
  }
  for (const QString& extra : m_extra) {
    if (PortIndex(combo, extra) < 0) {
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
    select(selected, true);
  }
}

void PortChooser::select(const QString& name, bool markMissing) {
  if (!m_port) return;
  int index = PortIndex(m_port, name);
  if (index < 0) {
    const bool missing = markMissing && !present(name);
    const QString shown = PortDisplayText(PortEntry{name, false});
    m_port->addItem(missing ? MissingPortText(shown) : shown, name);
    index = m_port->count() - 1;
    m_port->setItemData(index, missing ? MissingPortText(name) : name, Qt::ToolTipRole);
  }
  m_port->setCurrentIndex(index);
}

void PortChooser::watchFolders() {
  if (!m_watcher) {
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &QTimer::timeout, this, [this] {
      refresh();
      watchFolders();  // a folder that came with the device (serial/by-id) is watched too
      emit portsChanged();
    });
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle->start(); });
  }
  const QStringList folders =
      m_options.folders.isEmpty()
          ? QStringList{QStringLiteral("/dev"), QStringLiteral("/dev/serial/by-id")}
          : m_options.folders;
  for (const QString& folder : folders) {
    if (QFileInfo(folder).isDir() && !m_watcher->directories().contains(folder))
      m_watcher->addPath(folder);
  }
}

void PortChooser::fillBauds() {
  if (!m_baud) return;
  for (const int rate : kBaudRates) m_baud->addItem(QString::number(rate));
  m_baud->setCurrentIndex(m_baud->findText(QString::number(kDefaultBaudRate)));
  if (!m_options.baud.isEmpty()) AddAndSelect(m_baud, m_options.baud);
}

void PortChooser::applySettings() {
  if (!m_options.settings) return;
  QSettings& settings = *m_options.settings;
  // The command line (and ORLIN_PORT, which comes in as the port) wins over what is remembered.
  const QString remembered = settings.value(kPortKey).toString();
  if (m_options.port.isEmpty() && !m_options.demo && !remembered.isEmpty()) {
    m_explicit = true;
    select(remembered, true);
  }
  const QString baud = settings.value(kBaudKey).toString();
  if (m_options.baud.isEmpty() && !baud.isEmpty() && m_baud) AddAndSelect(m_baud, baud);
}

}  // namespace orlin::console
