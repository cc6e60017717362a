// The colours that carry a meaning (a failure, a success, less weight), taken to fit the palette:
// darker on a light window, lighter on a dark one, so that they read in either.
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

// Text of less weight (the log's echo lines): between the palette's text and its base, so that it
// reads in a light palette and a dark one alike.
inline QColor DimColour(const QPalette& palette) {
  const QColor text = palette.color(QPalette::Text);
  const QColor base = palette.color(QPalette::Base);
  const auto mix = [](int a, int b) { return (a * 3 + b * 2) / 5; };
  return QColor(mix(text.red(), base.red()), mix(text.green(), base.green()),
                mix(text.blue(), base.blue()));
}

}  // namespace orlin::console
