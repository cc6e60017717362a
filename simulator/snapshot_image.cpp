/*
 * Draws a fake camera picture in memory and returns it as a JPEG. The unchanging part, made of
 * background, face outline and captions, is drawn once into a shared Canvas; each shot copies it,
 * adds the time and the shot number, and passes the pixels to TurboJPEG. Text comes from a small
 * built-in bitmap font. Drawing uses no outside input, so the pixels depend only on the time text
 * and number passed in.
 */
#include "snapshot_image.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

namespace orlin::sim {
namespace {

// A pixel as 0x00RRGGBB.
using Rgb = uint32_t;
// Channels are masked, not clamped: 256 would wrap to 0, so callers keep their values within 0 to
// 255.
constexpr Rgb MakeRgb(int r, int g, int b) {
  return static_cast<Rgb>((r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF));
}
constexpr int Red(Rgb c) { return static_cast<int>(c >> 16 & 0xFF); }
constexpr int Green(Rgb c) { return static_cast<int>(c >> 8 & 0xFF); }
constexpr int Blue(Rgb c) { return static_cast<int>(c & 0xFF); }

struct Glyph {
  char c;
  uint8_t rows[7];  // 5 pixels per row, bit 4 leftmost
};

// Each byte is one row from top to bottom. In 'T', 0x1F sets all five pixels for the bar and 0x04
// only the middle one for the stem. Letters are stored in upper case only, which is what FindGlyph
// searches for.
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
};

const Glyph* FindGlyph(char c) {
  // The cast to unsigned char matters: toupper is undefined for negative values, which bytes above
  // 127 are where char is signed.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Glyph& g : kFont)
    if (g.c == upper) return &g;
  return nullptr;  // shown as a blank
}

class Canvas {
 public:
  // The vector zeroes its elements, so a new canvas is black.
  Canvas() : pixels_(static_cast<size_t>(kSnapshotWidth) * kSnapshotHeight) {}
  const std::vector<Rgb>& Pixels() const { return pixels_; }

  // Clips to the canvas, so Fill and Text may be given positions partly or wholly outside it.
  void Put(int x, int y, Rgb color) {
    if (x < 0 || y < 0 || x >= kSnapshotWidth || y >= kSnapshotHeight) return;
    pixels_[static_cast<size_t>(y) * kSnapshotWidth + static_cast<size_t>(x)] = color;
  }
  // Has no bounds check, unlike Put; the coordinates must lie on the canvas.
  Rgb Get(int x, int y) const {
    return pixels_[static_cast<size_t>(y) * kSnapshotWidth + static_cast<size_t>(x)];
  }

  void Fill(int x0, int y0, int w, int h, Rgb color) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) Put(x, y, color);
  }

  // Darkens or lightens a band, keeping what is underneath visible.
  void Blend(int x0, int y0, int w, int h, Rgb color, int alpha) {
    // The ranges are cut to the canvas beforehand because Get does not check them.
    for (int y = std::max(0, y0); y < std::min(kSnapshotHeight, y0 + h); ++y)
      for (int x = std::max(0, x0); x < std::min(kSnapshotWidth, x0 + w); ++x) {
        const Rgb under = Get(x, y);
        // An alpha of 0 keeps the old colour and 255 replaces it. With 150, a channel of 200 under
        // black becomes 200 * 105 / 255 = 82.
        auto mix = [alpha](int a, int b) { return (a * (255 - alpha) + b * alpha) / 255; };
        Put(x, y,
            MakeRgb(mix(Red(under), Red(color)), mix(Green(under), Green(color)),
                    mix(Blue(under), Blue(color))));
      }
  }

  // Every byte takes a cell 6 * scale wide, five columns and one blank. A byte without a glyph
  // still advances x, so spaces need no entry in the font.
  void Text(int x, int y, int scale, const std::string& text, Rgb color) {
    for (char c : text) {
      if (const Glyph* g = FindGlyph(c)) {
        for (int row = 0; row < 7; ++row)
          for (int col = 0; col < 5; ++col)
            if (g->rows[row] & (0x10 >> col))
              Fill(x + col * scale, y + row * scale, scale, scale, color);
      }
      x += 6 * scale;
    }
  }

  void CenteredText(int y, int scale, const std::string& text, Rgb color) {
    // The blank column after the last character is taken off again so the visible text is centred.
    // "SIMULATED MODULE" at scale 6 is 16 * 36 - 6 = 570 wide and starts at x = 35 on a 640-pixel
    // row. Text that is too wide gets a negative start and is clipped on both sides.
    const int width = static_cast<int>(text.size()) * 6 * scale - scale;
    Text((kSnapshotWidth - width) / 2, y, scale, text, color);
  }

  void Ring(double cx, double cy, double rx, double ry, double thickness, Rgb color) {
    for (int y = 0; y < kSnapshotHeight; ++y)
      for (int x = 0; x < kSnapshotWidth; ++x) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        // Scaled by the radii, d is exactly 1 on the ellipse. Multiplying the difference by the
        // smaller radius turns it into rough pixels, so the line has its given thickness across
        // the short axis and is somewhat thicker across the long one.
        const double d = std::sqrt(dx * dx + dy * dy);
        if (std::abs(d - 1.0) * std::min(rx, ry) < thickness / 2) Put(x, y, color);
      }
  }

 private:
  std::vector<Rgb> pixels_;
};

