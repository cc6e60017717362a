// The network port names and the telnet layer: pure, no socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network_port_name.h"
#include "telnet_codec.h"

namespace orlin::serial {
namespace {

// One row: a name as the user may type it, the parts expected from it, and the text those parts
// are written back as, which can differ from the name.
struct GoodName {
  std::wstring name;
  NetworkMode mode;
  std::string host;
  uint16_t port;
  std::string text;
};

TEST(NetworkPortNameTest, ParsesEveryKindOfHost) {
  const GoodName cases[] = {
      {L"rfc2217://127.0.0.1:4001", NetworkMode::kRfc2217, "127.0.0.1", 4001,
       "rfc2217://127.0.0.1:4001"},
      {L"socket://door-3.example.net:65535", NetworkMode::kRawSocket, "door-3.example.net", 65535,
       "socket://door-3.example.net:65535"},
      {L"RFC2217://[::1]:1", NetworkMode::kRfc2217, "::1", 1, "rfc2217://[::1]:1"},
      {L"Socket://[fe80::1:2]:2217", NetworkMode::kRawSocket, "fe80::1:2", 2217,
       "socket://[fe80::1:2]:2217"},
  };
  for (const GoodName& c : cases) {
    EXPECT_TRUE(IsNetworkPortName(c.name));
    NetworkAddress address;
    std::string error;
    ASSERT_TRUE(ParseNetworkPortName(c.name, address, error)) << error;
    EXPECT_EQ(address.mode, c.mode);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(NetworkPortText(address), c.text);
  }
}

TEST(NetworkPortNameTest, RefusesIllFormedNamesWithTheReason) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"rfc2217://host", "port number is missing"},
      {L"socket://:4001", "host is missing"},
      {L"socket://host:0", "1 to 65535"},
      {L"socket://host:65536", "1 to 65535"},
      {L"socket://host:40x1", "1 to 65535"},
      {L"socket://host:", "1 to 65535"},
      {L"socket://[::1:4001", "closing ]"},
      {L"socket://[::1]4001", "port number is missing"},
      {L"socket://[::g]:4001", "hexadecimal"},
      {L"rfc2217://ho st:4001", "host name holds"},
      {L"rfc2217://host/x:4001", "host name holds"},
  };
  for (const auto& [name, reason] : cases) {
    // Even an ill-formed name counts as a network port name, because the scheme alone decides. The
    // parser can then give the reason.
    EXPECT_TRUE(IsNetworkPortName(name));
    NetworkAddress address;
    std::string error;
    EXPECT_FALSE(ParseNetworkPortName(name, address, error));
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    // The expected form follows in the message whatever the reason was.
    EXPECT_NE(error.find("rfc2217://HOST:PORT"), std::string::npos) << error;
  }
}

TEST(NetworkPortNameTest, DevicesAreNoNetworkPorts) {
  // An address with another scheme, such as tcp, is not a network port either.
  for (const std::wstring name : {L"COM5", L"/dev/ttyUSB0", L"ttyS0", L"tcp://host:1", L""})
    EXPECT_FALSE(IsNetworkPortName(name));
}

// Collects what the decoder takes out of the stream.
struct Taken : telnet::Listener {
  void OnOption(uint8_t verb, uint8_t option) override { options.push_back({verb, option}); }
  // The option goes in front of its data, so option 44 with data 107, 0xFF is kept as {44, 107,
  // 0xFF}.
  void OnSubnegotiation(uint8_t option, const uint8_t* data, size_t length) override {
    std::vector<uint8_t> sub = {option};
    sub.insert(sub.end(), data, data + length);
    subs.push_back(sub);
  }
  // Two separate lists: the order within each is compared, but not the order between an option and
  // a subnegotiation.
  std::vector<std::vector<uint8_t>> options;
  std::vector<std::vector<uint8_t>> subs;
};

using Bytes = std::vector<uint8_t>;

