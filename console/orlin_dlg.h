// COrlinDlg, the console's one dialog: the controls of the dialog table, the port and baud
// lists, the log pane, the strip below it (progress, Cancel, time stamps), and the command
// handlers bound to control IDs by one message map.
//
// Threads: the dialog lives on the GUI thread ("the dialog's thread"). AppendLog and
// PostCommand may be called from any thread; everything else only from the dialog's thread.
// The dialog's thread never waits on the module: every exchange a command starts runs on a
// worker that the dialog owns (one at a time, through the operations' link claim); the thread
// only starts it, shows its progress and appends its lines. While one runs, the buttons that
// need the link are disabled, RESET and Cancel excepted. The workers are stopped before the
// dialog goes (OnDestroy). The camera preview draws into the picture control from its own
// streaming thread while it runs; the dialog stops it before it goes, too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "dialog_log_sink.h"
#include "line_watch.h"
#include "log_queue.h"
#include "relayed_prompt.h"
#include "transfers.h"
#include "worker_set.h"
#include "port_list.h"
#include "preview.h"

class QCloseEvent;
class QFileSystemWatcher;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QTimer;

namespace DShowPreview {
class PictureView;
}
namespace orlin::console {
struct ControlSpec;
class LogFile;
class QtPrompt;
}  // namespace orlin::console
namespace orlin::ops {
class Prompt;
}
namespace orlin::sim {
class PtySimulator;
}

// What the command line gives the dialog.
struct DialogOptions {
  QString port;           // added to the port list if missing, and selected
  QString baud;           // added to the baud list if missing, and selected
  bool demo = false;      // run the simulated module and select its pseudo-terminal
  bool demoFast = false;  // the simulated module unpaced, not at the selected baud rate
  // Every log line is copied here, with its time; the dialog starts it with a header line.
  // Not owned.
  orlin::console::LogFile* logFile = nullptr;
  orlin::console::PortSource ports;  // empty: the system's serial ports
  // Folders whose changes refresh the port list (hot-plug); empty: /dev and /dev/serial/by-id.
  QStringList portFolders;
  // The last port, baud rate, reconnect choice and window position are read from and kept
  // here; nothing is remembered when null. Not owned. port and baud above win over it.
  QSettings* settings = nullptr;
};

class COrlinDlg : public QDialog {
  Q_OBJECT

 public:
  using Handler = void (COrlinDlg::*)();
  struct MessageMapEntry {
    int id;
    Handler handler;
  };

  explicit COrlinDlg(DialogOptions options = {}, QWidget* parent = nullptr);
  ~COrlinDlg() override;

  // Every command ID and its handler, in message-map order.
  static std::span<const MessageMapEntry> MessageMap();
  // Runs the handler of command id at once, as a click or a command from outside would;
  // false when no handler has that ID. Dialog's thread only.
  Q_INVOKABLE bool SendCommand(int id);
  // Queues command id to the dialog's thread. Any thread.
  void PostCommand(int id);

  // Appends text as one line at the end of the log pane, whatever the caret or selection,
  // and to the log file when there is one. Any thread: on the dialog's thread the line is
  // appended at once; from another thread it is queued and the caller never waits for the
  // dialog's thread. Lines keep the order of the calls. The pane shows the time in front of
  // each line while "Time stamps" is checked; the log file always has it.
  void AppendLog(const QString& text);
  void AppendLog(const std::wstring& text);
  // Enables the command controls while connected and no exchange runs (RESET and the video
  // button also while one runs), Open only while not connected, Cancel only while an exchange
  // runs and has not been cancelled yet.
  void UpdateControls();
  // The text of control id without surrounding white space; empty when there is no such
  // control. Dialog's thread only: handlers read their fields when the command is given.
  QString GetTrimmedText(int id) const;
  // 1 (checked) or 0. Dialog's thread only.
  int IsDlgButtonChecked(int id) const;
  // The control of id, or null (also for IDC_STATIC and for IDs without a control).
  QWidget* GetDlgItem(int id) const;
  void SetDlgItemText(int id, const QString& text);

