#include "baud_rate.h"

#include <climits>

namespace orlin::console {

int BaudRateFromText(const QString& trimmedText) {
  if (trimmedText.isEmpty()) return kDefaultBaudRate;
  qsizetype i = 0;
  while (i < trimmedText.size() && trimmedText[i].isSpace()) ++i;
  bool negative = false;
  if (i < trimmedText.size() && (trimmedText[i] == u'+' || trimmedText[i] == u'-')) {
    negative = trimmedText[i] == u'-';
    ++i;
  }
  long long value = 0;
  for (; i < trimmedText.size(); ++i) {
    const char16_t c = trimmedText[i].unicode();
    if (c < u'0' || c > u'9') break;
    value = value * 10 + (c - u'0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace orlin::console
