// The demo mode's simulated module, serving a pseudo-terminal that the port list then offers.
// Where the platform has no pseudo-terminals it does not start and says why.
//
// Threads: the dialog's thread; the module serves on threads of its own until it goes.
#pragma once

#include <QString>

#include <memory>

namespace orlin::sim {
class PtySimulator;
}

namespace orlin::console {

class DemoModule {
 public:
  DemoModule();
  ~DemoModule();
  DemoModule(const DemoModule&) = delete;
  DemoModule& operator=(const DemoModule&) = delete;

  // Starts the module, its line paced at baud (0: unpaced); false and why otherwise.
  bool start(int baud, QString* error);
  bool running() const { return m_simulator != nullptr; }
  // The pseudo-terminal's path; empty when not running.
  QString portPath() const;
  // Paces the line at another rate (0: unpaced).
  void setBaud(int baud);
  // The rate the line is paced at: 0 unpaced, -1 without a module.
  int lineRate() const;

 private:
  std::unique_ptr<orlin::sim::PtySimulator> m_simulator;
};

}  // namespace orlin::console
