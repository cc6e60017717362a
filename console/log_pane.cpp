#include "log_pane.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "log_file.h"
#include "log_queue.h"
#include "palette_colours.h"

namespace orlin::console {

LogPane::LogPane(QPlainTextEdit* pane, LogFile* file, QObject* parent)
    : QObject(parent),
      m_pane(pane),
      m_file(file),
      m_queue(
          new LogQueue([this](const std::vector<LogLine>& lines) { writeLines(lines); }, this)) {
  if (!m_pane) return;
  // The pane drops its oldest lines itself as it appends, as cheaply as a plain pane with a cap.
  m_pane->setMaximumBlockCount(kMaxLines);
  // The note is put first when the top comes into view (see trim).
  connect(m_pane->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (value == 0) putNoteFirst();
  });
}

LogPane::~LogPane() = default;

void LogPane::append(const QString& text, bool failure) {
  m_queue->Append(text, failure ? LineKind::kFailure : LineKind::kPlain);
}

void LogPane::echo(const QString& text) { m_queue->Append(text, LineKind::kEcho); }
void LogPane::holdEcho(const QString& text) { m_queue->HoldEcho(text); }
void LogPane::releaseEcho(const QString& more) { m_queue->ReleaseEcho(more); }

void LogPane::drain() { m_queue->Drain(); }

QString LogPane::text() const {
  if (!m_pane || m_pane->document()->isEmpty()) return QString();
  putNoteFirst();
  return m_pane->toPlainText() + u'\n';
}

void LogPane::writeHeader(const QString& version, const QString& port, const QString& baud) {
  if (!m_file) return;
  const QString notice = m_file->WriteHeader(version, port, baud);
  if (!notice.isEmpty()) writePaneLine(LogLine{notice, QDateTime::currentDateTime()});
}

void LogPane::addTools(std::function<std::optional<QString>()> askFind,
                       std::function<std::optional<QString>()> askSavePath) {
  if (!m_pane) return;
  const auto add = [this](const QString& text, const QKeySequence& keys, auto then) {
    auto* action = new QAction(text, m_pane);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, then);
    m_pane->addAction(action);
  };
  add(QStringLiteral("&Find\u2026"), QKeySequence::Find, [this, askFind] {
    if (const std::optional<QString> text = askFind(); text && !text->isEmpty()) {
      m_found = *text;
      find(m_found);
    }
  });
  add(QStringLiteral("Find &next"), QKeySequence::FindNext, [this] {
    if (!m_found.isEmpty()) find(m_found);
  });
  add(QStringLiteral("Find &previous"), QKeySequence::FindPrevious, [this] {
    if (!m_found.isEmpty()) find(m_found, true);
  });
  add(QStringLiteral("&Copy"), QKeySequence(), [this] { copy(); });
  add(QStringLiteral("C&lear"), QKeySequence(), [this] { clear(); });
  add(QStringLiteral("&Save as\u2026"), QKeySequence(), [this, askSavePath] {
    const std::optional<QString> path = askSavePath();
    if (!path) return;
    QString error;
    if (!saveAs(*path, &error)) append(QStringLiteral("Log not saved: %1").arg(error), true);
  });
  // The pane's own menu would offer only Copy and Select All.
  m_pane->setContextMenuPolicy(Qt::ActionsContextMenu);
}

bool LogPane::find(const QString& text, bool backward) {
  if (!m_pane || text.isEmpty()) return false;
  const QTextDocument::FindFlags flags =
      backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  if (m_pane->find(text, flags)) return true;
  // Round again from the other end.
  QTextCursor from(m_pane->document());
  from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
  m_pane->setTextCursor(from);
  return m_pane->find(text, flags);
}

void LogPane::copy() {
  if (!m_pane) return;
  const QString selected = m_pane->textCursor().selectedText();
  // A selection holds U+2029 where its lines break.
  QGuiApplication::clipboard()->setText(
      selected.isEmpty() ? text() : QString(selected).replace(u'\u2029', u'\n'));
}

