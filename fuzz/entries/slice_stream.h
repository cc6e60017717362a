// How a fuzz input turns into read results: the byte stream of the fake module.
//
// The stream is a sequence of slices, each opened by a control byte:
//   0x00-0x7F  the next (c + 1) bytes arrive, 1 to 128
//   0x80-0xFB  the next (c - 0x7F) * 128 bytes arrive, 128 to 15872
//   0xFC       a well-formed frame arrives: 1 byte message ID, 2 bytes length L (big-endian),
//              L payload bytes follow in the input; the sync pair and check byte are added
//   0xFD       the same with 1 byte length
//   0xFE       a read slice in which nothing arrives
//   0xFF       a read error
// A slice that announces more bytes than are left takes what is left (a frame then carries the
// payload that is there, with its length and check byte to match). Each read takes at most what
// it asks for; the rest of the slice stays for the next read. Once the stream is spent every
// read is silent, so the protocol's time-outs end every call.
//
// The frame slices let the fuzzer change a frame's length and contents without having to find
// the matching check byte; the raw slices still bring every malformed stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orlin::fuzz {

class SliceStream {
 public:
  SliceStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // One read of at most maximum (>= 1) bytes: their count, 0 when silent, -1 for an error.
  int Read(uint8_t* buffer, int maximum);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  size_t sliceLeft_ = 0;
  // A frame slice: its header and check byte are made here, its payload is served from the
  // input where it stands. frameTaken_ counts the frame's bytes served so far.
  bool inFrame_ = false;
  uint8_t frameHead_[5] = {};
  size_t framePayload_ = 0;  // where the payload starts in the input
  size_t frameLength_ = 0;
  uint8_t frameCheck_ = 0;
  size_t frameTaken_ = 0;
  void OpenFrame(bool wideLength);
  void CopyFrame(uint8_t* out, size_t n);
};

}  // namespace orlin::fuzz
