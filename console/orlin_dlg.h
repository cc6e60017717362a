// COrlinDlg, the console's one dialog: the controls of the dialog table and the strip below the
// log pane, and the command handlers bound to control IDs by one command table. The dialog is a
// thin front: the log pane, the port lists, the link, the exchanges, the strip, the camera
// preview and the demo's simulated module are objects of their own that it owns and wires
// together by signals.
//
// Threads: the dialog lives on the GUI thread ("the dialog's thread"). AppendLog and
// PostCommand may be called from any thread; everything else only from the dialog's thread.
// The dialog's thread never waits on the module: every exchange a command starts runs on a
// worker of the exchange runner (one at a time, through the operations' link claim); the thread
// only starts it, shows its progress and appends its lines. While one runs, the buttons that
// need the link are disabled, but for those that run during an exchange (RESET, Cancel). The
// workers are stopped before the dialog goes (OnDestroy), and so is the camera preview, which
// draws into the picture control from its own streaming thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QDialog>
#include <QRect>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "log_pane.h"
#include "module_inventory.h"
#include "port_list.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSettings;
class QTabBar;

namespace DShowPreview {
class PictureView;
}
namespace orlin::console {
struct ControlSpec;
class DemoModule;
class ExchangeRunner;
class ExchangeStrip;
class GuidePresenter;
class LinkSession;
class LogFile;
class PortChooser;
class StatusBar;
class QtPrompt;
class UsersTable;
class VideoPane;
}  // namespace orlin::console
namespace orlin::ops {
class Prompt;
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
  // The named modules of the inventory, listed by name before the ports.
  std::vector<orlin::ops::InventoryModule> modules;
  // The ports are listed right after the window's first paint (or at an earlier Open), which
  // then does not wait for them, and so the demo's simulated module starts; the log file's
  // header follows the listing. The program does this; tests that construct a dialog get both
  // at once unless they ask for it.
  bool listPortsAfterFirstPaint = false;
};

class COrlinDlg : public QDialog {
  Q_OBJECT

 public:
  using Handler = void (COrlinDlg::*)();
  // One row per command: its handler, whether it needs the open link, and whether it may be
  // given while an exchange runs (the others are disabled meanwhile, and refused when sent).
  struct MessageMapEntry {
    int id;
    Handler handler;
    bool needsLink;
    bool runsDuringExchange;
  };

  explicit COrlinDlg(DialogOptions options = {}, QWidget* parent = nullptr);
  ~COrlinDlg() override;

  // Every command, in message-map order.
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
  // Enables the commands by the command table, from whether the link is open and whether an
  // exchange runs; Open only while not open, Cancel only while an exchange runs and has not been
  // cancelled yet.
  void UpdateControls();
  // The text of control id without surrounding white space; empty when there is no such
  // control. Dialog's thread only: handlers read their fields when the command is given.
  QString GetTrimmedText(int id) const;
  // 1 (checked) or 0. Dialog's thread only.
  int IsDlgButtonChecked(int id) const;
  // The control of id, or null (also for IDC_STATIC and for IDs without a control).
  QWidget* GetDlgItem(int id) const;
  void SetDlgItemText(int id, const QString& text);

  static constexpr int kLogPaneMaxLines = orlin::console::LogPane::kMaxLines;
  static constexpr const char* kLogLinesDropped = orlin::console::LogPane::kLinesDropped;

  // The log pane's text: each line followed by "\n". The pane keeps one text block per line
  // (where a Windows edit control would hold "\r\n"); a "\r\n" inside a text breaks the line.
  QString LogText() const;
  // One widget per row of the dialog table, in table order.
  const std::vector<QWidget*>& Controls() const { return m_controls.rows; }
  bool IsConnected() const;
  // Whether the camera preview runs (the video button reads "Close Video").
  bool IsVideoRunning() const;
  // Whether the console is waiting for a lost port to come back, to reopen it.
  bool IsReconnectPending() const;
  // The status bar under the controls.
  orlin::console::StatusBar* Status() const { return m_controls.status; }

