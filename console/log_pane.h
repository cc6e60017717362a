// The log pane: the pane widget's lines, the queue that brings them from any thread, the cap on
// the lines it keeps, the time stamps in front of them, and the log file that gets every line.
//
// Threads: append() from any thread (from another thread the line is queued and the caller
// never waits); everything else on the thread that made the pane (the dialog's thread).
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPlainTextEdit;

namespace orlin::console {

class LogFile;
class LogQueue;
struct LogLine;

class LogPane : public QObject {
  Q_OBJECT

 public:
  // The pane keeps at most this many lines: the oldest go, and its first line then says so
  // (kLinesDropped). The log file keeps every line.
  static constexpr int kMaxLines = 10000;
  static constexpr const char* kLinesDropped = "(oldest lines dropped)";

  // pane: the widget the lines go into (may be null: the lines go to the file only). file: not
  // owned, may be null.
  LogPane(QPlainTextEdit* pane, LogFile* file, QObject* parent = nullptr);
  ~LogPane() override;

  // One line at the end of the pane, whatever the caret or selection, and into the log file.
  // Lines keep the order of the calls. failure: the line reports a failure and is shown in the
  // palette's error colour (the log file has the text alone).
  void append(const QString& text, bool failure = false);
  // The echo line of a command the operator gave ("> Del ID 13"), before the command's lines:
  // dimmed in the pane, the text alone in the log file. Any thread.
  void echo(const QString& text);
  // An echo line whose command asks for a file or folder first: held back until releaseEcho
  // appends what was chosen, or until any other line comes, which it then precedes. Any thread.
  void holdEcho(const QString& text);
  void releaseEcho(const QString& more = QString());
  // Writes the lines queued from other threads now.
  void drain();
  // Each line followed by "\n" (a "\r\n" inside a text broke its line).
  QString text() const;
  // The pane shows the time in front of each line from now on; the log file always has it.
  void setTimestamps(bool on) { m_timestamps = on; }
  bool timestamps() const { return m_timestamps; }
  // The log file's first line of this run: the version, port and baud rate.
  void writeHeader(const QString& version, const QString& port, const QString& baud);

  // The operator's tools on the pane, in its context menu and on keys: Find (Ctrl+F, then F3
  // and Shift+F3 for the next and previous), Copy (the selection, else every line), Clear,
  // Save as. askFind and askSavePath ask the operator (nothing: given up).
  void addTools(std::function<std::optional<QString>()> askFind,
                std::function<std::optional<QString>()> askSavePath);
  // Selects the next (or previous) occurrence of text after (before) the caret, from the other
  // end when none is left; false when the pane has none.
  bool find(const QString& text, bool backward = false);
  // The selection, else the whole text, to the clipboard.
  void copy();
  // Empties the pane; the log file keeps its lines.
  void clear();
  // The pane's text into path, whole or not at all; false and why otherwise.
  bool saveAs(const QString& path, QString* error);

 private:
  void writeLines(const std::vector<LogLine>& lines);
  void writeLine(const LogLine& line);
  void writePaneLine(const LogLine& line);
  void trim();
  void putNoteFirst() const;

  QPlainTextEdit* m_pane;
  LogFile* m_file;
  LogQueue* m_queue;  // a child
  bool m_timestamps = false;
  bool m_dropped = false;              // the pane dropped lines in the last batch
  mutable bool m_notePending = false;  // the note is still to be put first
  QString m_found;                     // what Find looked for last
  bool m_lastColoured = false;         // the last line has a colour the next must not take
};

}  // namespace orlin::console
