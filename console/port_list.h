// The serial ports offered in the port list: where they come from, how each is shown, their
// order and which one is preselected.
//
// Threads: SystemSerialPorts reads the file system (or the registry) and returns quickly; the
// rest is pure.
#pragma once

#include <functional>
#include <vector>

#include <QString>

namespace orlin::console {

struct PortEntry {
  QString name;              // what opens it: "COM5" on Windows, "/dev/ttyUSB0" on Linux
  bool usbAdapter;           // a USB serial adapter
  QString description = {};  // the adapter or driver, may be empty
  QString byId = {};         // the /dev/serial/by-id link, may be empty
};

// Where the dialog gets its ports; tests put a fixed list in its place.
using PortSource = std::function<std::vector<PortEntry>()>;

// The system's serial ports, from the serial layer's listing.
std::vector<PortEntry> SystemSerialPorts();

// Natural order of the names (COM2 < COM10, ttyS2 < ttyS10).
void SortNaturally(std::vector<PortEntry>& ports);

// The index to preselect: "COM5" (any case), else the first USB serial adapter, else the
// first port; -1 for an empty list.
int PreferredPortIndex(const std::vector<PortEntry>& ports);

// What the closed list shows: the device's own name ("ttyUSB0", "COM5") and, for an adapter,
// its product, so that a long by-id path never fills the narrow box.
QString PortDisplayText(const PortEntry& port);
// The entry's tooltip: the full path, the description and the by-id link, one per line.
QString PortToolTip(const PortEntry& port);
// Whether two names open the same port, however each is spelt: "COM10", "com10" and
// "\\.\COM10" on Windows; "ttyUSB0" and "/dev/ttyUSB0" elsewhere.
bool SamePort(const QString& a, const QString& b);

// A port that is selected but not there (remembered from last time, or unplugged).
QString MissingPortText(const QString& name);

}  // namespace orlin::console
