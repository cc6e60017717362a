// Where the turned image goes in the client area: scaled to fit with its proportions kept,
// centred, the rest of the area left black.
#pragma once

namespace DShowPreview {

struct DestRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const DestRect&, const DestRect&) = default;
};

// In double precision: s = min(cw / ow, ch / oh); width = floor(ow * s + 0.5), height =
// floor(oh * s + 0.5); x = (cw - width) / 2, y = (ch - height) / 2 truncated toward zero.
// Scaling goes up as well as down. An empty image or client area gives an empty rectangle.
DestRect FitAndCentre(int clientWidth, int clientHeight, int imageWidth, int imageHeight);

}  // namespace DShowPreview
