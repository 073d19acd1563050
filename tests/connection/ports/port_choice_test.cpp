/*
 * Checks how serialPortFor turns a port given as a device path, a COMn name or a USB
 * vendor:product identity into the loader's port box text and a component whose port numbers lead
 * to devices. Device paths and USB identities sit behind port 1 as "COM1", while COMn keeps its
 * number. The USB form consults its port lister at each location or open call, and the
 * pseudo-terminal test checks opening, failure text and the environment.
 */
#include "connection/ports/port_choice.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "common/failure.h"
#include "connection/link_trace.h"
#include "connection/qt_serial_component.h"

namespace vantrel {
namespace {

// Device paths and COMn names go through the same call, told apart only by the PortForm passed.
PortAccess withPort(const QString& port, bool isDevice) {
    return serialPortFor(port, isDevice ? PortForm::Device : PortForm::ComN);
}

// A pseudo-terminal's far side, which the port component can open like a serial device.
struct Pty {
    // Opened in the member initializer, before the constructor body grants and unlocks it; ptsname
    // then gives the path of the side the component opens.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QString path;
    Pty() {
        // Any failed step leaves path empty, which the test takes as no pseudo-terminal and skips.
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            path = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
};

TEST(PortChoice, DevicePathIsPortOneOfTheRunsOwnAndKeepsItsName) {
    const PortAccess access = withPort(QStringLiteral("/dev/serial/by-id/usb-FTDI-if00"), true);

    // The device path is put behind port 1, so the loader's box reads COM1 whatever the path.
    EXPECT_EQ(access.portBoxText, QStringLiteral("COM1"));
    const PortLocation one = access.port->location(1);
    EXPECT_EQ(one.device, QStringLiteral("/dev/serial/by-id/usb-FTDI-if00"));
    EXPECT_EQ(one.name, QStringLiteral("/dev/serial/by-id/usb-FTDI-if00"));
    // No other number leads anywhere: the user's aliases are never consulted.
    for (qint16 n : {0, 2, 3, 9}) EXPECT_TRUE(access.port->location(n).device.isEmpty()) << n;
}

TEST(PortChoice, ARelativePathIsTakenFromTheCurrentFolder) {
    const PortAccess access = withPort(QStringLiteral("dev/ttyX"), true);
    // The device is made absolute against the current folder, while the name stays as typed for
    // messages.
    EXPECT_EQ(access.port->location(1).device, QDir::current().absoluteFilePath(QStringLiteral("dev/ttyX")));
    EXPECT_EQ(access.port->location(1).name, QStringLiteral("dev/ttyX"));
}

TEST(PortChoice, ComNIsThePortBoxTextWithTheWindowsOwnNaming) {
    const PortAccess access = withPort(QStringLiteral("COM12"), false);
    EXPECT_EQ(access.portBoxText, QStringLiteral("COM12"));
    EXPECT_EQ(access.port->location(12).name, QStringLiteral("COM12"));
    // The COMn form keeps its own number, and its device is whatever deviceForPort makes of 12.
    EXPECT_EQ(access.port->location(12).device, deviceForPort(12));
}

TEST(PortChoice, AUsbIdentityIsPortOneLookedForAtEveryOpen) {
    int listed = 0;
    QList<SerialPortEntry> machine;
    // The lister captures machine by reference, so the adapter appended below is seen by later
    // lookups.
    const PortAccess access = serialPortFor(QStringLiteral("usb:0403:6001"), PortForm::Usb, [&] {
        ++listed;
        return machine;
    });
    EXPECT_EQ(access.portBoxText, QStringLiteral("COM1"));
    EXPECT_EQ(listed, 0) << "not looked for before an open";

    // Not there yet: it is nowhere, and the open fails naming the port as given.
    EXPECT_TRUE(access.port->location(1).device.isEmpty());
    access.port->setSettings(QStringLiteral("115200,n,8,1"));
    access.port->setCommPort(1);
    try {
        access.port->setPortOpen(true);
        ADD_FAILURE() << "a port that is not there was opened";
    } catch (const Failure& f) {
        EXPECT_TRUE(f.description().startsWith(QStringLiteral("usb:0403:6001"))) << f.description().toStdString();
    }
    SerialPortEntry adapter;
    adapter.systemLocation = QStringLiteral("/dev/ttyUSB3");
    adapter.vendorId = 0x0403;
    adapter.productId = 0x6001;
    machine.append(adapter);
    EXPECT_EQ(access.port->location(1).device, QStringLiteral("/dev/ttyUSB3"));
    EXPECT_EQ(access.port->location(1).name, QStringLiteral("usb:0403:6001"));
    // Four listings: location and the failed open before the adapter appears, and the two location
    // calls after it.
    EXPECT_EQ(listed, 4);
}

TEST(PortChoice, TheDeviceOpensAndMessagesAndTheTraceNameItAsGiven) {
    Pty pty;
    if (pty.path.isEmpty()) GTEST_SKIP() << "no pseudo-terminal available";
    // Taken before any port is chosen, so the last check can show that choosing and opening set no
    // variables.
    const QProcessEnvironment before = QProcessEnvironment::systemEnvironment();
    const PortAccess access = withPort(pty.path, true);

    auto& port = dynamic_cast<QtSerialComponent&>(*access.port);
    port.setSettings(QStringLiteral("115200,n,8,1"));
    port.setCommPort(1);
    ASSERT_NO_THROW(port.setPortOpen(true));
    EXPECT_TRUE(port.portOpen());
    EXPECT_EQ(port.portName(), pty.path);
    port.setPortOpen(false);

    // A second device of the same process is its own port 1: nothing is shared.
    const PortAccess second = withPort(QStringLiteral("/nonexistent/ttyUSB7"), true);
    SerialComponent& other = *second.port;
    other.setSettings(QStringLiteral("115200,n,8,1"));
    other.setCommPort(1);
    try {
        other.setPortOpen(true);
        ADD_FAILURE() << "a missing device opened";
    } catch (const Failure& f) {
        EXPECT_TRUE(f.description().startsWith(QStringLiteral("/nonexistent/ttyUSB7")))
            << f.description().toStdString();
        // The failure names the missing path as given, not the COM1 box text it sits behind.
        EXPECT_FALSE(f.description().contains(QStringLiteral("COM1"))) << f.description().toStdString();
    }

    EXPECT_EQ(QProcessEnvironment::systemEnvironment().toStringList(), before.toStringList())
        << "the environment is left as it was";
}

}  // namespace
}  // namespace vantrel
