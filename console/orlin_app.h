// COrlinApp, the application: reads the command line, owns the Qt application object and runs
// the one dialog modally.
//
// Threads: the main thread, which becomes the dialog's thread.
#pragma once

#include <memory>

#include <QStringList>

#include "orlin_dlg.h"

class QApplication;

class COrlinApp {
 public:
  COrlinApp();
  ~COrlinApp();

  // The whole program: 0 after the dialog has ended, 64 for a command line that cannot be used
  // (a bad --baud or --port), 1 for a log file that cannot be opened. --help and --version
  // print and end the process.
  int Run(int& argc, char** argv);

  // Runs the dialog modally; returns false once it has ended, as the program then ends.
  bool InitInstance();

 private:
  std::unique_ptr<QApplication> m_application;
  DialogOptions m_options;
};
