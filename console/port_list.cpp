/*
 * Turns the serial layer's listing into entries for the port list and settles how names are
 * compared, ordered, preselected and shown. SystemSerialPorts is the one source here; the other
 * functions work only on their arguments, so they serve a list from any PortSource. An entry's
 * name identifies the port, while the display text is a shortened form that need not open it.
 */
#include "port_list.h"

#include <algorithm>

#include <QStringList>

#include "port_listing.h"
#include "port_path.h"

namespace orlin::console {

bool SamePort(const QString& a, const QString& b) {
  if (a == b) return true;
#ifdef Q_OS_WIN
  const auto path = [](const QString& name) {
    return QString::fromStdWString(orlin::serial::WindowsPortPath(name.toStdWString()));
  };
  // Device names are not case-sensitive.
  return path(a).compare(path(b), Qt::CaseInsensitive) == 0;
#else
  std::string pathA;
  std::string pathB;
  std::string error;
  constexpr size_t kMostBytes = 4096;
  // A name that gives no path matches only its own exact spelling, accepted above.
  return orlin::serial::PosixPortPath(a.toStdWString(), kMostBytes, pathA, error) &&
         orlin::serial::PosixPortPath(b.toStdWString(), kMostBytes, pathB, error) && pathA == pathB;
#endif
}

std::vector<PortEntry> SystemSerialPorts() {
  std::vector<PortEntry> ports;
  for (const orlin::serial::PortInfo& info : orlin::serial::ListPorts()) {
    ports.push_back(PortEntry{QString::fromStdString(info.path), info.usb,
                              QString::fromStdString(info.description),
                              QString::fromStdString(info.byId)});
  }
  return ports;
}

void SortNaturally(std::vector<PortEntry>& ports) {
  // Stable, so that entries that rank equal keep the order of the listing.
  std::stable_sort(ports.begin(), ports.end(), [](const PortEntry& a, const PortEntry& b) {
    return orlin::serial::NaturalLess(a.name.toStdString(), b.name.toStdString());
  });
}

int PreferredPortIndex(const std::vector<PortEntry>& ports) {
  // A full pass for COM5 comes first, so it wins over an adapter listed earlier: COM3 (USB), COM5
  // gives 1.
  for (size_t i = 0; i < ports.size(); ++i) {
    if (ports[i].name.compare(QLatin1String("COM5"), Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  }
  for (size_t i = 0; i < ports.size(); ++i) {
    if (ports[i].usbAdapter) return static_cast<int>(i);
  }
  return ports.empty() ? -1 : 0;
}

namespace {

QString ShortName(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash < 0 ? path : path.mid(slash + 1);
}

// The description without its parenthesised IDs: "FTDI FT232R USB UART".
QString ProductText(const QString& description) {
  // Cuts at the first space and parenthesis together; a parenthesis directly after a letter stays.
  const qsizetype open = description.indexOf(QLatin1String(" ("));
  return open < 0 ? description : description.left(open);
}

}  // namespace

QString PortDisplayText(const PortEntry& port) {
  // Paths outside /dev (a link the operator made, a pseudo-terminal's) are shown whole.
  const bool underDev = port.name.startsWith(QLatin1String("/dev/")) && port.name.count(u'/') == 2;
  // Two slashes mean directly in /dev: "/dev/ttyUSB0" becomes "ttyUSB0", while "/dev/pts/3" has
  // three and stays whole.
  const QString name = underDev ? ShortName(port.name) : port.name;
  if (!port.usbAdapter || port.description.isEmpty()) return name;
  return name + QStringLiteral(": ") + ProductText(port.description);
}

QString PortToolTip(const PortEntry& port) {
  QStringList lines{port.name};
  if (!port.description.isEmpty()) lines << port.description;
  if (!port.byId.isEmpty()) lines << port.byId;
  return lines.join(u'\n');
}

QString MissingPortText(const QString& name) { return name + QStringLiteral(" (missing)"); }

}  // namespace orlin::console
