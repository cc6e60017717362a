// A Prompt with answers fixed in advance, for tests and the command-line tool.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>

#include "prompt.h"

namespace orlin::ops {

// Answers every question with `yes` and every file or folder choice with `path` (nothing =
// cancelled). Counts how often it was asked (a folder counts as a file choice), so tests can
// tell whether a dialog would have opened.
class FixedPrompt : public Prompt {
 public:
  explicit FixedPrompt(bool yes = true, std::optional<std::filesystem::path> path = std::nullopt)
      : yes_(yes), path_(std::move(path)) {}

  bool AskYesNo(const std::wstring& caption, const std::wstring& text) override {
    ++questions_;
    lastCaption_ = caption;
    lastText_ = text;
    return yes_;
  }
  std::optional<std::filesystem::path> ChooseSaveFile(const FileChoice& choice) override {
    ++fileChoices_;
    lastChoice_ = choice;
    return path_;
  }
  std::optional<std::filesystem::path> ChooseOpenFile(const FileChoice& choice) override {
    ++fileChoices_;
    lastChoice_ = choice;
    return path_;
  }

  std::optional<std::filesystem::path> ChooseFolder(const std::wstring& caption) override {
    ++fileChoices_;
    lastCaption_ = caption;
    return path_;
  }

  int Questions() const { return questions_; }
  int FileChoices() const { return fileChoices_; }
  // Only meaningful after a question or a file choice (the caption: also after a folder choice);
  // read them on the asking thread.
  const std::wstring& LastCaption() const { return lastCaption_; }
  const std::wstring& LastText() const { return lastText_; }
  const FileChoice& LastChoice() const { return lastChoice_; }

 private:
  bool yes_;
  std::optional<std::filesystem::path> path_;
  std::atomic<int> questions_{0};
  std::atomic<int> fileChoices_{0};
  std::wstring lastCaption_;
  std::wstring lastText_;
  FileChoice lastChoice_;
};

}  // namespace orlin::ops
