// Internal: one user's template moved over a held link, without prompts, files or log lines;
// the transfers and the backup are built from these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transfers.h"

namespace orlin::ops::detail {

inline constexpr uint32_t kTemplateSize = 4128;

// Reads the user's kTemplateSize template bytes into out, chunk by chunk. 0, the link's
// negative code, or SDK_ERR_UNKNOWN for a chunk the module cut short.
int FetchTemplate(uint16_t id, uint8_t* out, const Progress& progress);
// Sends size bytes as download chunks; 0 or the first failing chunk's code. No commit.
int SendTemplateChunks(const uint8_t* bytes, uint64_t size, const Progress& progress);
// Has the module store the downloaded bytes for the user: Transact's negative code, else the
// module's result byte.
int CommitTemplate(uint16_t id);

}  // namespace orlin::ops::detail
