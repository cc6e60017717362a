// The telnet layer of a network port: data bytes with 0xFF doubled, option negotiations (IAC
// WILL/WONT/DO/DONT option) and subnegotiations (IAC SB option ... IAC SE) taken out of the
// stream. Pure: it neither reads nor writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlin::serial::telnet {

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kBinaryOption = 0;
inline constexpr uint8_t kComPortOption = 44;

// What the stream carries besides data, handed over as it is decoded.
class Listener {
 public:
  virtual ~Listener() = default;
  // verb is kWill, kWont, kDo or kDont.
  virtual void OnOption(uint8_t verb, uint8_t option) = 0;
  // The bytes between IAC SB option and IAC SE, unescaped; a longer one than kMostSubnegotiation
  // is cut to that length.
  virtual void OnSubnegotiation(uint8_t option, const uint8_t* data, size_t length) = 0;
};

// Holds what a read left unfinished (a sequence split between two reads).
class Decoder {
 public:
  static constexpr size_t kMostSubnegotiation = 64;

  // Takes the telnet sequences out of bytes in place; returns how many data bytes are left at
  // the front.
  size_t Decode(uint8_t* bytes, size_t count, Listener& listener);

  // Forgets a sequence in progress.
  void Reset() { state_ = State::kData; }

 private:
  enum class State { kData, kIac, kOption, kSubOption, kSubData, kSubIac };
  State state_ = State::kData;
  uint8_t verb_ = 0;
  uint8_t subOption_ = 0;
  std::array<uint8_t, kMostSubnegotiation> sub_{};
  size_t subLength_ = 0;
};

// Appends data with every 0xFF doubled.
void AppendEscaped(std::vector<uint8_t>& out, const uint8_t* data, size_t count);

// IAC verb option.
std::vector<uint8_t> OptionCommand(uint8_t verb, uint8_t option);

// IAC SB option data... IAC SE, the data escaped.
std::vector<uint8_t> Subnegotiation(uint8_t option, const std::vector<uint8_t>& data);

}  // namespace orlin::serial::telnet