void LogPane::clear() {
  if (!m_pane) return;
  m_pane->clear();
  m_lastColoured = false;
  m_notePending = false;
}

bool LogPane::saveAs(const QString& path, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text().toUtf8()) < 0 || !file.commit()) {
    *error = file.errorString();
    return false;
  }
  return true;
}

void LogPane::writeLines(const std::vector<LogLine>& lines) {
  // Of a batch longer than the pane holds, the older lines go to the log file only.
  const size_t skip = lines.size() > static_cast<size_t>(kMaxLines) ? lines.size() - kMaxLines : 0;
  for (size_t i = 0; i < skip; ++i)
    if (m_file) m_file->WriteLine(lines[i].text, lines[i].time);
  if (skip != 0 && m_pane) {
    m_pane->setPlainText(QString::fromLatin1(kLinesDropped));
  }
  for (size_t i = skip; i < lines.size(); ++i) writeLine(lines[i]);
  trim();
}

void LogPane::trim() {
  if (!m_pane || !m_dropped) return;
  // The pane dropped its oldest lines, the note among them. The first line left makes way for
  // the note, but only once the top is in view (or the text is read): an edit at the top
  // repaints the whole pane, which an append at the end with the top out of view does not.
  m_notePending = true;
  m_dropped = false;
  if (m_pane->verticalScrollBar()->value() == 0) putNoteFirst();
}

void LogPane::putNoteFirst() const {
  if (!m_notePending || !m_pane) return;
  m_notePending = false;
  QTextCursor first(m_pane->document()->firstBlock());
  if (first.block().text() == QLatin1String(kLinesDropped)) return;
  first.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  first.insertText(QString::fromLatin1(kLinesDropped));
}

void LogPane::writeLine(const LogLine& line) {
  writePaneLine(line);
  if (!m_file) return;
  // A log file that stops or resumes taking lines says so in the pane, not in itself.
  const QString notice = m_file->WriteLine(line.text, line.time);
  if (!notice.isEmpty()) writePaneLine(LogLine{notice, QDateTime::currentDateTime()});
}

void LogPane::writePaneLine(const LogLine& line) {
  if (!m_pane) return;
  QString paneText = line.text;
  paneText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  if (m_timestamps) paneText.prepend(line.time.toString(QStringLiteral("HH:mm:ss.zzz ")));
  QTextDocument* doc = m_pane->document();
  const int blocks = doc->isEmpty() ? 0 : doc->blockCount();
  // Always at the end, whatever the operator has placed the caret on or selected; the pane's
  // own append drops its oldest line past the cap as cheaply as a plain pane does.
  const bool coloured = line.kind != LineKind::kPlain;
  if (coloured || m_lastColoured) {
    // A block appended takes the format of the text before it: a coloured line, and the line
    // after one, set theirs themselves.
    QTextCharFormat format;
    if (line.kind == LineKind::kFailure) format.setForeground(ErrorColour(m_pane->palette()));
    if (line.kind == LineKind::kEcho) format.setForeground(DimColour(m_pane->palette()));
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    if (!doc->isEmpty()) end.insertBlock(QTextBlockFormat(), format);
    end.insertText(paneText, format);
    m_lastColoured = coloured;
  } else {
    m_pane->appendPlainText(paneText);
  }
  if (doc->blockCount() < blocks + 1 + static_cast<int>(paneText.count(u'\n'))) m_dropped = true;
  // The caret and the view go to the end, wherever the operator had them; they are there
  // already as a rule, and then nothing more is done.
  QTextCursor caret = m_pane->textCursor();
  if (caret.hasSelection() || !caret.atEnd()) {
    caret.movePosition(QTextCursor::End);
    m_pane->setTextCursor(caret);
  }
  QScrollBar* bar = m_pane->verticalScrollBar();
  if (bar->value() != bar->maximum()) bar->setValue(bar->maximum());
}

}  // namespace orlin::console
