// Loaded into a Qt program with LD_PRELOAD: when the program's application object is made, an
// event filter goes onto it; at the first paint of a window it writes a line to the file
// descriptor named by ORLIN_FIRST_PAINT_FD (the window's size and the CPU milliseconds the
// process has used), and ends the process. The
// start-up benchmark measures from its exec to that byte, for the console and for a minimal
// Qt program alike.
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->isWindow()) return false;
    const char* fd = std::getenv("ORLIN_FIRST_PAINT_FD");
    if (fd != nullptr) {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
      char line[64];
      const int n = std::snprintf(line, sizeof line, "%dx%d %.3f\n", widget->width(),
                                  widget->height(), cpuMs);
      const int out = std::atoi(fd);
      if (write(out, line, static_cast<size_t>(n)) != n) _exit(3);
    }
    _exit(0);
  }
};

void Install() { QCoreApplication::instance()->installEventFilter(new FirstPaint); }

struct Register {
  Register() { qAddPreRoutine(Install); }
} registerAtLoad;

}  // namespace