void DrawBackground(Canvas& canvas) {
  // A diagonal gradient with a fine deterministic grain, so the picture looks like a sensor's.
  uint32_t grain = 0x2545F491u;
  for (int y = 0; y < kSnapshotHeight; ++y)
    for (int x = 0; x < kSnapshotWidth; ++x) {
      // A xorshift step. The state must start non-zero, since zero would stay zero; the fixed seed
      // gives the same grain on every run.
      grain ^= grain << 13;
      grain ^= grain >> 17;
      grain ^= grain << 5;
      // Gives -1, 0 or 1. The same amount goes to all three channels, so the grain changes
      // brightness and hardly the hue.
      const int noise = static_cast<int>(grain % 3) - 1;
      const int t = (x + y) * 255 / (kSnapshotWidth + kSnapshotHeight);
      const int r = std::clamp(20 + t / 4 + noise, 0, 255);
      const int g = std::clamp(40 + t / 2 + noise, 0, 255);
      const int b = std::clamp(90 + t / 2 + noise, 0, 255);
      canvas.Put(x, y, MakeRgb(r, g, b));
    }
  // Grid lines blended in faintly; where a vertical and a horizontal one cross, the pixel is
  // blended twice and comes out brighter.
  for (int x = 0; x < kSnapshotWidth; x += 40)
    canvas.Blend(x, 0, 1, kSnapshotHeight, MakeRgb(255, 255, 255), 40);
  for (int y = 0; y < kSnapshotHeight; y += 40)
    canvas.Blend(0, y, kSnapshotWidth, 1, MakeRgb(255, 255, 255), 40);
}

void DrawFaceTarget(Canvas& canvas) {
  const Rgb line = MakeRgb(235, 235, 210);
  canvas.Ring(320, 250, 95, 125, 4, line);  // head
  canvas.Ring(285, 225, 16, 10, 3, line);   // eyes
  canvas.Ring(355, 225, 16, 10, 3, line);
  canvas.Fill(317, 240, 6, 40, line);  // nose
  canvas.Fill(290, 305, 60, 4, line);  // mouth
}

// Everything but the time and the number, drawn once: the rings and the grain cost several
// times the JPEG encoding, and a shot should take the simulated camera little time.
const Canvas& Scene() {
  // Initialised on the first call, and the language guarantees this happens once even if several
  // threads arrive together. Afterwards it is only read.
  static const Canvas scene = [] {
    Canvas canvas;
    DrawBackground(canvas);
    DrawFaceTarget(canvas);
    canvas.Fill(0, 18, kSnapshotWidth, 70, MakeRgb(200, 40, 30));
    canvas.CenteredText(30, 6, "SIMULATED MODULE", MakeRgb(255, 255, 255));
    // Has to follow the background, because Blend mixes with what is already there. The dark band
    // also leaves room for the two lines that RenderSnapshotJpeg adds.
    canvas.Blend(0, 392, kSnapshotWidth, 88, MakeRgb(0, 0, 0), 150);
    canvas.CenteredText(400, 3, "ORLIN MODULE SIMULATOR - NO CAMERA", MakeRgb(255, 210, 80));
    return canvas;
  }();
  return scene;
}

// Baseline JPEG, quality 75, 4:2:0, as a camera module sends one.
std::vector<uint8_t> EncodeJpeg(const std::vector<Rgb>& pixels) {
  tjhandle encoder = tjInitCompress();
  if (encoder == nullptr) return {};
  // Starting from null with no flags lets TurboJPEG allocate the output buffer itself, which is
  // why it is released with tjFree after being copied into the vector.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // 0x00RRGGBB words in the machine's byte order: B, G, R, X in memory on little-endian.
  const int format = [] {
    const Rgb probe = 1;
    return *reinterpret_cast<const unsigned char*>(&probe) == 1 ? TJPF_BGRX : TJPF_XRGB;
  }();
  const int failed = tjCompress2(encoder, reinterpret_cast<const unsigned char*>(pixels.data()),
                                 kSnapshotWidth, kSnapshotWidth * static_cast<int>(sizeof(Rgb)),
                                 kSnapshotHeight, format, &out, &size, TJSAMP_420, 75, 0);
  std::vector<uint8_t> jpeg;
  // A failed compression leaves the vector empty, the same result as when no encoder could be
  // created.
  if (failed == 0) jpeg.assign(out, out + size);
  tjFree(out);
  tjDestroy(encoder);
  return jpeg;
}

}  // namespace

// The result is 19 characters of digits, '-', ':' and a space, well within the buffer, and needs
// nothing the font cannot show.
std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::vector<uint8_t> RenderSnapshotJpeg(const std::string& timeText, unsigned shotNumber) {
  Canvas canvas(Scene());  // a copy: drawing on it leaves the scene as it is
  // At scale 3 the text is 21 rows high and covers 428 to 448, between the caption that ends at
  // 420 and the number line that starts at 456.
  canvas.CenteredText(428, 3, timeText, MakeRgb(255, 255, 255));
  canvas.CenteredText(456, 2, "SNAPSHOT #" + std::to_string(shotNumber) + "   640X480",
                      MakeRgb(200, 220, 255));

  return EncodeJpeg(canvas.Pixels());
}

}  // namespace orlin::sim
