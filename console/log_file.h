// The operator's record of the log (--log-file): every log line, as written and with the time
// it was logged, appended to a file in UTF-8 and flushed line by line, so a crash or power cut
// loses at most the last line. Each run starts with a header line that names the program's
// version, the port and the baud rate.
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
  void WriteHeader(const QString& version, const QString& port, const QString& baud,
                   const QDateTime& time = QDateTime::currentDateTime());
  // "<time> <line>" and a line feed, then flushes; the time as "yyyy-MM-dd HH:mm:ss.zzz". A
  // failing disk does not stop the console.
  void WriteLine(const QString& line, const QDateTime& time = QDateTime::currentDateTime());

 private:
  QFile m_file;
};

}  // namespace orlin::console
