/*
 * Checks how parseCommandLine turns argument lists into a run, an error, help, version or a file
 * check, and what settings a run carries. parse() puts the program name in front and converts each
 * argument from UTF-8. Each accepted case then checks the FlashOptions of a run, each refused case
 * checks that the error text contains a given part, and the last two tests cover the kinds that
 * are not runs. Cases are gtest parameters named by their name field, and PrintTo prints only that
 * name.
 */
#include "flasher/options.h"

#include <string>
#include <vector>

#include <QStringList>

#include <gtest/gtest.h>

namespace vantrel::flasher {
namespace {

using Kind = CommandLine::Kind;

// The leading "vantrel-flash" stands in the place of the program name, so every case lists only
// the arguments after it.
CommandLine parse(const std::vector<const char*>& arguments) {
    QStringList args{QStringLiteral("vantrel-flash")};
    for (const char* a : arguments) args << QString::fromUtf8(a);
    return parseCommandLine(args);
}

struct Accepted {
    const char* name;
    // The arguments after the program name, in order.
    std::vector<const char*> arguments;
    // Runs gtest expectations on the parsed options; the case fails if any of them fails.
    std::function<void(const FlashOptions&)> check;
};

// Prints only the case name when gtest reports a parameter.
void PrintTo(const Accepted& c, std::ostream* os) {
    *os << c.name;
}

class AcceptedCommandLine : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedCommandLine, GivesTheJobItsSettings) {
    const CommandLine c = parse(GetParam().arguments);
    // ASSERT stops here on a non-run, so check is never called with options from a failed parse.
    ASSERT_EQ(c.kind, Kind::Run) << c.text.toStdString();
    GetParam().check(c.options);
}

INSTANTIATE_TEST_SUITE_P(Options, AcceptedCommandLine,
                         ::testing::Values(Accepted{"DefaultsToDownloadAndVerifyAt115200",
                                                    {"--port", "COM3", "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        // With no action option, a file means download and
                                                        // then verify.
                                                        EXPECT_EQ(o.action, Action::DownloadVerify);
                                                        EXPECT_EQ(o.ports.first().text, QStringLiteral("COM3"));
                                                        // COM3 is a port name, not a device path: only names
                                                        // starting with a path, such as /dev/ttyUSB0, set
                                                        // isDevice.
                                                        EXPECT_FALSE(o.ports.first().isDevice);
                                                        EXPECT_EQ(o.speed, Speed::B115200);
                                                        EXPECT_FALSE(o.modbus);
                                                        EXPECT_EQ(o.file, QStringLiteral("fw.hex"));
                                                        // No --timeout gives 5000 ms, which the bus tests
                                                        // shorten when a board is meant not to reply.
                                                        EXPECT_EQ(o.timeoutMs, 5000);
                                                        EXPECT_FALSE(o.installAfter);
                                                        EXPECT_FALSE(o.trace);
                                                        EXPECT_FALSE(o.quiet);
                                                        // The file check is on unless --no-check is given.
                                                        EXPECT_TRUE(o.checkFile);
                                                    }},
                                           Accepted{"NoCheck",
                                                    {"--port", "COM3", "--no-check", "--verify-only", "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_EQ(o.action, Action::VerifyOnly);
                                                        // --no-check combines with --verify-only.
                                                        EXPECT_FALSE(o.checkFile);
                                                    }},
                                           Accepted{
                                               "ShortOptions",
                                               {"-p", "COM12", "-s", "9600", "-m", "5", "-t", "2.5", "-q", "fw.hex"},
                                               [](const FlashOptions& o) {
                                                   EXPECT_EQ(o.ports.first().text, QStringLiteral("COM12"));
                                                   EXPECT_EQ(o.speed, Speed::B9600);
                                                   EXPECT_TRUE(o.modbus);
                                                   // A single address sets modbus and the address
                                                   // together.
                                                   EXPECT_EQ(o.modbusAddress, 5);
                                                   // Seconds become milliseconds: 2.5 becomes 2500.
                                                   EXPECT_EQ(o.timeoutMs, 2500);
                                                   EXPECT_TRUE(o.quiet);
                                               }},
                                           Accepted{"DevicePath",
                                                    {"--port", "/dev/ttyUSB0", "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_TRUE(o.ports.first().isDevice);
                                                        EXPECT_EQ(o.ports.first().text, QStringLiteral("/dev/ttyUSB0"));
                                                    }},
                                           Accepted{"UsbIdentity",
                                                    {"--port", "usb:0403:6001:A10K1XYZ", "--port", "COM4", "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_EQ(o.ports.size(), 2);
                                                        EXPECT_EQ(o.ports[0].text,
                                                                  QStringLiteral("usb:0403:6001:A10K1XYZ"));
                                                        // A usb: name marks isUsb and not isDevice; the
                                                        // second port, COM4, stays an ordinary name.
                                                        EXPECT_TRUE(o.ports[0].isUsb);
                                                        EXPECT_FALSE(o.ports[0].isDevice);
                                                        EXPECT_FALSE(o.ports[1].isUsb);
                                                    }},
                                           Accepted{"UsbIdentityWithTheUsbScan",
                                                    {"--port", "USB:10C4:ea60", "--speed", "usb", "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_TRUE(o.ports[0].isUsb);
                                                        // The upper-case prefix and mixed-case hex are
                                                        // accepted and kept exactly as written.
                                                        EXPECT_EQ(o.ports[0].text, QStringLiteral("USB:10C4:ea60"))
                                                            << "kept as given";
                                                        EXPECT_EQ(o.speed, Speed::Usb);
                                                    }},
                                           Accepted{"PortBoxTextAsTheWindowReadsIt",
                                                    {"--port", "XYZ7", "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        // Text of any form that is not refused elsewhere is
                                                        // kept as the port's text.
                                                        EXPECT_EQ(o.ports.first().text, QStringLiteral("XYZ7"));
                                                    }},
                                           Accepted{"UsbSpeed",
                                                    {"--port", "COM4", "--speed", "USB", "fw.hex"},
                                                    [](const FlashOptions& o) { EXPECT_EQ(o.speed, Speed::Usb); }},
                                           Accepted{"Speed19200",
                                                    {"--port", "COM4", "--speed=19200", "fw.hex"},
                                                    [](const FlashOptions& o) { EXPECT_EQ(o.speed, Speed::B19200); }},
                                           Accepted{"ModbusSearch",
                                                    {"--port", "COM3", "--modbus", "search", "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_TRUE(o.modbus);
                                                        // "search" sets both modbus and modbusSearch.
                                                        EXPECT_TRUE(o.modbusSearch);
                                                    }},
                                           Accepted{"HighestModbusAddress",
                                                    {"--port", "COM3", "--modbus", "247", "fw.hex"},
                                                    [](const FlashOptions& o) { EXPECT_EQ(o.modbusAddress, 247); }},
                                           Accepted{"VerifyOnlyWithInstall",
                                                    {"--port", "COM3", "--verify-only", "--install", "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_EQ(o.action, Action::VerifyOnly);
                                                        // With --verify-only, --install runs after the
                                                        // verify, unlike InstallAlone.
                                                        EXPECT_TRUE(o.installAfter);
                                                    }},
                                           Accepted{"InstallAlone",
                                                    {"--port", "COM3", "--install"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_EQ(o.action, Action::InstallOnly);
                                                        // Without a file, --install is the whole action, so
                                                        // installAfter stays false.
                                                        EXPECT_FALSE(o.installAfter);
                                                    }},
                                           Accepted{"QueryVersion",
                                                    {"--port", "COM3", "--query-version"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_EQ(o.action, Action::QueryVersion);
                                                    }},
                                           Accepted{"SetAddress",
                                                    {"--port", "COM3", "--modbus", "5", "--set-address", "9"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_EQ(o.action, Action::SetAddress);
                                                        // The new address and the current one are kept
                                                        // apart: the board at 5 is to become 9.
                                                        EXPECT_EQ(o.newAddress, 9);
                                                        EXPECT_EQ(o.modbusAddress, 5);
                                                    }},
                                           Accepted{"List",
                                                    {"--list"},
                                                    [](const FlashOptions& o) { EXPECT_EQ(o.action, Action::List); }},
                                           Accepted{
                                               "SeveralPortsInTheOrderGiven",
                                               {"--port", "COM3", "-p", "/dev/ttyUSB1", "--port", "COM12", "fw.hex"},
                                               [](const FlashOptions& o) {
                                                   // Each PortName here is {text, isDevice}; the list
                                                   // keeps the order given, and only the device path is
                                                   // true.
                                                   EXPECT_EQ(o.ports,
                                                             (QList<PortName>{{QStringLiteral("COM3"), false},
                                                                              {QStringLiteral("/dev/ttyUSB1"), true},
                                                                              {QStringLiteral("COM12"), false}}));
                                                   EXPECT_EQ(o.ports.first().text, QStringLiteral("COM3"));
                                                   // Three ports make several boards even without a
                                                   // bus.
                                                   EXPECT_TRUE(o.severalBoards());
                                               }},
                                           Accepted{"ModbusBusList",
                                                    {"--port", "COM3", "--modbus", "3, 7,9", "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        // Spaces after the commas are allowed, so "3, 7,9"
                                                        // gives 3, 7, 9.
                                                        EXPECT_EQ(o.modbusAddresses, (QList<int>{3, 7, 9}));
                                                        // With a list, modbusAddress holds its first
                                                        // address.
                                                        EXPECT_EQ(o.modbusAddress, 3);
                                                        EXPECT_FALSE(o.modbusSearch);
                                                        EXPECT_TRUE(o.severalBoards());
                                                    }},
                                           Accepted{"ModbusAll",
                                                    {"--port", "COM3", "--modbus", "ALL", "--install", "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_TRUE(o.modbus);
                                                        // "ALL" is accepted in any case and sets modbusAll,
                                                        // not search.
                                                        EXPECT_TRUE(o.modbusAll);
                                                        EXPECT_FALSE(o.modbusSearch);
                                                        EXPECT_TRUE(o.installAfter);
                                                        EXPECT_TRUE(o.severalBoards());
                                                    }},
                                           Accepted{"OneBoardIsNotSeveral",
                                                    {"--port", "COM3", "--modbus", "5", "fw.hex"},
                                                    [](const FlashOptions& o) { EXPECT_FALSE(o.severalBoards()); }},
                                           Accepted{"FastReportAndDryRun",
                                                    {"--port", "COM3", "--fast", "--report", "out.json", "--dry-run",
                                                     "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_TRUE(o.fast);
                                                        EXPECT_EQ(o.reportPath, QStringLiteral("out.json"));
                                                        EXPECT_TRUE(o.dryRun);
                                                        // --dry-run alone leaves the board options empty, so
                                                        // the simulated boards use their own.
                                                        EXPECT_TRUE(o.dryRunBoard.isEmpty());
                                                    }},
                                           Accepted{
                                               "DryRunWithBoardOptions",
                                               {"--port", "COM3", "--dry-run-with", "--error-at-verify 2", "fw.hex"},
                                               [](const FlashOptions& o) {
                                                   EXPECT_TRUE(o.dryRun);
                                                   // The board options are kept as one string, exactly
                                                   // as given.
                                                   EXPECT_EQ(o.dryRunBoard, QStringLiteral("--error-at-verify 2"));
                                               }},
                                           Accepted{"TraceAndTinyTimeout",
                                                    {"--port", "COM3", "--trace", "--timeout", "0.0001", "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_TRUE(o.trace);
                                                        // 0.0001 s is 0.1 ms, yet timeoutMs is 1, so a tiny
                                                        // positive timeout does not become zero.
                                                        EXPECT_EQ(o.timeoutMs, 1);
                                                    }},
                                           Accepted{"NoRetriesByDefault",
                                                    {"--port", "COM3", "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_EQ(o.retries, 0);
                                                        // No retries, and no automatic speed, unless they
                                                        // are asked for.
                                                        EXPECT_FALSE(o.autoSpeed);
                                                    }},
                                           Accepted{"Retries",
                                                    {"--port", "COM3", "--retries", "3", "fw.hex"},
                                                    [](const FlashOptions& o) { EXPECT_EQ(o.retries, 3); }},
                                           Accepted{"AutoSpeedStartsAtTheFastest",
                                                    {"--port", "COM3", "--speed", "AUTO", "--modbus", "5", "fw.hex"},
                                                    [](const FlashOptions& o) {
                                                        EXPECT_TRUE(o.autoSpeed);
                                                        // AUTO sets autoSpeed and starts at 115200.
                                                        EXPECT_EQ(o.speed, Speed::B115200);
                                                        EXPECT_TRUE(o.modbus);
                                                    }}),
                         [](const ::testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    std::vector<const char*> arguments;
    // The case passes if the error text contains this part anywhere.
    const char* why;  // a part of the message
};

void PrintTo(const Refused& c, std::ostream* os) {
    *os << c.name;
}

class RefusedCommandLine : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedCommandLine, IsAUsageErrorThatSaysWhy) {
    const CommandLine c = parse(GetParam().arguments);
    ASSERT_EQ(c.kind, Kind::Error);
    // A substring check, so the message may say more around the given part.
    EXPECT_TRUE(c.text.contains(QLatin1String(GetParam().why))) << c.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Options, RefusedCommandLine,
    ::testing::Values(
        Refused{"NoPort", {"fw.hex"}, "port"}, Refused{"NoFile", {"--port", "COM3"}, "file"},
        Refused{"TwoFiles", {"--port", "COM3", "a.hex", "b.hex"}, "one file"},
        Refused{"UnknownOption", {"--port", "COM3", "--turbo", "fw.hex"}, "turbo"},
        Refused{"SamePortTwice", {"--port", "COM3", "--port", "COM3", "fw.hex"}, "twice"},
        Refused{"AddressTwiceOnTheBus", {"--port", "COM3", "--modbus", "3,7,3", "fw.hex"}, "twice"},
        Refused{"BusListWithABadAddress", {"--port", "COM3", "--modbus", "3,0,9", "fw.hex"}, "\"0\""},
        Refused{"SetAddressOnABus", {"--port", "COM3", "--modbus", "3,7", "--set-address", "9"}, "--modbus"},
        Refused{"SetAddressOnAll", {"--port", "COM3", "--modbus", "all", "--set-address", "9"}, "--modbus"},
        Refused{"SetAddressOnTwoPorts",
                {"--port", "COM3", "--port", "COM4", "--modbus", "5", "--set-address", "9"},
                "one board"},
        Refused{"ReportWithoutAName", {"--port", "COM3", "--report", "", "fw.hex"}, "--report"},
        Refused{"ListWithFast", {"--list", "--fast"}, "--list"},
        Refused{"PortWithoutNumber", {"--port", "COMx", "fw.hex"}, "COMx"},
        Refused{"PortTooShort", {"--port", "COM", "fw.hex"}, "names no port"},
        Refused{"PortZero", {"--port", "COM0", "fw.hex"}, "names no port"},
        Refused{"PortBeyond16Bits", {"--port", "COM40000", "fw.hex"}, "names no port"},
        Refused{"DeviceNameWithoutPath", {"--port", "ttyUSB0", "fw.hex"}, "device path"},
        Refused{"UsbIdWithoutProduct", {"--port", "usb:0403", "fw.hex"}, "usb:VID:PID"},
        Refused{"UsbIdNotHex", {"--port", "usb:04g3:6001", "fw.hex"}, "\"04g3\""},
        Refused{"UsbIdWithEmptySerial", {"--port", "usb:0403:6001:", "fw.hex"}, "serial number"},
        Refused{
            "SameUsbIdTwiceInAnotherCase", {"--port", "usb:10c4:ea60", "--port", "usb:10C4:EA60", "fw.hex"}, "twice"},
        Refused{"Speed", {"--port", "COM3", "--speed", "57600", "fw.hex"}, "57600"},
        Refused{"ModbusAddressZero", {"--port", "COM3", "--modbus", "0", "fw.hex"}, "1..247"},
        Refused{"ModbusAddressTooHigh", {"--port", "COM3", "--modbus", "248", "fw.hex"}, "1..247"},
        Refused{"ModbusAddressText", {"--port", "COM3", "--modbus", "five", "fw.hex"}, "five"},
        Refused{"ModbusOverUsb", {"--port", "COM3", "--speed", "usb", "--modbus", "5", "fw.hex"}, "usb"},
        Refused{"TimeoutZero", {"--port", "COM3", "--timeout", "0", "fw.hex"}, "timeout"},
        Refused{"RetriesNegative", {"--port", "COM3", "--retries", "-1", "fw.hex"}, "retries"},
        Refused{"RetriesText", {"--port", "COM3", "--retries", "twice", "fw.hex"}, "retries"},
        Refused{"RetriesTooMany", {"--port", "COM3", "--retries", "101", "fw.hex"}, "retries"},
        Refused{"RetriesWithList", {"--list", "--retries", "1"}, "--retries"},
        Refused{"TimeoutNegative", {"--port", "COM3", "--timeout", "-1", "fw.hex"}, "timeout"},
        Refused{"TimeoutText", {"--port", "COM3", "--timeout", "soon", "fw.hex"}, "timeout"},
        Refused{"TimeoutInfinite", {"--port", "COM3", "--timeout", "inf", "fw.hex"}, "timeout"},
        Refused{"VerifyOnlyWithoutFile", {"--port", "COM3", "--verify-only"}, "file"},
        Refused{"QueryVersionWithFile", {"--port", "COM3", "--query-version", "fw.hex"}, "stands alone"},
        Refused{"QueryVersionWithInstall", {"--port", "COM3", "--query-version", "--install"}, "stands alone"},
        Refused{"SetAddressWithoutModbus", {"--port", "COM3", "--set-address", "9"}, "--modbus"},
        Refused{"SetAddressDuringSearch", {"--port", "COM3", "--modbus", "search", "--set-address", "9"}, "--modbus"},
        Refused{"SetAddressOutOfRange", {"--port", "COM3", "--modbus", "5", "--set-address", "256"}, "1..247"},
        Refused{
            "SetAddressWithFile", {"--port", "COM3", "--modbus", "5", "--set-address", "9", "fw.hex"}, "stands alone"},
        Refused{"ListWithPort", {"--list", "--port", "COM3"}, "--list"},
        Refused{"ListWithFile", {"--list", "fw.hex"}, "--list"},
        Refused{"ListWithNoCheck", {"--list", "--no-check"}, "--list"},
        Refused{"CheckWithPort", {"--check", "--port", "COM3", "fw.hex"}, "--check takes only the file"},
        Refused{"CheckWithDryRun", {"--check", "--dry-run", "fw.hex"}, "--dry-run"},
        Refused{"CheckWithNoCheck", {"--check", "--no-check", "fw.hex"}, "--no-check"},
        Refused{"CheckWithList", {"--check", "--list", "fw.hex"}, "--list"},
        Refused{"CheckWithoutFile", {"--check"}, "needs the file"},
        Refused{"NoCheckWithoutFile", {"--port", "COM3", "--no-check", "--query-version"}, "--no-check"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST(Options, HelpAndVersionAreNotRuns) {
    const CommandLine help = parse({"--help"});
    EXPECT_EQ(help.kind, Kind::Help);
    // The help text must mention every option listed here; an option added to the parser but left
    // out of the help is not caught unless it is also added to this list.
    for (const char* option : {"--port", "--speed", "--modbus", "--verify-only", "--install", "--query-version",
                               "--set-address", "--timeout", "--retries", "--trace", "--list", "--quiet", "--fast",
                               "--report", "--dry-run", "--dry-run-with", "--check", "--no-check"})
        EXPECT_TRUE(help.text.contains(QLatin1String(option))) << option;
    // --version is its own kind and carries nothing that is checked.
    EXPECT_EQ(parse({"--version"}).kind, Kind::Version);
}

TEST(Options, CheckIsNoRunAndTakesTheFileAndQuiet) {
    // --check with a file gives the Check kind and keeps the file's name.
    const CommandLine check = parse({"--check", "fw.hex"});
    ASSERT_EQ(check.kind, Kind::Check) << check.text.toStdString();
    EXPECT_EQ(check.options.file, QStringLiteral("fw.hex"));
    EXPECT_FALSE(check.options.quiet);
    // -q before --check is still taken, so quiet applies to the check.
    const CommandLine quiet = parse({"-q", "--check", "fw.hex"});
    ASSERT_EQ(quiet.kind, Kind::Check) << quiet.text.toStdString();
    EXPECT_TRUE(quiet.options.quiet);
}

}  // namespace
}  // namespace vantrel::flasher
