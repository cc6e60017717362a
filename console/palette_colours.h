// The colours that carry a meaning (a failure, a success), taken to fit the palette: darker on a
// light window, lighter on a dark one, so that they read in either.
//
// Threads: pure, any thread.
#pragma once

#include <QColor>
#include <QPalette>

namespace orlin::console {

inline bool DarkPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128;
}
inline QColor ErrorColour(const QPalette& palette) {
  return DarkPalette(palette) ? QColor(255, 120, 110) : QColor(190, 0, 0);
}
inline QColor SuccessColour(const QPalette& palette) {
  return DarkPalette(palette) ? QColor(120, 220, 120) : QColor(0, 120, 0);
}

}  // namespace orlin::console
