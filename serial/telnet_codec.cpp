#include "telnet_codec.h"

namespace orlin::serial::telnet {

size_t Decoder::Decode(uint8_t* bytes, size_t count, Listener& listener) {
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kIac;
        } else {
          bytes[kept++] = byte;
        }
        break;
      case State::kSubIac:
        if (byte == kIac) {
          if (subLength_ < sub_.size()) sub_[subLength_++] = kIac;
          state_ = State::kSubData;
          break;
        }
        if (byte == kSe) {
          listener.OnSubnegotiation(subOption_, sub_.data(), subLength_);
          state_ = State::kData;
          break;
        }
        // A command inside a subnegotiation ends it unfinished; the command itself counts.
        [[fallthrough]];
      case State::kIac:
        if (byte == kIac) {
          bytes[kept++] = kIac;
          state_ = State::kData;
        } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
          verb_ = byte;
          state_ = State::kOption;
        } else if (byte == kSb) {
          state_ = State::kSubOption;
        } else {
          state_ = State::kData;  // NOP, GA and the other one-byte commands mean nothing here
        }
        break;
      case State::kOption:
        listener.OnOption(verb_, byte);
        state_ = State::kData;
        break;
      case State::kSubOption:
        subOption_ = byte;
        subLength_ = 0;
        state_ = State::kSubData;
        break;
      case State::kSubData:
        if (byte == kIac) {
          state_ = State::kSubIac;
        } else if (subLength_ < sub_.size()) {
          sub_[subLength_++] = byte;
        }
        break;
    }
  }
  return kept;
}

void AppendEscaped(std::vector<uint8_t>& out, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    out.push_back(data[i]);
    if (data[i] == kIac) out.push_back(kIac);
  }
}

std::vector<uint8_t> OptionCommand(uint8_t verb, uint8_t option) { return {kIac, verb, option}; }

std::vector<uint8_t> Subnegotiation(uint8_t option, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {kIac, kSb, option};
  AppendEscaped(out, data.data(), data.size());
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

}  // namespace orlin::serial::telnet