  // Where the commands that ask get their answers (the duplicate-flag question, the file
  // dialogs): the dialog's message box and file dialogs, unless replaced. null restores them;
  // a replacement is not owned and must outlive its use. Dialog's thread only.
  void SetPrompt(orlin::ops::Prompt* prompt);
  // Exchange workers that have not ended yet. Dialog's thread only.
  std::size_t RunningWorkers() const;
  // The rate the demo's simulated module paces its line at: 0 unpaced, -1 without a module.
  int DemoLineRate() const;
  // Whether an exchange the dialog started has not been seen to end yet (its lines and the
  // controls' state are final once this is false). Dialog's thread only.
  bool ExchangeRunning() const;
  // The users tab beside the log, and what the picture area shows besides the camera.
  orlin::console::UsersTable* Users() const { return m_controls.users; }
  orlin::console::GuidePresenter* Guide() const { return m_guide.get(); }
  // The port and baud lists (portsChanged() tells when the ports have been listed).
  orlin::console::PortChooser* PortList() const { return m_ports.get(); }
  // Shows the log (0) or the users (1) in the log's place.
  void ShowLogTab(int tab);

 protected:
  void done(int result) override;
  // Enter presses the focused button and does nothing else; Esc does nothing.
  void keyPressEvent(QKeyEvent* event) override;
  // The close box (or Alt+F4): while an exchange runs, asks first; on Yes cancels it and closes
  // once it has ended.
  void closeEvent(QCloseEvent* event) override;
  // The first show: the window is fitted into the screen's available area.
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // The surface's resizes (OnSize): the log pane and the picture take the room added.
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Painting, also of the minimised window, and the drag icon are left to Qt and the window
  // manager.

  // Command handlers, one per row of the command table: port_handlers.cpp, admin_handlers.cpp,
  // enroll_handlers.cpp, transfer_handlers.cpp, backup_handlers.cpp and video_handler.cpp.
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
  void OnGetDupFlag();
  void OnSetDupFlag();
  // Ends the running exchange as RESET does and logs "Cancelled.".
  void OnCancel();
  // Every user into a chosen folder, and the users of such a folder into the module.
  void OnBackupAll();
  void OnRestore();
  // After an enrollment: clears the name and admin fields and puts the focus in the name.
  void OnNextPerson();

 private:
  // The controls, made once from the tables: every row's widget, by ID, and typed pointers to
  // those the dialog and its objects work with.
  struct ControlSet {
    std::vector<QWidget*> rows;  // the dialog table's, in table order
    std::map<int, QWidget*> byId;
    // Where each placed control sits in the table's layout, for the layout of a larger window.
    struct Placed {
      QWidget* widget;
      int id;
      QRect at;
    };
    std::vector<Placed> placed;
    // The controls' surface, scrolled where the screen is smaller than the table.
    QScrollArea* scroll = nullptr;
    QWidget* surface = nullptr;
    QComboBox* port = nullptr;
    QComboBox* baud = nullptr;
    QCheckBox* reconnect = nullptr;
    QCheckBox* timestamps = nullptr;
    QPlainTextEdit* log = nullptr;
    DShowPreview::PictureView* picture = nullptr;
    QPushButton* video = nullptr;
    QPushButton* backupMenu = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* timeLeft = nullptr;
    orlin::console::UsersTable* users = nullptr;  // owned by the dialog as its child
    QTabBar* logTabs = nullptr;
    QPushButton* nextPerson = nullptr;
    QCheckBox* checkWithVerify = nullptr;
    orlin::console::StatusBar* status = nullptr;
  };

