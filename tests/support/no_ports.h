// Dialog options for a window that lists no system port: what a dialog test needs when the
// machine's own ports must not matter.
#pragma once

#include <vector>

#include "orlin_dlg.h"
#include "port_list.h"

namespace orlin::test {

inline DialogOptions NoPorts() {
  DialogOptions options;
  options.ports = [] { return std::vector<orlin::console::PortEntry>{}; };
  return options;
}

}  // namespace orlin::test
