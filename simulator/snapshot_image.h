// The picture that the simulated camera takes: a 640x480 JPEG that says plainly that it comes
// from a simulated module, with the time of the shot and its number.
//
// Drawn pixel by pixel with a built-in bitmap font, so it needs no font database, no
// application object and no display; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlin::sim {

inline constexpr int kSnapshotWidth = 640;
inline constexpr int kSnapshotHeight = 480;

// timeText is shown as given (e.g. "2024-05-01 12:34:56"); characters the font lacks show as
// blanks. Returns the JPEG file bytes, empty if encoding failed.
std::vector<uint8_t> RenderSnapshotJpeg(const std::string& timeText, unsigned shotNumber);

// The local time as "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText();

}  // namespace orlin::sim
