#include "exchange.h"

#include "link_watch.h"
#include "text_codec.h"
#include "protocol.h"

namespace orlin::ops::detail {

Session::Session(LogSink& log, LinkClaim::Mode mode) : claim_(mode), route_(log) {
  if (!claim_.Held()) Report(log, kLinkBusy);
}

BusyScope::BusyScope() { BusyFlag.store(1); }
BusyScope::~BusyScope() { BusyFlag.store(0); }

bool Cancelled() { return CancelFlag.load() != 0; }

int RunCommand(uint8_t command, const std::vector<uint8_t>& request, uint16_t replyCapacity,
               int timeoutMs, size_t leastData, std::vector<uint8_t>& data) {
  data.clear();
  if (Cancelled()) return SDK_ERR_TIMEOUT;
  std::vector<uint8_t> reply(replyCapacity);
  uint8_t result = 0;
  uint16_t length = replyCapacity;
  int rc;
  {
    BusyScope busy;
    rc = Transact(command, request.empty() ? nullptr : request.data(),
                  static_cast<uint16_t>(request.size()), &result, reply.data(), length, timeoutMs);
  }
  if (rc < 0) return rc;
  data.assign(reply.begin(), reply.begin() + length);
  if (result != 0) return result;
  if (data.size() < leastData) return SDK_ERR_FRAME;
  return 0;
}

std::wstring PathText(const std::filesystem::path& path) {
#ifdef _WIN32
  // File dialogs may hand over forward slashes; the operator reads Windows' own separators.
  return std::filesystem::path(path).make_preferred().native();
#else
  // Decoded with the locale like any other byte text; never throws on odd bytes.
  return FromLocaleBytes(path.native());
#endif
}

void ReportLine(LogSink& log, const std::wstring& text, int code) {
  // The cancel is still up when the step reports: whoever raised it waits for the link, which
  // the operation holds until it returns.
  log.OutcomeLine(text, code, code == SDK_ERR_TIMEOUT && Cancelled());
}

int Report(LogSink& log, int code) {
  if (code != kFileChoiceCancelled) ReportLine(log, OutcomeText(code), code);
  AfterOutcome(log, code);
  return code;
}

}  // namespace orlin::ops::detail
