// The fuzz targets as plain functions, so that libFuzzer and the regression test run the same code.
//
// Each takes one input of any length and content, runs the protocol over it through a fake
// transport (see stream_transport.h) and checks the protocol's promises against a reference
// model (protocol_model.h). A broken promise goes to Fail() (fuzz_check.h). Returns 0.
// Single-threaded: the protocol's hooks are process-wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orlin::fuzz {

// A few ReceiveFrame calls in a row, each with its own capacity and time-out.
int FuzzReceiveFrame(const uint8_t* data, size_t size);
// One Transact of any command, capacity and time-out, with or without a note hook.
int FuzzTransact(const uint8_t* data, size_t size);
// One RunEnroll, single-shot or five-direction.
int FuzzRunEnroll(const uint8_t* data, size_t size);
// One console command as an operation: its reply parser and log lines.
int FuzzCommands(const uint8_t* data, size_t size);
// The snapshot transfer: its exchanges, chunk loop, log lines and file.
int FuzzSnapshot(const uint8_t* data, size_t size);
// The template upload or download: chunk loop, commit, log lines and files.
int FuzzTemplate(const uint8_t* data, size_t size);
// The backup manifest's reader and checks over any text.
int FuzzManifest(const uint8_t* data, size_t size);

struct FuzzEntry {
  const char* name;  // the target's name: its corpus and regression folder
  int (*run)(const uint8_t* data, size_t size);
};
std::span<const FuzzEntry> FuzzEntries();

}  // namespace orlin::fuzz
