#include "port_list.h"

#include <algorithm>

#include <QSerialPortInfo>

namespace orlin::console {
namespace {

bool LooksLikeUsbAdapter(const QSerialPortInfo& info) {
  const QString name = info.portName();
  return info.hasVendorIdentifier() || name.startsWith(QLatin1String("ttyUSB")) ||
         name.startsWith(QLatin1String("ttyACM"));
}

// Compares two digit runs by value without converting them, so any length works.
int CompareDigitRuns(QStringView a, QStringView b) {
  while (a.size() > 1 && a.front() == u'0') a = a.mid(1);
  while (b.size() > 1 && b.front() == u'0') b = b.mid(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

int NaturalCompare(const QString& a, const QString& b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      qsizetype ie = i;
      qsizetype je = j;
      while (ie < a.size() && a[ie].isDigit()) ++ie;
      while (je < b.size() && b[je].isDigit()) ++je;
      if (const int c = CompareDigitRuns(QStringView(a).mid(i, ie - i),
                                         QStringView(b).mid(j, je - j));
          c != 0)
        return c;
      i = ie;
      j = je;
      continue;
    }
    const QChar ca = a[i].toCaseFolded();
    const QChar cb = b[j].toCaseFolded();
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  // Equal but for case or leading zeros: keep a fixed order anyway.
  return a.compare(b);
}

}  // namespace

std::vector<PortEntry> SystemSerialPorts() {
  std::vector<PortEntry> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
    const QString name = info.portName();
#else
    const QString name = info.systemLocation();
#endif
    ports.push_back(PortEntry{name, LooksLikeUsbAdapter(info)});
  }
  return ports;
}

bool NaturalLess(const QString& a, const QString& b) { return NaturalCompare(a, b) < 0; }

void SortNaturally(std::vector<PortEntry>& ports) {
  std::stable_sort(ports.begin(), ports.end(), [](const PortEntry& a, const PortEntry& b) {
    return NaturalLess(a.name, b.name);
  });
}

int PreferredPortIndex(const std::vector<PortEntry>& ports) {
  for (size_t i = 0; i < ports.size(); ++i) {
    if (ports[i].name.compare(QLatin1String("COM5"), Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  }
  for (size_t i = 0; i < ports.size(); ++i) {
    if (ports[i].usbAdapter) return static_cast<int>(i);
  }
  return ports.empty() ? -1 : 0;
}

}  // namespace orlin::console
