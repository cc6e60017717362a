// libFuzzer entry point; the target itself is FuzzManifest (fuzz/entries).
#include <cstddef>
#include <cstdint>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return orlin::fuzz::FuzzManifest(data, size);
}
