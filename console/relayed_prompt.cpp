/*
 * Carries a question from a worker to the context's thread and the answer back. The four overrides
 * wrap their arguments in a callable and leave the rest to Ask, which calls the target directly on
 * the context's thread or else posts the question and waits. Worker and posted call meet in a
 * PendingAnswer, whose mutex guards the flags and the answer.
 */
#include "relayed_prompt.h"

#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "protocol.h"
#include "queued_call.h"

namespace orlin::console {

namespace {

// How often a waiting worker looks at CancelFlag.
constexpr auto kCancelLook = std::chrono::milliseconds(20);

template <typename Answer>
struct PendingAnswer {
  std::mutex mutex;
  std::condition_variable ready;
  bool done = false;
  bool abandoned = false;  // the worker gave up waiting; the question is not to be shown
  Answer answer{};
};

}  // namespace

RelayedPrompt::RelayedPrompt(QObject* context, std::function<orlin::ops::Prompt*()> target,
                             std::function<void()> answered)
    : m_context(context), m_target(std::move(target)), m_answered(std::move(answered)) {}

template <typename Answer>
Answer RelayedPrompt::Ask(std::function<Answer(orlin::ops::Prompt&)> ask, Answer none) {
  // Waiting here on the context's own thread would block the event loop that has to run the
  // question.
  if (QThread::currentThread() == m_context->thread()) {
    orlin::ops::Prompt* target = m_target();
    Answer answer = target ? ask(*target) : none;
    if (m_answered) m_answered();
    return answer;
  }
  // Shared by both sides, because after a cancel the worker returns while the posted call may
  // still write its answer.
  auto pending = std::make_shared<PendingAnswer<Answer>>();
  PostQueued(m_context, [this, pending, ask, none] {
    {
      std::lock_guard lock(pending->mutex);
      if (pending->abandoned) return;
    }
    // The lock is not held while the operator decides; otherwise the worker could not wake to look
    // at CancelFlag.
    orlin::ops::Prompt* target = m_target();
    Answer answer = target ? ask(*target) : none;
    if (m_answered) m_answered();
    {
      std::lock_guard lock(pending->mutex);
      pending->answer = std::move(answer);
      pending->done = true;
    }
    pending->ready.notify_all();
  });
  std::unique_lock lock(pending->mutex);
  // The operator's answer has no time limit; a cancel ends the wait.
  while (!pending->ready.wait_for(lock, kCancelLook, [&] { return pending->done; })) {
    // Looked at only when no answer is there, so an answer already given wins over a cancel. A
    // question already on screen stays there, and its answer goes unread.
    if (CancelFlag.load() != 0) {
      pending->abandoned = true;
      return none;
    }
  }
  return std::move(pending->answer);
}

bool RelayedPrompt::AskYesNo(const std::wstring& caption, const std::wstring& text) {
  // Captured by copy: after a cancel the caller's strings may be gone while the question is still
  // shown.
  return Ask<bool>([caption, text](orlin::ops::Prompt& p) { return p.AskYesNo(caption, text); },
                   false);
}

std::optional<std::filesystem::path> RelayedPrompt::ChooseSaveFile(
    const orlin::ops::FileChoice& choice) {
  return Ask<std::optional<std::filesystem::path>>(
      [choice](orlin::ops::Prompt& p) { return p.ChooseSaveFile(choice); }, std::nullopt);
}

std::optional<std::filesystem::path> RelayedPrompt::ChooseOpenFile(
    const orlin::ops::FileChoice& choice) {
  return Ask<std::optional<std::filesystem::path>>(
      [choice](orlin::ops::Prompt& p) { return p.ChooseOpenFile(choice); }, std::nullopt);
}

std::optional<std::filesystem::path> RelayedPrompt::ChooseFolder(const std::wstring& caption) {
  return Ask<std::optional<std::filesystem::path>>(
      [caption](orlin::ops::Prompt& p) { return p.ChooseFolder(caption); }, std::nullopt);
}

}  // namespace orlin::console