  // The pane keeps at most this many lines: the oldest go, and its first line then says so
  // (kLogLinesDropped). The log file keeps every line.
  static constexpr int kLogPaneMaxLines = 10000;
  static constexpr const char* kLogLinesDropped = "(oldest lines dropped)";

  // The log pane's text: each line followed by "\n". The pane keeps one text block per line
  // (where a Windows edit control would hold "\r\n"); a "\r\n" inside a text breaks the line.
  QString LogText() const;
  // One widget per row of the dialog table, in table order.
  const std::vector<QWidget*>& Controls() const { return m_controls; }
  bool IsConnected() const { return m_bConnected != 0; }
  // Whether the camera preview runs (the video button reads "Close Video").
  bool IsVideoRunning() const { return m_bVideoRunning != 0; }
  // Whether the console is waiting for a lost port to come back, to reopen it.
  bool IsReconnectPending() const { return m_reconnectPending; }

  // Where the commands that ask get their answers (the duplicate-flag question, the file
  // dialogs): the dialog's message box and file dialogs, unless replaced. null restores them;
  // a replacement is not owned and must outlive its use. Dialog's thread only.
  void SetPrompt(orlin::ops::Prompt* prompt);
  // Exchange workers that have not ended yet. Dialog's thread only.
  std::size_t RunningWorkers() const { return m_workers.Running(); }
  // The rate the demo's simulated module paces its line at: 0 unpaced, -1 without a module.
  int DemoLineRate() const;
  // Whether an exchange the dialog started has not been seen to end yet (its lines and the
  // controls' state are final once this is false). Dialog's thread only.
  bool ExchangeRunning() const { return !m_running.empty(); }

 protected:
  void done(int result) override;
  // Enter presses the focused button and does nothing else; Esc does nothing.
  void keyPressEvent(QKeyEvent* event) override;
  // The close box (or Alt+F4): while an exchange runs, asks first; on Yes cancels it and closes
  // once it has ended.
  void closeEvent(QCloseEvent* event) override;

  // Painting, also of the minimised window, and the drag icon are left to Qt and the window
  // manager; the window has a fixed size, so there is no size handler either.

  // Command handlers, one per message-map row. OnOpenPort and OnClosePort are in
  // port_handlers.cpp (with the port lists, the line watch and the reconnect); the others in
  // admin_handlers.cpp, enroll_handlers.cpp, transfer_handlers.cpp, backup_handlers.cpp and
  // video_handler.cpp.
  void OnOpenPort();
  void OnClosePort();
  void OnGetStatus();
  void OnEnroll5();
  void OnEnroll1();
  void OnVerify();
  void OnReset();
  void OnDelId();
  void OnDelAll();
  void OnListAll();
  void OnSnapUpload();
  void OnTemplateUpload();
  void OnTemplateDownload();
  void OnGetInfo();
  void OnOpenVideo();
  // The running preview failed on its own (queued from the preview's thread).
  void OnVideoStopped(int session, const QString& reason);
  void OnGetDupFlag();
  void OnSetDupFlag();
  // Ends the running exchange as RESET does and logs "Cancelled.".
  void OnCancel();
  // Every user into a chosen folder, and the users of such a folder into the module
  // (backup_handlers.cpp).
  void OnBackupAll();
  void OnRestore();

