/*
 * Computes where an image lands when it is fitted into a client area.
 */
#include "fit_and_centre.h"

#include <algorithm>
#include <cmath>

namespace DShowPreview {

DestRect FitAndCentre(int clientWidth, int clientHeight, int imageWidth, int imageHeight) {
  if (clientWidth <= 0 || clientHeight <= 0 || imageWidth <= 0 || imageHeight <= 0) return {};
  const double cw = clientWidth;
  const double ch = clientHeight;
  const double ow = imageWidth;
  const double oh = imageHeight;
  // A 480 x 640 image in 800 x 600: s = min(1.667, 0.9375), giving 450 x 600 at x = 175, y = 0.
  const double s = std::min(cw / ow, ch / oh);
  DestRect r;
  r.width = static_cast<int>(std::floor(ow * s + 0.5));
  r.height = static_cast<int>(std::floor(oh * s + 0.5));
  r.x = (clientWidth - r.width) / 2;
  r.y = (clientHeight - r.height) / 2;
  return r;
}

}  // namespace DShowPreview
