/*
 * Splits a URL-like port name into mode, host and port number, and joins them again. The parser
 * picks the mode by the scheme, takes the host from between brackets or up to the first colon,
 * then reads digits to the end of the text. It works on a local copy that reaches the caller only
 * after the last check, so a failed parse leaves the caller's address as it was. No state is
 * shared between calls.
 */
#include "network_port_name.h"

#include <cwctype>

namespace orlin::serial {

namespace {

constexpr wchar_t kRfc2217Scheme[] = L"rfc2217://";
constexpr wchar_t kSocketScheme[] = L"socket://";

// Only text is lowered, so prefix must be given in lower case or it never matches.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(prefix[i])) return false;
  }
  return true;
}

// Plain ASCII ranges, whatever the locale, so that the cast to char in the parser loses nothing.
bool HostCharacter(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         c == L'-' || c == L'.' || c == L'_';
}

// The dot admits an embedded IPv4 tail, as in ::ffff:10.0.0.1. Only the characters are checked
// here, not the address's structure.
bool Ipv6Character(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F') ||
         c == L':' || c == L'.';
}

}  // namespace

bool IsNetworkPortName(const std::wstring& name) {
  return StartsWithNoCase(name, kRfc2217Scheme) || StartsWithNoCase(name, kSocketScheme);
}

bool ParseNetworkPortName(const std::wstring& name, NetworkAddress& address, std::string& error) {
  const std::string form = " (rfc2217://HOST:PORT or socket://HOST:PORT, an IPv6 address in [])";
  NetworkAddress parsed;
  std::wstring rest;
  if (StartsWithNoCase(name, kRfc2217Scheme)) {
    parsed.mode = NetworkMode::kRfc2217;
    rest = name.substr(std::wstring(kRfc2217Scheme).size());
  } else if (StartsWithNoCase(name, kSocketScheme)) {
    parsed.mode = NetworkMode::kRawSocket;
    rest = name.substr(std::wstring(kSocketScheme).size());
  } else {
    error = "not a network port name" + form;
    return false;
  }

  // For "[::1]:4001" close is 4, the host becomes "::1" and portStart is 6.
  size_t portStart = 0;
  if (!rest.empty() && rest[0] == L'[') {
    const size_t close = rest.find(L']');
    if (close == std::wstring::npos || close == 1) {
      error = "the IPv6 address lacks its closing ]" + form;
      return false;
    }
    for (size_t i = 1; i < close; ++i) {
      if (!Ipv6Character(rest[i])) {
        error = "the IPv6 address in [] holds a character that is not hexadecimal or :" + form;
        return false;
      }
      parsed.host.push_back(static_cast<char>(rest[i]));
    }
    if (close + 1 >= rest.size() || rest[close + 1] != L':') {
      error = "the port number is missing after the host" + form;
      return false;
    }
    portStart = close + 2;
  } else {
    // An IPv6 address without brackets fails: "::1:4001" has its first colon at 0 and so no host,
    // and "fe80::1:4001" leaves ":1:4001" as the port.
    const size_t colon = rest.find(L':');
    if (colon == std::wstring::npos) {
      error = "the port number is missing after the host" + form;
      return false;
    }
    for (size_t i = 0; i < colon; ++i) {
      if (!HostCharacter(rest[i])) {
        error = "the host name holds a character that a host name cannot hold" + form;
        return false;
      }
      parsed.host.push_back(static_cast<char>(rest[i]));
    }
    portStart = colon + 1;
  }
  if (parsed.host.empty()) {
    error = "the host is missing" + form;
    return false;
  }

  uint32_t port = 0;
  size_t digits = 0;
  // Five digits at most keep port at 99999 or less, so it cannot overflow before the range check.
  // Leading zeros count: "04001" passes, "004001" does not.
  for (size_t i = portStart; i < rest.size(); ++i, ++digits) {
    const wchar_t c = rest[i];
    if (c < L'0' || c > L'9' || digits >= 5) {
      error = "the port must be a number from 1 to 65535" + form;
      return false;
    }
    port = port * 10 + static_cast<uint32_t>(c - L'0');
  }
  if (digits == 0 || port == 0 || port > 65535) {
    error = "the port must be a number from 1 to 65535" + form;
    return false;
  }
  parsed.port = static_cast<uint16_t>(port);
  address = std::move(parsed);
  return true;
}

std::string NetworkPortText(const NetworkAddress& address) {
  // Only a bracketed host can have passed the parser with a colon in it.
  const bool ipv6 = address.host.find(':') != std::string::npos;
  return std::string(address.mode == NetworkMode::kRfc2217 ? "rfc2217://" : "socket://") +
         (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace orlin::serial