 private:
  // What runs on the worker: the exchange's log, the prompt that relays to this thread, and
  // the progress of a transfer.
  using Exchange = std::function<void(orlin::ops::LogSink& log, orlin::ops::Prompt& prompt,
                                      const orlin::ops::Progress& progress)>;
  void StartExchange(Exchange work);
  void OnExchangeEnded(const std::shared_ptr<orlin::console::DialogLogSink>& log);
  void ShowProgress(uint64_t done, uint64_t total);
  void ClearProgress();
  void CreateControls();
  // The menu of the strip's backup button: its entries give the two commands.
  void CreateBackupMenu();
  QWidget* PlaceControl(const orlin::console::ControlSpec& row, QWidget*& previousStop);
  void DoDataExchange();
  void OnInitDialog();
  void FillPortList();
  void FillBaudList();
  void CreateReconnectBox();
  // Lists the ports anew, keeping the selection (a selected port that has gone stays, marked
  // as missing).
  void RefreshPortList();
  void WatchPortFolders();
  void SelectPort(const QString& name, bool markMissing);
  void ApplySettings();
  void SaveChoice(const QString& key, const QVariant& value);
  // The link's start and end around the port's open and close: hooks, flags, the line watch.
  bool StartLink(const QString& port, int baud);
  void EndLink();
  void LogOpenFailure(const QString& baudText);
  // Runs while open: a line that has gone closes the port (and, with Reconnect on, waits for
  // the device to come back).
  void WatchLine();
  void TryReconnect();
  void StartDemo();
  void WriteLogHeader();
  // A batch from the log queue: into the pane, kept within kLogPaneMaxLines, and the log file.
  void WriteLogLines(const std::vector<orlin::console::LogLine>& lines);
  void WriteLogLine(const orlin::console::LogLine& line);
  // Drops the oldest lines beyond kLogPaneMaxLines.
  void TrimLogPane();
  void WritePaneLine(const orlin::console::LogLine& line);
  orlin::ops::Prompt& CurrentPrompt();
  // Enrollment: the fields are read here, on the dialog's thread, when the command is given.
  void StartEnrollment(bool fiveDirections);
  // The user ID in an ID field; nothing, and "Invalid ID." in the log, when it is refused.
  std::optional<uint16_t> UserIdOf(int fieldId);
  // The dialog's end: stops what still runs on the dialog's behalf. Runs once.
  void OnDestroy();

  DialogOptions m_options;
  QIcon m_hIcon;
  QPlainTextEdit* m_log = nullptr;
  // Draws into m_picture; as a member it goes before the controls, which the QWidget base
  // deletes last.
  DShowPreview::Preview m_preview;
  int m_bVideoRunning = 0;
  int m_videoSession = 0;  // counts starts, so that a late report of an earlier preview is ignored
  int m_bComInit = 0;      // 1: the media framework is set up for the preview and owed a release
  int m_bConnected = 0;
  DShowPreview::PictureView* m_picture = nullptr;
  QPushButton* m_btnVideo = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_timeLeft = nullptr;
  bool m_timestamps = false;

  // Tells the dialog when the open port's line goes, without polling.
  orlin::serial::LineWatch m_lineWatch;
  QTimer* m_reconnectTimer = nullptr;
  QTimer* m_portRefresh = nullptr;
  QFileSystemWatcher* m_portWatcher = nullptr;
  QString m_linkPort;  // the port and rate of the open (or lost) link
  int m_linkBaud = 0;
  bool m_reconnectPending = false;
  std::vector<orlin::console::PortEntry> m_listedPorts;
  QStringList m_extraPorts;  // given by --port or demo mode: kept through refreshes

  std::vector<QWidget*> m_controls;
  std::map<int, QWidget*> m_controlsById;
  std::unique_ptr<orlin::sim::PtySimulator> m_simulator;
  bool m_destroyed = false;

  // Lines from workers on their way to the pane; a child, so it goes with the dialog.
  orlin::console::LogQueue* m_logQueue = nullptr;
  bool m_logTrimmed = false;  // the pane's first line is kLogLinesDropped

  std::unique_ptr<orlin::console::QtPrompt> m_qtPrompt;
  orlin::ops::Prompt* m_prompt = nullptr;  // a replacement of m_qtPrompt, when set
  // What the workers ask through: CurrentPrompt(), on this thread.
  orlin::console::RelayedPrompt m_relayedPrompt;

  // The exchanges started and not yet seen to end, each with its own log.
  std::vector<std::shared_ptr<orlin::console::DialogLogSink>> m_running;
  bool m_cancelling = false;      // Cancel pressed for the exchanges running now
  bool m_closeWhenIdle = false;   // the operator chose to close; done once nothing runs
  QElapsedTimer m_transferClock;  // since the transfer's bytes began to move
  // Declared last, so that it goes first: workers log through the dialog.
  orlin::ops::WorkerSet m_workers;
};

// The one main dialog, for the note hook, which has no context argument; null before the
// dialog is set up and after it is gone.
extern std::atomic<COrlinDlg*> g_pDlg;

// The console's note hook: one log line per module note. Installed as NoteHook by Open.
void LogNote(int noteId, const uint8_t* data, uint8_t direction);
