#include "outcome.h"

#include "protocol.h"

namespace orlin::ops {

std::wstring OutcomeText(int code) {
  switch (code) {
    case kInvalidId:
      return L"Invalid ID.";
    case kLinkBusy:
      return L"Busy: another command is running.";
    case kFileChoiceCancelled:
      return L"";
    case kEmptyImage:
      return L"Empty image.";
    case kCannotOpenFileToSave:
      return L"Cannot open file to save.";
    case kCannotWriteFile:
      return L"Cannot write file.";
    case kOutOfMemory:
      return L"Out of memory.";
    case kOpenFileFailed:
      return L"Open file failed.";
    case kFileTooLarge:
      return L"File too large to send.";
    case kBackupNotWritten:
      return L"Backup not written; an earlier backup in the folder is as it was.";
    case kBackupUnusable:
      return L"Nothing was sent.";
    case kNameRefused:
      return L"Name refused; nothing was sent.";
    case kNothingCompared:
      return L"Nothing was compared.";
    default:
      return ResultText(code);
  }
}

}  // namespace orlin::ops
