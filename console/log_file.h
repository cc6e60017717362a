// The operator's record of the log (--log-file): every log line, as written and with the time
// it was logged, appended to a file in UTF-8 and written through line by line, so a crash or
// power cut loses at most the last line. Each run starts with a header line that names the
// program's version, the port and the baud rate.
//
// A write that fails (a full disk) does not stop the console, and is not silent either: the
// first failed line gives a notice, and so does the first line that is written again after
// failures; the lines in between are missing from the file, which says so when it resumes.
//
// Threads: one thread at a time (the dialog's thread writes it).
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

namespace orlin::console {

class LogFile {
 public:
  // Opens path for appending, creating it if needed; false and a reason otherwise.
  bool Open(const QString& path, QString* error);
  bool IsOpen() const { return m_file.isOpen(); }
  // "<time> === orlin <version>, port <port>, <baud> baud ===".
  // Returns a notice as WriteLine does.
  QString WriteHeader(const QString& version, const QString& port, const QString& baud,
                      const QDateTime& time = QDateTime::currentDateTime());
  // "<time> <line>" and a line feed; the time as "yyyy-MM-dd HH:mm:ss.zzz". Returns a notice for
  // the operator when writing has just failed or works again (also printed on standard error),
  // otherwise an empty text.
  QString WriteLine(const QString& line, const QDateTime& time = QDateTime::currentDateTime());

 private:
  bool WriteBytes(const QByteArray& bytes);

  QFile m_file;
  bool m_failing = false;
  bool m_cutLine = false;  // a failed write left part of a line without its line feed
  qint64 m_missing = 0;    // lines lost since writing failed
};

}  // namespace orlin::console
