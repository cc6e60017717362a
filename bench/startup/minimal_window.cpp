// The peer of the console's start-up: a minimal Qt widget program showing one empty window of
// the size given (WIDTHxHEIGHT), titled as the console is; with a text as well, the window
// shows it in a label (the least that any window with text pays: the font set-up).
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int width = 640;
  int height = 480;
  if (argc > 1) std::sscanf(argv[1], "%dx%d", &width, &height);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Orlin V2.1"));
  if (argc > 2) (new QLabel(QString::fromLocal8Bit(argv[2]), &window))->move(8, 8);
  window.resize(width, height);
  window.show();
  return app.exec();
}
