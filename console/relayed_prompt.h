// The operator's answers for operations that run on a worker: each question is put on the
// dialog's thread, to the prompt the dialog uses there (its message box and file dialogs, or a
// replacement), and the worker waits for the answer. So the file dialogs still open before a
// transfer's chunks start, and only the dialog's thread ever touches a window.
//
// Threads: the questions come from any thread; the target prompt is called on the thread of the
// context object. Asked on that thread itself, the target is called directly. A raised
// CancelFlag ends a worker's wait with No or "cancelled", so a worker never holds up a dialog
// that is stopping it (a question not yet shown is then dropped).
#pragma once

#include <functional>

#include "prompt.h"

class QObject;

namespace orlin::console {

class RelayedPrompt : public orlin::ops::Prompt {
 public:
  // target: the prompt to ask on the context's thread, or null (answer No, cancelled).
  // answered: called on the context's thread after each answer; may be empty.
  RelayedPrompt(QObject* context, std::function<orlin::ops::Prompt*()> target,
                std::function<void()> answered = {});

  bool AskYesNo(const std::wstring& caption, const std::wstring& text) override;
  std::optional<std::filesystem::path> ChooseSaveFile(
      const orlin::ops::FileChoice& choice) override;
  std::optional<std::filesystem::path> ChooseOpenFile(
      const orlin::ops::FileChoice& choice) override;
  std::optional<std::filesystem::path> ChooseFolder(const std::wstring& caption) override;

 private:
  template <typename Answer>
  Answer Ask(std::function<Answer(orlin::ops::Prompt&)> ask, Answer none);

  QObject* m_context;
  std::function<orlin::ops::Prompt*()> m_target;
  std::function<void()> m_answered;
};

}  // namespace orlin::console
