// The exchanges the dialog starts: each on a worker of its own, one at a time on the link (the
// operations' link claim), with a log of its own, the prompt relayed to the dialog's thread, and
// the transfer's progress; Cancel, which breaks the running ones off as RESET does and says so.
//
// Threads: the dialog's thread, but for the exchanges themselves, which run on the workers.
// The workers are stopped and joined before the runner goes.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "relayed_prompt.h"
#include "transfers.h"
#include "worker_set.h"

namespace orlin::console {

class DialogLogSink;
class LogPane;

class ExchangeRunner : public QObject {
  Q_OBJECT

 public:
  // What runs on the worker: the exchange's log, the prompt that relays to the dialog's thread,
  // and the progress of a transfer. Returns the outcome's code.
  using Exchange = std::function<int(orlin::ops::LogSink& log, orlin::ops::Prompt& prompt,
                                     const orlin::ops::Progress& progress)>;

  // prompt: where the questions are answered on this thread (null: No, cancelled).
  ExchangeRunner(LogPane& log, std::function<orlin::ops::Prompt*()> prompt,
                 QObject* parent = nullptr);
  ~ExchangeRunner() override;

  // What the dialog's thread does once the exchange has ended (its lines are in the pane then):
  // with its code, and whether the operator's Cancel broke it off.
  using Done = std::function<void(int code, bool cancelled)>;

  // Starts work on a worker; nothing once stopped.
  void start(Exchange work, Done done = {});
  // Ends the running exchanges as RESET does; the log then says "Cancelled." and nothing of
  // the time-outs that the cancel made.
  void cancel();
  // Whether an exchange has been started and not yet seen to end (its lines and the controls'
  // state are final once this is false).
  bool busy() const { return !m_running.empty(); }
  // Cancel has been pressed for the exchanges running now.
  bool cancelling() const { return m_cancelling; }
  // Workers that have not ended yet.
  std::size_t runningWorkers() const { return m_workers.Running(); }
  // Breaks off and joins every worker now; true when one ran. Their ends still reach the dialog
  // (signal ended) from the event loop.
  bool cancelAndJoin();
  // The end: nothing new starts; the workers are cancelled and joined, their lines written.
  // True when one ran. Runs once.
  bool stop();

 signals:
  void busyChanged(bool busy);
  // Bytes moved of a transfer's total, and the seconds since its bytes began to move.
  void progress(quint64 done, quint64 total, double seconds);
  // An exchange ended with code, cancelled when the operator's Cancel broke it off.
  void ended(int code, bool cancelled);
  // A note of the module during an exchange (its face state for note 1), with its pass
  // direction; queued from the worker.
  void note(int noteId, unsigned faceState, quint8 direction);

 private:
  struct Running;
  void onEnded(const std::shared_ptr<Running>& exchange, int code);
  void onProgress(quint64 done, quint64 total);

  LogPane& m_log;
  // What the workers ask through, on this thread.
  RelayedPrompt m_prompt;
  std::vector<std::shared_ptr<Running>> m_running;
  bool m_cancelling = false;
  bool m_stopped = false;
  QElapsedTimer m_clock;  // since the transfer's bytes began to move
  // Declared last, so that it goes first: workers log through the runner's sinks.
  orlin::ops::WorkerSet m_workers;
};

}  // namespace orlin::console
