/*
 * Lists the targets by name in a static constexpr table, so the returned span stays valid after
 * the call ends.
 */
#include "fuzz_entries.h"

namespace orlin::fuzz {

std::span<const FuzzEntry> FuzzEntries() {
  static constexpr FuzzEntry kEntries[] = {
      {"receive_frame", &FuzzReceiveFrame}, {"transact", &FuzzTransact},
      {"run_enroll", &FuzzRunEnroll},       {"commands", &FuzzCommands},
      {"snapshot", &FuzzSnapshot},          {"template", &FuzzTemplate},
      {"manifest", &FuzzManifest},
  };
  return kEntries;
}

}  // namespace orlin::fuzz
