#pragma once

#include <QString>

namespace vantrel {

// Where a port number leads: the device to open, and the name the port goes
// by in messages and in the frame trace.
struct PortLocation {
    QString device;  // empty: the number names no port
    QString name;
};

}  // namespace vantrel
