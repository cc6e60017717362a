// A JPEG decoded for a look at its pixels, with the library the simulator encodes with.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <vector>

namespace orlin::test {

struct DecodedJpeg {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, row after row; empty when it did not decode

  struct Pixel {
    int red, green, blue;
  };
  Pixel At(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

inline DecodedJpeg DecodeJpeg(const std::vector<uint8_t>& jpeg) {
  DecodedJpeg out;
  tjhandle decoder = tjInitDecompress();
  if (decoder == nullptr) return out;
  int subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &out.width,
                          &out.height, &subsampling, &colorspace) == 0) {
    out.rgb.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3);
    if (tjDecompress2(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.rgb.data(),
                      out.width, 0, out.height, TJPF_RGB, 0) != 0)
      out.rgb.clear();
  }
  tjDestroy(decoder);
  return out;
}

}  // namespace orlin::test
