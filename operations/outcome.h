// The outcome of an operation: one integer code, as the protocol's ResultText knows it, widened
// by the host-side stops that the operations report with lines of their own.
#pragma once

#include <string>

namespace orlin::ops {

// Codes from -100 down are the operations' own; they never come from the module or the link.
// Each is reported with the one line OutcomeText() gives (kFileChoiceCancelled logs nothing).
inline constexpr int kInvalidId = -100;  // "Invalid ID."; nothing sent
inline constexpr int kLinkBusy = -101;   // "Busy: another command is running."; nothing sent
inline constexpr int kFileChoiceCancelled = -102;   // the operator cancelled a file dialog; no line
inline constexpr int kEmptyImage = -103;            // "Empty image."; the module holds no picture
inline constexpr int kCannotOpenFileToSave = -104;  // "Cannot open file to save."
inline constexpr int kCannotWriteFile = -105;       // "Cannot write file."; nothing saved
inline constexpr int kOutOfMemory = -106;           // "Out of memory."
inline constexpr int kOpenFileFailed = -107;        // "Open file failed."; nothing sent
inline constexpr int kFileTooLarge = -108;          // "File too large to send."; nothing sent
// "Backup not written; an earlier backup in the folder is as it was."
inline constexpr int kBackupNotWritten = -109;
inline constexpr int kBackupUnusable = -110;  // "Nothing was sent."; the backup failed its check
// "Name refused; nothing was sent."; Enroll's own line says why (the encoding, the length).
inline constexpr int kNameRefused = -111;
inline constexpr int kNothingCompared = -112;  // "Nothing was compared."; the same for a diff

// Every operation result derives from this. code: 0 success; SDK_ERR_* (-1..-4) from the link;
// a positive device result byte; or one of the codes above.
struct Outcome {
  int code = 0;
  bool Ok() const { return code == 0; }
};

// The line for any code: ResultText() for protocol codes, the fixed text for the codes above
// ("" for kFileChoiceCancelled, which is reported by no line).
std::wstring OutcomeText(int code);

}  // namespace orlin::ops
