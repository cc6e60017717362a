// The baud list of the dialog and how its text becomes a rate.
//
// Threads: pure, any thread.
#pragma once

#include <array>

#include <QString>

#include "serial_port.h"

namespace orlin::console {

inline constexpr std::array<int, 8> kBaudRates = {9600,   19200,  38400,  57600,
                                                  115200, 230400, 460800, 921600};

// The rate the Open button asks for: kDefaultBaudRate (of the serial layer) for an empty
// text, else the decimal number at the start of the text (optional sign, digits; 0 when
// none), held within the int range. No range check beyond that: the serial layer refuses
// what the line cannot do.
int BaudRateFromText(const QString& trimmedText);

}  // namespace orlin::console
