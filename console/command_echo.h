// The echo lines of the log: before the lines of each command the operator gives, one dimmed
// line that names the command and its inputs as they were given ("> Del ID 13",
// "> Enroll "Ana Müller", admin, timeout 60 s"). Names are the commands' own, from one table;
// what the operator typed is escaped and quoted like other outside text. A command that asks
// for a file or folder first gets its echo once it is chosen ("... to "/home/op/t.bin"", or
// "(no file chosen)").
//
// Threads: the names and texts are pure; EchoingPrompt runs where the prompt is asked.
#pragma once

#include <QString>

#include "prompt.h"

namespace orlin::console {

class LogPane;

// The name of command id as its echo and the status bar give it: the caption of its button or
// menu entry ("Snap & Upload", "Back up all"), the template buttons with their group's name
// ("Template Upload (Device -> Host)"); empty for an ID that is no command.
QString CommandName(int id);

// "> " and the command's name, then its inputs (each led by its own space or comma).
QString EchoText(int id, const QString& inputs = QString());
// The same for a command of the users tab: "> Users: Refresh".
QString UsersEchoText(const QString& command, const QString& inputs = QString());
// Text the operator typed, in double quotes, control characters, backslashes and quotes escaped.
QString QuotedInput(const QString& text);
// A field's text as typed, control characters escaped, unquoted (an ID).
QString PlainInput(const QString& text);
// A port or a path the same way, but on Windows its backslashes, its separators, stay single.
QString PathInput(const QString& text);

// What a held echo gets once the file or folder is chosen: " to "<path>"" (save, a backup's
// folder) or " from "<path>"" (open, a restore's folder), or " (no file chosen)".
enum class ChoiceWord { kTo, kFrom };
QString ChosenText(const std::optional<std::filesystem::path>& chosen, ChoiceWord word,
                   bool folder);

// A prompt that releases the log's held echo line with the first file or folder chosen through
// it (and its answers otherwise unchanged).
class EchoingPrompt : public orlin::ops::Prompt {
 public:
  EchoingPrompt(orlin::ops::Prompt& prompt, LogPane& log, ChoiceWord word)
      : m_prompt(prompt), m_log(log), m_word(word) {}
  bool AskYesNo(const std::wstring& caption, const std::wstring& text) override {
    return m_prompt.AskYesNo(caption, text);
  }
  std::optional<std::filesystem::path> ChooseSaveFile(
      const orlin::ops::FileChoice& choice) override {
    return Released(m_prompt.ChooseSaveFile(choice), false);
  }
  std::optional<std::filesystem::path> ChooseOpenFile(
      const orlin::ops::FileChoice& choice) override {
    return Released(m_prompt.ChooseOpenFile(choice), false);
  }
  std::optional<std::filesystem::path> ChooseFolder(const std::wstring& caption) override {
    return Released(m_prompt.ChooseFolder(caption), true);
  }

 private:
  std::optional<std::filesystem::path> Released(std::optional<std::filesystem::path> chosen,
                                                bool folder);

  orlin::ops::Prompt& m_prompt;
  LogPane& m_log;
  ChoiceWord m_word;
};

}  // namespace orlin::console
