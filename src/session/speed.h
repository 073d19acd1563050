#pragma once

#include <QString>

namespace vantrel {

// The line's speed: one of the loader's four speed buttons.
enum class Speed { B9600, B19200, B115200, Usb };

// The bit rate the speed stands for (USB ports run at 115200 too).
int bitsPerSecond(Speed speed);
// "9600", "19200", "115200" or "usb".
QString speedName(Speed speed);

}  // namespace vantrel