// Decodes bytes split at every possible point: the result never depends on where reads end.
void ExpectDecoded(const Bytes& wire, const Bytes& data, const Taken& expected) {
  // Both ends are included, so an empty first read and an empty second read are tried too.
  for (size_t split = 0; split <= wire.size(); ++split) {
    // One decoder serves both pieces, since a sequence cut in half must be carried over to the
    // next call.
    telnet::Decoder decoder;
    Taken taken;
    Bytes first(wire.begin(), wire.begin() + static_cast<long>(split));
    Bytes second(wire.begin() + static_cast<long>(split), wire.end());
    Bytes out;
    // Decode works in place: the data bytes move to the front of the buffer and the return value
    // says how many they are.
    first.resize(decoder.Decode(first.data(), first.size(), taken));
    second.resize(decoder.Decode(second.data(), second.size(), taken));
    out = first;
    out.insert(out.end(), second.begin(), second.end());
    EXPECT_EQ(out, data) << "split at " << split;
    EXPECT_EQ(taken.options, expected.options) << "split at " << split;
    EXPECT_EQ(taken.subs, expected.subs) << "split at " << split;
  }
}

TEST(TelnetDecoderTest, DoubledIacIsOneDataByte) {
  // Split after the second byte, the first read yields only 0xEF; the lone 0xFF waits until the
  // next one completes the pair.
  ExpectDecoded({0xEF, 0xFF, 0xFF, 0x01, 0xFF, 0xFF}, {0xEF, 0xFF, 0x01, 0xFF}, {});
}

TEST(TelnetDecoderTest, NegotiationsAndNotificationsBetweenDataBytesAreTakenOut) {
  Taken expected;
  expected.options = {{telnet::kWill, 3}, {telnet::kDo, 44}};
  // A modem-state notification whose value is 0xFF, doubled inside the subnegotiation.
  expected.subs = {{44, 107, 0xFF}, {44, 101, 0, 1, 0xC2, 0}};
  // Inside the first subnegotiation 0xFF, 0xFF is the value and the 0xFF, 0xF0 after it is the
  // end. The NOP reaches neither the data nor the listener.
  ExpectDecoded({0xEF, 0xFF, 0xFB, 3,    0xAA, 0xFF, 0xFA, 44, 107, 0xFF, 0xFF, 0xFF, 0xF0, 0x11,
                 0xFF, 0xF1,  // NOP
                 0xFF, 0xFD, 44,   0xFF, 0xFA, 44,   101,  0,  1,   0xC2, 0,    0xFF, 0xF0, 0x00},
                {0xEF, 0xAA, 0x11, 0x00}, expected);
}

TEST(TelnetDecoderTest, OverlongSubnegotiationIsCutNotOverrun) {
  Bytes wire = {0xFF, 0xFA, 44};
  wire.insert(wire.end(), 200, 0x55);
  wire.insert(wire.end(), {0xFF, 0xF0, 0x42});
  telnet::Decoder decoder;
  Taken taken;
  // Only the 0x42 behind the end mark is data: the bytes cut off do not spill into the stream, and
  // decoding goes on normally.
  EXPECT_EQ(decoder.Decode(wire.data(), wire.size(), taken), 1u);
  EXPECT_EQ(wire[0], 0x42);
  ASSERT_EQ(taken.subs.size(), 1u);
  // The extra one is the option byte that Taken puts in front.
  EXPECT_EQ(taken.subs[0].size(), 1 + telnet::Decoder::kMostSubnegotiation);
}

TEST(TelnetEncoderTest, EveryIacIsDoubled) {
  Bytes out;
  const Bytes data = {0xFF, 0x00, 0xFF, 0xFF, 0x7F};
  telnet::AppendEscaped(out, data.data(), data.size());
  EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  // Only the payload is doubled, not the 0xFF of the frame: five bytes grow to seven, and with
  // three before and two after make twelve.
  EXPECT_EQ(telnet::Subnegotiation(44, {1, 0, 0, 0xFF, 0xFF}),
            (Bytes{0xFF, 0xFA, 44, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}));
}

}  // namespace
}  // namespace orlin::serial
