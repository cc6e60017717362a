// The snapshot and template transfers, UI-free.
//
// Same rules as commands.h (log lines, link claim, Busy refusal, cancel). The link is claimed
// before any prompt and held to the end. Files are written atomically: the bytes go to a
// temporary file in the chosen file's directory, which is flushed to disk and then renamed over
// the chosen name. A failed or cancelled transfer leaves no file behind and an existing file as
// it was; "Image saved." and "Char saved." appear only once the file is complete under its name.
//
// Threads: any thread; the prompt is called on it (see prompt.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "log_sink.h"
#include "outcome.h"
#include "prompt.h"

namespace orlin::ops {

// Called on the operation's thread after each chunk: bytes moved so far, bytes in all.
using Progress = std::function<void(uint64_t done, uint64_t total)>;

struct FileResult : Outcome {
  std::filesystem::path path;  // the chosen file, once chosen
  uint64_t size = 0;           // bytes saved or sent (the announced size when the transfer fails)
};

// "Snap & Upload": the module takes a picture, which is fetched in 4000-byte chunks and saved
// to a file chosen with kSnapshotSaveChoice. Lines: "OK", "OK", "Image saved.", "path=%s".
FileResult SnapUpload(Prompt& prompt, LogSink& log, const Progress& progress = {});
// "Upload (Device -> Host)": the 4128-byte template of a user into a file chosen with
// kTemplateSaveChoice. Line on success: "Char saved.".
FileResult TemplateUpload(uint16_t userId, Prompt& prompt, LogSink& log,
                          const Progress& progress = {});
// "Download (Host -> Device)": a file chosen with kTemplateOpenChoice, sent in chunks and
// committed for the user. Line on success: the commit's "OK".
FileResult TemplateDownload(uint16_t userId, Prompt& prompt, LogSink& log,
                            const Progress& progress = {});

}  // namespace orlin::ops
