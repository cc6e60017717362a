// The operations end to end: the module simulator on a pseudo-terminal, opened through the
// serial layer, with the link started over the serial hooks and the operations' note hook as
// the console's Open button does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "line_collector.h"
#include "note_line.h"
#include "protocol.h"
#include "serial_link_hooks.h"
#include "serial_port.h"
#include "pty_simulator.h"
#include "test_helpers.h"

namespace orlin::test {

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimOptions options;
    // Short passes keep the tests quick; the notes still come while the exchange waits.
    options.enrollPassMs = 200;
    options.verifyMs = 200;
    options.faceStates = {1, 6, 0};
    simulator = std::make_unique<sim::PtySimulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->Start(&error)) << error;
    const std::string& path = simulator->PortPath();
    ASSERT_TRUE(SerialOpen(std::wstring(path.begin(), path.end()), 115200)) << SerialLastError();
    OpenLink(SerialLinkHooks(&ops::LogNote));
  }

  void TearDown() override {
    SerialClose();
    if (simulator) simulator->Stop();
    CloseLink();
  }

  sim::ModuleSimulator& Module() { return simulator->Module(); }

  // The command codes the module received, in order.
  std::vector<uint8_t> Received() {
    std::vector<uint8_t> ids;
    for (const sim::HostFrame& f : Module().ReceivedFrames()) ids.push_back(f.id);
    return ids;
  }

  std::unique_ptr<sim::PtySimulator> simulator;
  ops::LineCollector log;
};

}  // namespace orlin::test
