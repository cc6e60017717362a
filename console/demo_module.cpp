#include "demo_module.h"

#include <string>

#ifdef ORLIN_DEMO_MODULE
#include "pty_simulator.h"
#else
namespace orlin::sim {
class PtySimulator {};  // never made: the member stays empty
}  // namespace orlin::sim
#endif

namespace orlin::console {

DemoModule::DemoModule() = default;
DemoModule::~DemoModule() = default;

bool DemoModule::start(int baud, QString* error) {
#ifndef ORLIN_DEMO_MODULE
  (void)baud;
  // The simulated module serves a pseudo-terminal, which this platform does not have.
  *error = QStringLiteral("not available on this platform");
  return false;
#else
  orlin::sim::SimOptions options;
  options.recordHostFrames = false;  // a demo may run for hours
  options.baud = baud;
  m_simulator = std::make_unique<orlin::sim::PtySimulator>(std::move(options));
  std::string why;
  if (!m_simulator->Start(&why)) {
    m_simulator.reset();
    *error = QString::fromStdString(why);
    return false;
  }
  return true;
#endif
}

QString DemoModule::portPath() const {
#ifdef ORLIN_DEMO_MODULE
  if (m_simulator) return QString::fromStdString(m_simulator->PortPath());
#endif
  return QString();
}

void DemoModule::setBaud(int baud) {
#ifdef ORLIN_DEMO_MODULE
  if (m_simulator) m_simulator->Module().SetBaud(baud);
#else
  (void)baud;
#endif
}

int DemoModule::lineRate() const {
#ifdef ORLIN_DEMO_MODULE
  if (m_simulator) return m_simulator->Module().Baud();
#endif
  return -1;
}

}  // namespace orlin::console
