// The open and close sequence shared by both platforms and by devices and network ports; the
// steps are the backend's, chosen by the port's name.
#include "serial_port.h"

#include <mutex>
#include <string>

#include "network_port.h"
#include "network_port_name.h"
#include "port_backend.h"
#include "port_listing.h"
#include "read_ahead.h"
#include "shown_text.h"

namespace {

// SerialOpen, SerialClose and the last error.
std::mutex g_lifecycle;
SerialOpenError g_lastError;
// Whether the open port (or the last one) is a network port: the hooks follow it.
std::atomic<bool> g_network{false};
std::atomic<uint64_t> g_generation{0};

// The ports there are, for an operator who named one that is not.
std::string PortsThereAre() {
  const std::vector<orlin::serial::PortInfo> ports = orlin::serial::ListPorts();
  if (ports.empty())
    return "No serial ports were found; connect the module (orlinctl ports lists them).";
  std::string text = "Ports found: ";
  for (size_t i = 0; i < ports.size() && i < 8; ++i) text += (i == 0 ? "" : ", ") + ports[i].path;
  if (ports.size() > 8) text += ", ...";
  return text + " (orlinctl ports describes them).";
}

}  // namespace

namespace backend = orlin::serial::backend;
namespace net = orlin::serial::net;

namespace {

bool AnyPortOpen() { return backend::PortOpen() || net::PortOpen(); }

}  // namespace

bool SerialOpen(const std::wstring& portName, int baudRate) {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  if (AnyPortOpen()) {
    g_lastError = {OpenFailure::kAlreadyOpen, "a port is already open", "Close it first."};
    return false;
  }
  if (baudRate <= 0) {
    // A rate of 0 would hang up the line instead.
    g_lastError = {OpenFailure::kBadBaudRate,
                   "the baud rate must be a positive number, not " + std::to_string(baudRate),
                   "Choose a rate from the list (115200 unless the module was set otherwise)."};
    return false;
  }
  SerialOpenError error;
  const bool network = orlin::serial::IsNetworkPortName(portName);
  if (!(network ? net::OpenPort(portName, baudRate, error)
                : backend::OpenPort(portName, baudRate, error))) {
    if (error.kind == OpenFailure::kNone) error.kind = OpenFailure::kOther;
    if (error.kind == OpenFailure::kNoSuchPort && error.remedy.empty())
      error.remedy = PortsThereAre();
    // The port's name, lock files and program names come from outside: shown as data.
    error.cause = orlin::EscapeControlsUtf8(error.cause);
    error.remedy = orlin::EscapeControlsUtf8(error.remedy);
    g_lastError = std::move(error);
    return false;
  }
  g_network.store(network);
  g_generation.fetch_add(1);
  g_lastError = {};
  DropReadAhead();  // bytes of an earlier port are no part of this one's stream
  return true;
}

void SerialClose() {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  if (backend::PortOpen()) backend::ClosePort();
  if (net::PortOpen()) net::ClosePort();
  g_generation.fetch_add(1);
  DropReadAhead();
}

uint64_t orlin::serial::backend::PortGeneration() { return g_generation.load(); }

bool SerialIsOpen() { return AnyPortOpen(); }

bool SerialLineLost() {
  std::lock_guard<std::mutex> lock(g_lifecycle);  // the open path is the lifecycle's
  if (net::PortOpen()) return net::LineLost();
  return backend::PortOpen() && backend::LineLost();
}

std::string SerialOpenNote() {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  return net::OpenNote();
}

// A call that a close (and an open of the other kind) overtakes meets a closed backend: -1.
int SerialRead(uint8_t* buffer, int maximum, int timeoutMs) {
  return g_network.load() ? net::Read(buffer, maximum, timeoutMs)
                          : backend::DeviceRead(buffer, maximum, timeoutMs);
}

int SerialWrite(const uint8_t* data, int count, int timeoutMs) {
  return g_network.load() ? net::Write(data, count, timeoutMs)
                          : backend::DeviceWrite(data, count, timeoutMs);
}

void SerialDiscardInput() {
  if (g_network.load()) {
    net::DiscardInput();
  } else {
    backend::DeviceDiscardInput();
  }
}

#ifndef _WIN32
bool orlin::serial::backend::AwaitLineLoss(int stopFd) {
  return g_network.load() ? net::AwaitLineLoss(stopFd) : AwaitDeviceLineLoss(stopFd);
}
#endif

std::string SerialLastError() {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  return g_lastError.cause;
}

SerialOpenError SerialLastFailure() {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  return g_lastError;
}
