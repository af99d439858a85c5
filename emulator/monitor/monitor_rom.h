// The assembled monitor, built from monitor.S by the firmware build and linked in here.
#pragma once

#include <cstddef>

namespace tarvo {
extern const unsigned char kMonitorRom[];
extern const std::size_t kMonitorRomSize;
}  // namespace tarvo
