#include "module_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "trace_format.h"

namespace orlin::sim {

ModuleState::ModuleState(SimOptions o)
    : options(std::move(o)), trace(options.trace), db(options.maxUsers, options.allowDuplicates) {
  if (!options.databasePath.empty()) db.Load(options.databasePath, &startupError);
  if (startupError.empty() && db.Count() == 0 && options.users > 0) {
    db.AddNumberedUsers(options.users);
    SaveLocked();  // nobody else can hold the lock yet
  }
  if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
    startupError = std::string("cannot create a pipe: ") + std::strerror(errno);
  }
}

ModuleState::~ModuleState() {
  for (int fd : wakePipe)
    if (fd >= 0) ::close(fd);
}

void ModuleState::SaveLocked() {
  if (options.databasePath.empty() || !startupError.empty()) return;
  std::string error;
  if (db.Save(options.databasePath, &error)) {
    databaseError.clear();
  } else {
    databaseError = error;
    Event(error);
  }
}

void ModuleState::Event(const std::string& text) const {
  if (trace) trace(std::string(kTraceEvent) + text);
}

void ModuleState::WakeServer() const {
  const uint8_t byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(wakePipe[1], &byte, 1);
}

}  // namespace orlin::sim
