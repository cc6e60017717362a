// The peer of the console's start-up: a minimal Qt widget program showing one empty window of
// the size given (WIDTHxHEIGHT), titled as the console is.
#include <QApplication>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int width = 640;
  int height = 480;
  if (argc > 1) std::sscanf(argv[1], "%dx%d", &width, &height);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Orlin V2.1"));
  window.resize(width, height);
  window.show();
  return app.exec();
}
