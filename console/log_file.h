// The operator's record of the log (--log-file): every log line, as written, appended to a
// file in UTF-8 and flushed line by line, so a crash or power cut loses at most the last line.
//
// Threads: one thread at a time (the dialog's thread writes it).
#pragma once

#include <QFile>
#include <QString>

namespace orlin::console {

class LogFile {
 public:
  // Opens path for appending, creating it if needed; false and a reason otherwise.
  bool Open(const QString& path, QString* error);
  bool IsOpen() const { return m_file.isOpen(); }
  // Writes the line and a line feed, then flushes. A failing disk does not stop the console.
  void WriteLine(const QString& line);

 private:
  QFile m_file;
};

}  // namespace orlin::console
