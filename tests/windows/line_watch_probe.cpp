// For the Wine session tests: opens the COM port named by its argument, watches its line as the
// console does while it is idle, and says on standard output "watching", then "lost" once the
// watch sees the line go ("still open" if it has not within a minute). Exit 0 after "lost".
#include <windows.h>

#include <cstdio>
#include <string>

#include "line_watch.h"
#include "serial_port.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orlin_line_watch_probe COMn\n");
    return 2;
  }
  const std::string name = argv[1];
  if (!SerialOpen(std::wstring(name.begin(), name.end()), kDefaultBaudRate)) {
    std::printf("open failed: %s\n", SerialLastError().c_str());
    return 1;
  }
  HANDLE lost = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  orlin::serial::LineWatch watch;
  if (lost == nullptr || !watch.Start([lost] { SetEvent(lost); })) {
    std::printf("no watch\n");
    return 1;
  }
  std::printf("watching\n");
  std::fflush(stdout);
  const bool seen = WaitForSingleObject(lost, 60000) == WAIT_OBJECT_0;
  std::printf(seen ? "lost\n" : "still open\n");
  std::fflush(stdout);
  watch.Stop();
  SerialClose();
  CloseHandle(lost);
  return seen ? 0 : 1;
}
