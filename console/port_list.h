// The serial ports offered in the port list: where they come from, their order and which one
// is preselected.
//
// Threads: SystemSerialPorts asks the OS and may take a moment; call it from the dialog's
// thread at start-up. The rest is pure.
#pragma once

#include <functional>
#include <vector>

#include <QString>

namespace orlin::console {

struct PortEntry {
  QString name;     // as the platform names it: "COM5" on Windows, "/dev/ttyUSB0" on Linux
  bool usbAdapter;  // a USB serial adapter (ttyUSB*/ttyACM*, or a port with a USB vendor ID)
};

// Where the dialog gets its ports; tests put a fixed list in its place.
using PortSource = std::function<std::vector<PortEntry>()>;

// The system's serial ports, by QSerialPortInfo.
std::vector<PortEntry> SystemSerialPorts();

// Natural order: runs of digits compare by value, so COM2 < COM10 and ttyS2 < ttyS10.
bool NaturalLess(const QString& a, const QString& b);
void SortNaturally(std::vector<PortEntry>& ports);

// The index to preselect: "COM5" (any case), else the first USB serial adapter, else the
// first port; -1 for an empty list.
int PreferredPortIndex(const std::vector<PortEntry>& ports);

}  // namespace orlin::console
