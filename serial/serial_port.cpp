// The open and close sequence shared by both platforms; the steps are the backend's.
#include "serial_port.h"

#include <mutex>

#include "port_backend.h"

namespace {

// SerialOpen, SerialClose and the last error text.
std::mutex g_lifecycle;
std::string g_lastError;

}  // namespace

namespace backend = orlin::serial::backend;

bool SerialOpen(const std::wstring& portName, int baudRate) {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  if (backend::PortOpen()) {
    g_lastError = "a port is already open";
    return false;
  }
  std::string error;
  if (!backend::OpenPort(portName, baudRate, error)) {
    g_lastError = error;
    return false;
  }
  g_lastError.clear();
  return true;
}

void SerialClose() {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  if (backend::PortOpen()) backend::ClosePort();
}

bool SerialIsOpen() { return backend::PortOpen(); }

std::string SerialLastError() {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  return g_lastError;
}
