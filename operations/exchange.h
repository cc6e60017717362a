// Internal: the pieces every operation is built from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "link_claim.h"
#include "log_sink.h"
#include "note_route.h"
#include "outcome.h"

namespace orlin::ops::detail {

// An operation's hold on the link, with its notes routed to its log. When the link is taken
// by another operation, logs the Busy line and Held() is false.
class Session {
 public:
  Session(LogSink& log, LinkClaim::Mode mode = LinkClaim::Mode::kTry);
  bool Held() const { return claim_.Held(); }

 private:
  LinkClaim claim_;
  NoteRoute route_;
};

// BusyFlag is 1 for the lifetime of one exchange (a transaction or one chunk).
class BusyScope {
 public:
  BusyScope();
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

// True when CancelFlag is up: no new request goes out, the exchange ends with SDK_ERR_TIMEOUT.
bool Cancelled();

// One command through Transact with the outcome rule: Transact's negative code, else the
// result byte when not 0, else SDK_ERR_FRAME with fewer than leastData data bytes, else 0.
// data receives the data bytes (also on a device error). Sets BusyFlag around the exchange.
int RunCommand(uint8_t command, const std::vector<uint8_t>& request, uint16_t replyCapacity,
               int timeoutMs, size_t leastData, std::vector<uint8_t>& data);

// A path for the log, whatever the platform's path encoding.
std::wstring PathText(const std::filesystem::path& path);

// Sets the result's code and hands the result back, for early returns.
template <typename Result>
Result WithCode(Result& result, int code) {
  result.code = code;
  return result;
}

// Writes the outcome's line (none for kFileChoiceCancelled) and returns the code.
int Report(LogSink& log, int code);
// Writes a line that reports code (text is the line, e.g. "User 5: " and the code's text), with
// whether a cancel made it.
void ReportLine(LogSink& log, const std::wstring& text, int code);

}  // namespace orlin::ops::detail
