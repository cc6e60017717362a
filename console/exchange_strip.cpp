// Exchanges on the dialog's workers, one at a time, and the strip under the log that shows them:
// the progress bar, the time left and Cancel.
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

#include "commands.h"
#include "dialog_log_sink.h"
#include "orlin_dlg.h"
#include "queued_call.h"

using namespace orlin::console;

namespace {

// "about 3 s left", "about 2 min 5 s left".
QString TimeLeftText(double seconds) {
  const long long whole = std::llround(std::ceil(seconds));
  if (whole < 60) return QStringLiteral("about %1 s left").arg(whole);
  return QStringLiteral("about %1 min %2 s left").arg(whole / 60).arg(whole % 60);
}

}  // namespace

void COrlinDlg::StartExchange(Exchange work) {
  // Once the dialog has begun to go, nothing new may run on its behalf.
  if (m_destroyed) return;
  auto log = std::make_shared<DialogLogSink>(*this);
  const bool first = m_running.empty();
  m_running.push_back(log);
  if (first) {
    m_cancelling = false;
    ClearProgress();
    m_transferClock.start();
  }
  UpdateControls();
  m_workers.Start(
      [this, log, work = std::move(work)] {
        // Whatever happens on the worker, the dialog's thread learns that the exchange ended.
        struct Ended {
          COrlinDlg* dialog;
          std::shared_ptr<DialogLogSink> log;
          ~Ended() {
            PostQueued(dialog, [dialog = dialog, log = log] { dialog->OnExchangeEnded(log); });
          }
        } ended{this, log};
        const orlin::ops::Progress progress = [this](uint64_t done, uint64_t total) {
          PostQueued(this, [this, done, total] { ShowProgress(done, total); });
        };
        work(*log, m_relayedPrompt, progress);
      },
      log.get());
}

void COrlinDlg::OnExchangeEnded(const std::shared_ptr<DialogLogSink>& log) {
  // Its lines first, so that they are all in the pane once the buttons come back.
  m_logQueue->Drain();
  m_running.erase(std::remove(m_running.begin(), m_running.end(), log), m_running.end());
  // An exchange that failed on the line (I/O failed) need not have hung it up.
  WatchLine();
  if (!m_running.empty()) return;
  m_cancelling = false;
  ClearProgress();
  UpdateControls();
  if (m_closeWhenIdle && !m_destroyed) reject();
}

void COrlinDlg::ShowProgress(uint64_t done, uint64_t total) {
  if (!m_progress || total == 0 || m_running.empty()) return;
  constexpr int kSteps = 1000;
  m_progress->setRange(0, kSteps);
  m_progress->setValue(static_cast<int>(std::min<uint64_t>(done, total) * kSteps / total));
  m_progress->setFormat(QStringLiteral("%1 of %2 bytes").arg(done).arg(total));
  if (!m_timeLeft) return;
  const double seconds = m_transferClock.isValid() ? m_transferClock.elapsed() / 1000.0 : 0.0;
  if (done >= total || done == 0 || seconds <= 0) {
    m_timeLeft->clear();
    return;
  }
  m_timeLeft->setText(
      TimeLeftText(seconds * static_cast<double>(total - done) / static_cast<double>(done)));
}

void COrlinDlg::ClearProgress() {
  if (m_progress) {
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setFormat(QString());
  }
  if (m_timeLeft) m_timeLeft->clear();
}

void COrlinDlg::OnCancel() {
  if (m_running.empty() || m_cancelling) return;
  m_cancelling = true;
  // Their time-out is the cancel's doing; the cancel says so with one line of its own.
  for (const auto& log : m_running) log->MarkCancelled();
  UpdateControls();
  StartExchange([](orlin::ops::LogSink& log, orlin::ops::Prompt&, const orlin::ops::Progress&) {
    // The reset's own line says only "OK"; a failure to reset is worth its line.
    struct Quiet : orlin::ops::LogSink {
      void Line(const std::wstring&) override {}
    } quiet;
    const orlin::ops::Outcome reset = orlin::ops::Reset(quiet);
    // "Cancelled." stays the last line.
    if (!reset.Ok()) log.Line(L"RESET after the cancel: " + orlin::ops::OutcomeText(reset.code));
    log.Line(L"Cancelled.");
  });
}
