// The operator's answers that some commands need: the duplicate-flag question, file choices and
// the folder of a backup.
//
// UI-free: the dialog implements it with its message box and file dialogs, tests and the
// command-line tool with fixed answers (FixedPrompt).
//
// Threads: called on the thread that runs the operation, while the operation holds the link
// (so no other command reaches the module meanwhile). A GUI implementation used from a worker
// thread has to marshal the call to the GUI thread itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orlin::ops {

// One entry of a file dialog's type list: "JPEG Files" with the pattern "*.jpg".
struct FileFilter {
  std::wstring description;
  std::vector<std::wstring> patterns;
  bool operator==(const FileFilter&) const = default;
};

// What a file dialog shows.
struct FileChoice {
  std::vector<FileFilter> filters;  // in the order listed; the first is selected
  std::wstring defaultFileName;     // empty: no name proposed
  std::wstring defaultExtension;    // without the dot, appended when the operator types none
  bool overwritePrompt = false;     // save: ask before replacing an existing file
  bool mustExist = false;           // open: only an existing file can be chosen
};

class Prompt {
 public:
  virtual ~Prompt() = default;
  // A question with the buttons Yes and No (question icon); true for Yes.
  virtual bool AskYesNo(const std::wstring& caption, const std::wstring& text) = 0;
  // The chosen path, or nothing when the operator cancelled.
  virtual std::optional<std::filesystem::path> ChooseSaveFile(const FileChoice& choice) = 0;
  virtual std::optional<std::filesystem::path> ChooseOpenFile(const FileChoice& choice) = 0;
  // An existing folder (a folder dialog may offer to make one), or nothing when cancelled.
  virtual std::optional<std::filesystem::path> ChooseFolder(const std::wstring& caption) = 0;
};

// The question of "Set Duplicate Check Flag".
inline const std::wstring kDupFlagCaption = L"Set Duplicate Enrollment";
inline const std::wstring kDupFlagQuestion =
    L"Allow duplicate enrollment?\r\nChoose \"Yes\" = Allow; choose \"No\" = Forbid.";

// The file dialogs of the transfers.
inline const FileFilter kAllFilesFilter{L"All Files", {L"*.*"}};
inline const FileFilter kBinFilesFilter{L"BIN Files", {L"*.bin"}};
inline const FileChoice kSnapshotSaveChoice{
    {{L"JPEG Files", {L"*.jpg"}}, kAllFilesFilter}, L"capture.jpg", L"jpg", true, false};
inline const FileChoice kTemplateSaveChoice{
    {kBinFilesFilter, kAllFilesFilter}, L"template.bin", L"bin", true, false};
inline const FileChoice kTemplateOpenChoice{
    {kBinFilesFilter, kAllFilesFilter}, L"", L"bin", false, true};

// The folder dialogs of a backup of all users and of its restore.
inline const std::wstring kBackupFolderCaption =
    L"Back up all users into a folder (an empty one, or an earlier backup to renew)";
inline const std::wstring kRestoreFolderCaption = L"Restore users from a backup folder";

}  // namespace orlin::ops
