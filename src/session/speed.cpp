/*
 * Maps each speed button to its bit rate and a printable name; USB, and any value outside the
 * enum, reads as 115200.
 */
#include "session/speed.h"

namespace vantrel {

int bitsPerSecond(Speed speed) {
    switch (speed) {
        case Speed::B9600:
            return 9600;
        case Speed::B19200:
            return 19200;
        case Speed::B115200:
        case Speed::Usb:
            return 115200;
    }
    return 115200;
}

QString speedName(Speed speed) {
    return speed == Speed::Usb ? QStringLiteral("usb") : QString::number(bitsPerSecond(speed));
}

}  // namespace vantrel
