#include "exchange_runner.h"

#include <algorithm>

#include "commands.h"
#include "dialog_log_sink.h"
#include "log_pane.h"
#include "protocol.h"
#include "queued_call.h"

namespace orlin::console {

// One exchange started and not yet seen to end: its log.
struct ExchangeRunner::Running {
  Running(LogPane& log, DialogLogSink::NoteObserver notes, Done done)
      : sink(log, std::move(notes)), done(std::move(done)) {}
  DialogLogSink sink;
  Done done;
  bool cancelled = false;
};

ExchangeRunner::ExchangeRunner(LogPane& log, std::function<orlin::ops::Prompt*()> prompt,
                               QObject* parent)
    : QObject(parent),
      m_log(log),
      m_prompt(
          this, [this, prompt = std::move(prompt)] { return m_stopped ? nullptr : prompt(); },
          [this] { m_clock.start(); }) {}

ExchangeRunner::~ExchangeRunner() { stop(); }

void ExchangeRunner::start(Exchange work, Done done) {
  // Once the dialog has begun to go, nothing new may run on its behalf.
  if (m_stopped) return;
  auto notes = [this](int noteId, unsigned faceState, uint8_t direction) {
    PostQueued(this, [this, noteId, faceState, direction] {
      emit note(noteId, faceState, static_cast<quint8>(direction));
    });
  };
  auto exchange = std::make_shared<Running>(m_log, std::move(notes), std::move(done));
  const bool first = m_running.empty();
  m_running.push_back(exchange);
  if (first) {
    m_cancelling = false;
    m_clock.start();
    emit busyChanged(true);
  }
  m_workers.Start(
      [this, exchange, work = std::move(work)] {
        // Whatever happens on the worker, the dialog's thread learns that the exchange ended.
        struct Ended {
          ExchangeRunner* runner;
          std::shared_ptr<Running> exchange;
          int code = SDK_ERR_UNKNOWN;  // a work that threw
          ~Ended() {
            PostQueued(runner, [runner = runner, exchange = exchange, code = code] {
              runner->onEnded(exchange, code);
            });
          }
        } ended{this, exchange};
        const orlin::ops::Progress progress = [this](uint64_t done, uint64_t total) {
          PostQueued(this, [this, done, total] { onProgress(done, total); });
        };
        ended.code = work(exchange->sink, m_prompt, progress);
      },
      &exchange->sink);
}

void ExchangeRunner::onEnded(const std::shared_ptr<Running>& exchange, int code) {
  // Its lines first, so that they are all in the pane once the buttons come back.
  m_log.drain();
  m_running.erase(std::remove(m_running.begin(), m_running.end(), exchange), m_running.end());
  if (exchange->done) exchange->done(code, exchange->cancelled);
  emit ended(code, exchange->cancelled);
  if (!m_running.empty()) return;
  m_cancelling = false;
  emit busyChanged(false);
}

void ExchangeRunner::onProgress(quint64 done, quint64 total) {
  if (m_running.empty()) return;
  emit progress(done, total, m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0.0);
}

void ExchangeRunner::cancel() {
  if (m_running.empty() || m_cancelling) return;
  m_cancelling = true;
  // Their time-out is the cancel's doing; the cancel says so with one line of its own.
  for (const auto& exchange : m_running) {
    exchange->cancelled = true;
    exchange->sink.MarkCancelled();
  }
  emit busyChanged(true);
  start([](orlin::ops::LogSink& log, orlin::ops::Prompt&, const orlin::ops::Progress&) {
    // The reset's own line says only "OK"; a failure to reset is worth its line.
    struct Quiet : orlin::ops::LogSink {
      void Line(const std::wstring&) override {}
    } quiet;
    const orlin::ops::Outcome reset = orlin::ops::ResetAfterCancel(quiet);
    // "Cancelled." stays the last line.
    if (!reset.Ok()) log.Line(L"RESET after the cancel: " + orlin::ops::OutcomeText(reset.code));
    log.Line(L"Cancelled.");
    return reset.code;
  });
}

bool ExchangeRunner::cancelAndJoin() {
  const bool ran = m_workers.CancelAndJoin();
  // Ended, though this thread has yet to see it: nothing is left to cancel.
  if (!m_running.empty()) m_cancelling = true;
  return ran;
}

bool ExchangeRunner::stop() {
  if (m_stopped) return false;
  m_stopped = true;
  // A worker ends within about one read slice once cancelled; its last lines are still queued
  // for the pane and the log file, so they go there now.
  const bool ran = m_workers.CancelAndJoin();
  m_log.drain();
  return ran;
}

}  // namespace orlin::console
