// The port and baud lists: the ports the system has (listed anew when devices come and go, once
// the burst of changes has settled), the ports given from outside, the baud rates, and the
// choices remembered from the last run.
//
// Threads: the dialog's thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

#include "module_inventory.h"
#include "port_list.h"

class QComboBox;
class QFileSystemWatcher;
class QSettings;
class QTimer;

namespace orlin::console {

class PortChooser : public QObject {
  Q_OBJECT

 public:
  struct Options {
    QString port;         // added to the list if missing, and selected; wins over settings
    QString baud;         // the same for the baud list
    PortSource ports;     // empty: the system's serial ports
    QStringList folders;  // watched for hot-plug; empty: /dev and /dev/serial/by-id
    QSettings* settings = nullptr;  // remembered port and baud rate; not owned, may be null
    bool demo = false;              // the simulated module's port wins over a remembered one
    // Listed by name before the ports ("door3 — rfc2217://10.0.0.3:4001"); choosing one
    // chooses its baud rate too.
    std::vector<orlin::ops::InventoryModule> modules = {};
    // The ports are listed only at listNow() (the dialog calls it right after its first
    // paint); until then the list has the modules, the port given and the one remembered.
    bool listLater = false;
  };

  // The lists are filled at once (the ports at listNow() with listLater). Either combo may be
  // null.
  PortChooser(QComboBox* port, QComboBox* baud, Options options, QObject* parent = nullptr);

  // The chosen port and baud text, trimmed (a listed entry stands for the name it lists).
  QString port() const;
  QString baudText() const;
  // The inventory's module whose port the name is, or null.
  const orlin::ops::InventoryModule* module(const QString& port) const;
  // The chosen port, named after its module when it is one ("door3 — /dev/ttyUSB0").
  QString portLabel() const;
  // Any port so named, e.g. the one the link holds.
  QString labelOf(const QString& port) const;
  // Whether the device the name stands for is there now.
  bool present(const QString& name) const;
  // A port that no listing finds (the simulated module's), kept through refreshes, selected.
  void addPort(const QString& name);
  // Remembers the choices of a port that opened.
  void remember(const QString& port, const QString& baudText);
  // Lists the ports anew, keeping the selection (a selected port that has gone stays, marked
  // as missing).
  void refresh();
  // With listLater: lists the ports for the first time, selects the preferred one unless a
  // port was given or remembered, watches for hot-plug and emits portsChanged(). Once only;
  // nothing otherwise.
  void listNow();
  // Whether the ports have been listed.
  bool listed() const { return !m_pending; }

 signals:
  // The system's ports changed (and have been listed anew), or were listed for the first time
  // by listNow().
  void portsChanged();

 private:
  void fillPorts();
  void fillBauds();
  void applySettings();
  void watchFolders();
  void select(const QString& name, bool markMissing);
  // The preferred listed port, else the inventory's first module, else none.
  void selectDefault();

  QComboBox* m_port;
  QComboBox* m_baud;
  Options m_options;
  std::vector<PortEntry> m_listed;
  QStringList m_extra;      // given from outside: kept through refreshes
  bool m_pending = false;   // listLater, and listNow has not run yet
  bool m_explicit = false;  // a port was given or remembered: the listing keeps it selected
  QTimer* m_settle = nullptr;
  QFileSystemWatcher* m_watcher = nullptr;
};

}  // namespace orlin::console