  void CreateControls();
  // The menu of the strip's backup button: its entries give the two commands.
  void CreateBackupMenu();
  QWidget* PlaceControl(const orlin::console::ControlSpec& row, QWidget*& previousStop);
  // The check boxes beside the table's controls.
  void CreateReconnectBox();
  QCheckBox* AddCheckBox(int id, const QString& text, const QString& tip, const QRect& dlu);
  // The controls at the surface's size: the table's places, the log pane and the picture grown
  // by what the surface has beyond the table, the strip moved down with them.
  void LayOutControls();
  // The window's default size: the table, the strip and the status bar.
  QSize DefaultSize() const;
  // Within the available area of the window's screen, scrolling what does not fit.
  void FitIntoScreen();
  void DoDataExchange();
  void OnInitDialog();
  // The objects the dialog owns, and the signals between them.
  void CreateObjects();
  // Column by column, after the objects have added their controls.
  void ApplyTabOrder();
  void ApplySettings();
  void StartDemo();
  // What the program leaves until after the first paint: the simulated module of the demo
  // mode, then the port listing. Once; also when Open comes first.
  void FinishStartUp();
  orlin::ops::Prompt& CurrentPrompt();
  // Enrollment: the fields are read here, on the dialog's thread, when the command is given.
  void StartEnrollment(bool fiveDirections);
  // Asks question with Yes and No; on No logs that nothing was sent. Dialog's thread only.
  bool ConfirmDeletion(const QString& caption, const QString& question);
  // Writes the echo line of command id from its fields as they are now (command_echo.cpp), or
  // holds it until the file or folder it asks for is chosen; nothing for a command without one.
  void EchoCommand(int id);
  // The user ID in an ID field; nothing, and "Invalid ID." in the log, when it is refused.
  std::optional<uint16_t> UserIdOf(int fieldId);
  // The dialog's end: stops what still runs on the dialog's behalf. Runs once.
  void OnDestroy();
  // The users tab and the picture area's guide (users_handlers.cpp).
  void CreateUsersTab();
  void CreateGuide();
  // Reads the users into the table; not logged: only a failure is.
  void RefreshUsers(bool logged = true);
  void DeleteUsers(const std::vector<uint16_t>& userIds);
  void ExportUsers();
  void ShowGuideButtons();

  DialogOptions m_options;
  QIcon m_hIcon;
  ControlSet m_controls;
  std::unique_ptr<orlin::console::LogPane> m_log;
  std::unique_ptr<orlin::console::PortChooser> m_ports;
  std::unique_ptr<orlin::console::LinkSession> m_link;
  std::unique_ptr<orlin::console::ExchangeStrip> m_strip;
  // Draws into the picture control; as a member it goes before the controls, which the QWidget
  // base deletes last.
  std::unique_ptr<orlin::console::VideoPane> m_video;
  std::unique_ptr<orlin::console::DemoModule> m_demo;
  std::unique_ptr<orlin::console::QtPrompt> m_qtPrompt;
  std::unique_ptr<orlin::console::GuidePresenter> m_guide;
  orlin::ops::Prompt* m_prompt = nullptr;  // a replacement of m_qtPrompt, when set
  struct Life {
    bool shown = false;          // the window has been shown (and fitted into its screen)
    bool painted = false;        // the window has been painted once
    bool demoPending = false;    // the demo's simulated module starts after the first paint
    bool closeWhenIdle = false;  // the operator chose to close; done once nothing runs
    bool destroyed = false;
    // What had the focus when the running exchange began: it gets it back at the end (the
    // pressed button is disabled meanwhile, and the focus moves on).
    QPointer<QWidget> focusBefore;
    QPointer<QWidget> focusMovedTo;  // where it went; moved on by the operator, it stays
  } m_state;
  // Declared last, so that it goes first: its workers log through the log pane.
  std::unique_ptr<orlin::console::ExchangeRunner> m_runner;
};

// The one main dialog, for the note hook, which has no context argument; null before the
// dialog is set up and after it is gone.
extern std::atomic<COrlinDlg*> g_pDlg;

// The console's note hook: one log line per module note. Installed as NoteHook by Open.
void LogNote(int noteId, const uint8_t* data, uint8_t direction);
