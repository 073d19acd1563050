// A whole run in process: several ports at once, a bus board after board,
// the exit code of the first failure, and the report, on simulated boards
// (one simulator per port, as a dry run has them) and the window's real
// timers.

#include "flasher/flash_run.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "boardsim/simulated_port.h"
#include "common/failure.h"
#include "connection/ports/usb_port.h"
#include "fake_platform.h"
#include "flasher/dry_run.h"
#include "hex_commands.h"

namespace vantrel::testing {
namespace {

using flasher::ExitCode;
using flasher::FlashRun;
using flasher::SimulatedBoards;

// The build supplies VANTREL_EXAMPLES_DIR as a string literal, and adjacent literals join at
// compile time, so the path is fixed when the test is built and no lookup happens at run time.
QString blinkPath() {
    return QStringLiteral(VANTREL_EXAMPLES_DIR "/blink.hex");
}

// What a board must have taken for a download and verify of blink.hex.
std::vector<std::string> everyLineInBothForms() {
    std::vector<std::string> out;
    // Each command is turned into std::string so that the result compares directly with what
    // taken() returns, which is the simulator log's bytes.
    for (const QByteArray& command : downloadAndVerifyCommands(hexFileLines(blinkPath())))
        out.push_back(command.toStdString());
    return out;
}

// The commands a simulator's boards took, without the probe's questions,
// for one address (or all of them).
std::vector<std::string> taken(const boardsim::SimulatedPort& port, std::optional<int> address = std::nullopt) {
    std::vector<std::string> out;
    for (const auto& e : port.log())
        if (e.direction == "RX" && e.bytes != "BOOTi\r\n" && (!address || e.address == address)) out.push_back(e.bytes);
    return out;
}

// A port that shows what it received to its receive event alone: the
// window's 20 ms tick always finds it empty. A run over it goes on only as
// long as every reply is taken through the event, whatever the clock says.
class EventOnlyPort final : public SerialComponent {
  public:
    // Takes ownership of the wrapped port. Every call except the two reads and the receive event
    // passes straight through, so opening, settings and output behave exactly as the inner port's
    // do.
    explicit EventOnlyPort(std::unique_ptr<SerialComponent> inner) : inner_(std::move(inner)) {}
    void setSettings(const QString& settings) override { inner_->setSettings(settings); }
    void setCommPort(qint16 number) override { inner_->setCommPort(number); }
    void setPortOpen(bool open) override { inner_->setPortOpen(open); }
    bool portOpen() const override { return inner_->portOpen(); }
    void setOutput(const QByteArray& data) override { inner_->setOutput(data); }
    // Reports zero bytes outside the receive callback, so a poller sees nothing waiting even when
    // the inner port holds data. Only a read made from inside the event sees the real count.
    qint16 inBufferCount() override { return inEvent_ ? inner_->inBufferCount() : qint16(0); }
    PortLocation location(qint16 number) const override { return inner_->location(number); }
    // Like the count, this hands out the inner port's bytes only while inEvent_ is set. A read
    // from the tick gets an empty array and leaves the data where it is for the next event.
    QByteArray input() override { return inEvent_ ? inner_->input() : QByteArray(); }
    void setReceiveEvent(std::function<void()> onReceive) override {
        // An empty callback is passed on unwrapped, so clearing the receive event on this port
        // also clears it on the inner one. A wrapper around nothing would stay installed.
        if (!onReceive) return inner_->setReceiveEvent({});
        // The wrapper captures this, so this port must outlive the inner port's use of the
        // callback. inEvent_ is raised only for the duration of onReceive; reads made inside it
        // reach the inner port, and reads from anywhere else find nothing.
        inner_->setReceiveEvent([this, onReceive = std::move(onReceive)] {
            inEvent_ = true;
            onReceive();
            inEvent_ = false;
        });
    }

  private:
    // Owned here, and created by the simulated boards' factory before being wrapped.
    std::unique_ptr<SerialComponent> inner_;
    // True only while the inner port's receive callback is running; the two reads above check it.
    bool inEvent_ = false;
};

// AnyTime hands the run the simulated ports as they are. ReceiveEventOnly puts an EventOnlyPort in
// front of every port the factory opens.
enum class Reading { AnyTime, ReceiveEventOnly };

// One run on simulated boards, with what it printed.
struct RunOnSimulatedBoards {
    // Everything the run wrote to standard error, appended in the order it came. The tests search
    // it for messages and for the summary line.
    QString err;
    // Everything the run wrote to standard output, appended the same way.
    QString out;
    // Kept so the tests can look up each port's simulator after the run. The tests take a nullptr
    // from port() to mean that no port of that name was ever opened.
    std::shared_ptr<SimulatedBoards> boards;
    // Created last in the constructor, once the setup is complete, because the setup is moved into
    // it.
    std::unique_ptr<FlashRun> run;

    // `arguments` follow "vantrel-flash"; "@blink" stands for the example
    // file. `boardsPerPort`: the simulated boards' options per port (the
    // dry run's own for the others).
    RunOnSimulatedBoards(std::vector<QString> arguments, const std::map<QString, QString>& boardsPerPort = {},
                         Reading reading = Reading::AnyTime, const std::function<void(FlashRun::Setup&)>& adjust = {}) {
        QStringList args{QStringLiteral("vantrel-flash")};
        // "@blink" is replaced by the example file's full path, and every other argument is passed
        // on unchanged.
        for (QString& a : arguments) args << (a == u"@blink" ? blinkPath() : a);
        const flasher::CommandLine command = flasher::parseCommandLine(args);
        // A failed parse is recorded with the parser's message attached, but construction goes on.
        // A parse that is not a run then shows up as a failed expectation instead of a crash here.
        EXPECT_EQ(command.kind, flasher::CommandLine::Kind::Run) << command.text.toStdString();
        QString why;
        // The simulators start from the board options the dry run itself would use for these
        // command-line options. The per-port options below then override them.
        boards = SimulatedBoards::make(flasher::dryRunBoardOptions(command.options), &why);
        EXPECT_TRUE(boards) << why.toStdString();
        // configure is applied before the run exists, so the named ports' simulators already carry
        // their options when the run first opens them.
        for (const auto& [port, options] : boardsPerPort)
            EXPECT_TRUE(boards->configure(port, options, &why)) << why.toStdString();

        FlashRun::Setup setup;
        setup.plan = flasher::planOf(command.options);
        setup.ports = boards->factory();
        if (reading == Reading::ReceiveEventOnly)
            setup.ports = [ports = setup.ports](const flasher::PortName& name) {
                PortAccess access = ports(name);
                access.port = std::make_unique<EventOnlyPort>(std::move(access.port));
                return access;
            };
        // Both sinks capture this, so the struct must stay at one address for as long as the run
        // lives. No test here copies or moves it.
        setup.err = [this](const QString& t) { err += t; };
        setup.out = [this](const QString& t) { out += t; };
        setup.sleeper = [] { return std::make_unique<FakeSleeper>(); };
        // adjust runs last, so it sees everything set above and may replace any of it. onMachine,
        // for example, wraps the ports factory chosen above.
        if (adjust) adjust(setup);
        run = std::make_unique<FlashRun>(std::move(setup));
    }

    bool go() {
        bool ended = false;
        // Connected before start(), so a finished signal emitted during start itself, as when the
        // run ends before any port opens, still sets the flag.
        QObject::connect(run.get(), &FlashRun::finished, [&ended] { ended = true; });
        run->start();
        // qWaitFor runs the event loop, so the run's timers and port events fire while it waits.
        // It returns false if two minutes pass without finished, and every caller turns that into
        // a failed ASSERT.
        return QTest::qWaitFor([&] { return ended; }, 120000);
    }

    QStringList results() const {
        QStringList r;
        for (const auto& b : run->results())
            r << QStringLiteral("%1 %2").arg(flasher::boardLabel(b.port, b.address), b.result);
        return r;
    }
};

TEST(FlashRun, TwoPortsAtOnceEachBoardTakesEveryLineInBothForms) {
    // Both ports get the dry run's own boards, so each is expected to end with END.
    RunOnSimulatedBoards r({"--port", "COM3", "--port", "COM4", "@blink"});
    ASSERT_TRUE(r.go()) << r.err.toStdString();

    EXPECT_EQ(r.run->exitCode(), ExitCode::Success) << r.err.toStdString();
    EXPECT_EQ(r.results(), (QStringList{QStringLiteral("COM3 END"), QStringLiteral("COM4 END")}));
    for (const char* port : {"COM3", "COM4"}) {
        const boardsim::SimulatedPort* sim = r.boards->port(QLatin1String(port));
        ASSERT_NE(sim, nullptr) << port;
        // Each port is checked on its own log, so a line that went to the wrong port shows up as
        // missing on one port and extra on the other.
        EXPECT_EQ(taken(*sim), everyLineInBothForms()) << port;
    }
    // Both at the same time: each port's first line went out before the
    // other port's last.
    const auto& a = r.boards->port(QStringLiteral("COM3"))->log();
    const auto& b = r.boards->port(QStringLiteral("COM4"))->log();
    // Checking both orders rules out one port finishing before the other began. Had COM3 run
    // wholly first, its last entry would come before COM4's first, and the second check would
    // fail.
    EXPECT_LT(a.front().at, b.back().at);
    EXPECT_LT(b.front().at, a.back().at);
}

struct OrderCase {
    // Used as the test's name suffix by the name generator in the instantiation below.
    const char* name;
    // The ports in the order they are given on the command line; the results and the summary must
    // follow this order.
    std::vector<QString> ports;
    ExitCode code;  // of the first board in the order given that failed
};

class FirstFailureInOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(FirstFailureInOrder, DecidesTheRunsCodeAndNoBoardStopsAnother) {
    // A half-second timeout keeps COM5, whose board stops replying, from holding the run up for
    // the default five seconds.
    std::vector<QString> args{QStringLiteral("--timeout"), QStringLiteral("0.5")};
    for (const QString& p : GetParam().ports) args.insert(args.end(), {QStringLiteral("--port"), p});
    args.push_back(QStringLiteral("@blink"));
    // COM3 and COM5 get failing boards, while COM4 keeps the dry run's own board and must end with
    // END.
    RunOnSimulatedBoards r(args, {{QStringLiteral("COM3"), QStringLiteral("--error-at-verify 2")},
                                  {QStringLiteral("COM5"), QStringLiteral("--no-reply-record 3")}});
    ASSERT_TRUE(r.go()) << r.err.toStdString();

    // With COM3, COM4, COM5 the first failure in the given order is COM3's ERROR, which gives
    // BoardError. With COM4, COM5, COM3 it is COM5's no reply, which gives NoReply, although COM3
    // may fail first in time.
    EXPECT_EQ(r.run->exitCode(), GetParam().code);
    const std::map<QString, QString> expected{{QStringLiteral("COM3"), QStringLiteral("ERROR")},
                                              {QStringLiteral("COM4"), QStringLiteral("END")},
                                              {QStringLiteral("COM5"), QStringLiteral("no reply")}};
    QStringList want;
    // expected.at throws if a case names a port outside the map, so every case must list only
    // COM3, COM4 and COM5.
    for (const QString& p : GetParam().ports) want << p + u' ' + expected.at(p);
    EXPECT_EQ(r.results(), want);
    // The good board got everything although its neighbours failed.
    EXPECT_EQ(taken(*r.boards->port(QStringLiteral("COM4"))), everyLineInBothForms());
    // The outcomes in the order they first appear, then the run's whole time.
    QStringList tally;
    // Each board has a different outcome, so every outcome is counted once, in port order. For
    // NoReplyFirst the line reads "summary: 3 boards: 1 END, 1 no reply, 1 ERROR in 4.2 s", with
    // the time as any digits.
    for (const QString& p : GetParam().ports) tally << QStringLiteral("1 ") + expected.at(p);
    const QRegularExpression summary(QStringLiteral("summary: 3 boards: %1 in \\d+\\.\\d s\n")
                                         .arg(QRegularExpression::escape(tally.join(QStringLiteral(", ")))));
    EXPECT_TRUE(summary.match(r.err).hasMatch()) << r.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(FlashRun, FirstFailureInOrder,
                         ::testing::Values(OrderCase{"ErrorFirst", {"COM3", "COM4", "COM5"}, ExitCode::BoardError},
                                           OrderCase{"NoReplyFirst", {"COM4", "COM5", "COM3"}, ExitCode::NoReply}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlashRun, ABusIsFlashedBoardAfterBoard) {
    // The addresses are given out of numeric order, so the checks below show that the run keeps
    // the order given instead of sorting it.
    RunOnSimulatedBoards r({"--port", "COM3", "--modbus", "9,3,7", "--fast", "@blink"});
    ASSERT_TRUE(r.go()) << r.err.toStdString();

    EXPECT_EQ(r.run->exitCode(), ExitCode::Success) << r.err.toStdString();
    EXPECT_EQ(r.results(), (QStringList{QStringLiteral("COM3 @9 END"), QStringLiteral("COM3 @3 END"),
                                        QStringLiteral("COM3 @7 END")}));
    const boardsim::SimulatedPort& sim = *r.boards->port(QStringLiteral("COM3"));
    // Filtering by address makes each board's check independent of the order in which the boards
    // ran.
    for (int address : {3, 7, 9}) EXPECT_EQ(taken(sim, address), everyLineInBothForms()) << "address " << address;
    // One after the other: the order given, none overlapping the next.
    std::vector<int> order;
    // Consecutive entries for the same address collapse into one. If a board started before the
    // previous one ended, addresses would alternate and repeat, so {9, 3, 7} exactly shows that
    // there was no overlap.
    for (const auto& e : sim.log())
        if (e.direction == "RX" && e.address && (order.empty() || order.back() != *e.address))
            order.push_back(*e.address);
    EXPECT_EQ(order, (std::vector<int>{9, 3, 7}));
    // The per-board line names the port, the address, the result and the file's base name.
    EXPECT_TRUE(r.err.contains(QStringLiteral("COM3 @3: END: blink.hex downloaded and verified")))
        << r.err.toStdString();
}

// On a terminal the run's time left stands under the boards' lines while
// they run, and the summary gives the run's whole time.
TEST(FlashRun, OnATerminalTheRunsTimeLeftFollowsTheBoardsOfTheBus) {
    // Only the style changes; everything else in the setup is as RunOnSimulatedBoards builds it.
    RunOnSimulatedBoards r({"--port", "COM3", "--modbus", "3,7,9", "--fast", "@blink"}, {}, Reading::AnyTime,
                           [](FlashRun::Setup& setup) { setup.style = flasher::Console::Style::Terminal; });
    ASSERT_TRUE(r.go()) << r.err.toStdString();

    EXPECT_EQ(r.run->exitCode(), ExitCode::Success) << r.err.toStdString();
    // Once a board is done the rate is known: the two queued boards have a time.
    const QRegularExpression afterFirst(QStringLiteral("run: 1 of 3 boards done, \\d+:\\d\\d left"));
    EXPECT_TRUE(afterFirst.match(r.err).hasMatch()) << r.err.toStdString();
    // Only the count is checked here, because what follows it on the line is not fixed by this
    // test.
    EXPECT_TRUE(r.err.contains(QStringLiteral("run: 2 of 3 boards done"))) << r.err.toStdString();
    const QRegularExpression summary(QStringLiteral("summary: 3 boards: 3 END in \\d+\\.\\d s\n"));
    EXPECT_TRUE(summary.match(r.err).hasMatch()) << r.err.toStdString();
}

// --fast applies to a dry run: the simulated port announces arriving bytes
// as the real one does, so no reply waits for the window's tick. Over ports
// that hide their bytes from the tick, a whole bus still ends with success.
TEST(FlashRun, AFastDryRunTakesEveryReplyAsItArrives) {
    // Every port is wrapped in EventOnlyPort. A reply left for the tick would stay hidden, and
    // that board would end with no reply after five seconds instead of END.
    RunOnSimulatedBoards r({"--port", "COM3", "--modbus", "3,7,9", "--fast", "--timeout", "5", "@blink"}, {},
                           Reading::ReceiveEventOnly);
    ASSERT_TRUE(r.go()) << r.err.toStdString();

    EXPECT_EQ(r.run->exitCode(), ExitCode::Success) << r.err.toStdString();
    EXPECT_EQ(r.results(), (QStringList{QStringLiteral("COM3 @3 END"), QStringLiteral("COM3 @7 END"),
                                        QStringLiteral("COM3 @9 END")}));
    const boardsim::SimulatedPort& sim = *r.boards->port(QStringLiteral("COM3"));
    // Each address must still have taken every line, so no reply was lost to the hidden tick
    // reads.
    for (int address : {3, 7, 9}) EXPECT_EQ(taken(sim, address), everyLineInBothForms()) << "address " << address;
}

// A port component that opens only what its resolver finds at that moment,
// as the real one does, in front of a simulated board.
class ResolvingPort final : public SerialComponent {
  public:
    // The resolver is kept and asked again at each open; the inner port is the simulated board's
    // port, wrapped in the same way as EventOnlyPort wraps its own.
    ResolvingPort(PortResolver resolver, std::unique_ptr<SerialComponent> inner)
        : resolver_(std::move(resolver)), inner_(std::move(inner)) {}
    void setSettings(const QString& settings) override { inner_->setSettings(settings); }
    void setCommPort(qint16 number) override {
        // Stored because setPortOpen has to ask the resolver about this same number when it opens.
        number_ = number;
        inner_->setCommPort(number);
    }
    void setPortOpen(bool open) override {
        // The resolver is asked again at each open, so a device that appears or disappears between
        // attempts is seen. An empty device throws before the inner port is touched, and closing
        // never consults the resolver.
        if (open && resolver_(number_).device.isEmpty())
            throw Failure(failure::kPortInvalid, QStringLiteral("no such port"));
        inner_->setPortOpen(open);
    }
    bool portOpen() const override { return inner_->portOpen(); }
    void setOutput(const QByteArray& data) override { inner_->setOutput(data); }
    qint16 inBufferCount() override { return inner_->inBufferCount(); }
    QByteArray input() override { return inner_->input(); }
    void setReceiveEvent(std::function<void()> onReceive) override { inner_->setReceiveEvent(std::move(onReceive)); }
    PortLocation location(qint16 number) const override {
        try {
            // A Failure from the resolver becomes a default-constructed PortLocation, so asking
            // for a location never raises it to the caller.
            return resolver_(number);
        } catch (const Failure&) {
            return {};
        }
    }

  private:
    PortResolver resolver_;
    std::unique_ptr<SerialComponent> inner_;
    // Stays 0 until setCommPort is called, and setPortOpen asks the resolver about whatever it
    // holds.
    qint16 number_ = 0;
};

// Builds one listing entry with a device path, a USB vendor and product id and a serial number.
// Other fields keep their defaults.
SerialPortEntry usbAdapter(const char* device, quint16 vendor, quint16 product, const char* serial) {
    SerialPortEntry e;
    e.systemLocation = QString::fromLatin1(device);
    e.vendorId = vendor;
    e.productId = product;
    e.serialNumber = QString::fromLatin1(serial);
    return e;
}

// The machine's ports come from `machine`, asked anew at every call; ports
// named by USB identity open what their resolver finds there.
std::function<void(FlashRun::Setup&)> onMachine(std::function<QList<SerialPortEntry>()> machine) {
    return [machine = std::move(machine)](FlashRun::Setup& setup) {
        // The same function serves both the run's port listing and every resolver, so each listing
        // and each open sees the machine as it is at that call.
        setup.listPorts = machine;
        setup.ports = [ports = setup.ports, machine](const flasher::PortName& name) {
            PortAccess access = ports(name);
            // Ports named by a plain name or device path are passed through untouched.
            if (!name.isUsb) return access;
            access.port = std::make_unique<ResolvingPort>(
                usbPortResolver(*parseUsbPortId(name.text, nullptr), name.text, machine), std::move(access.port));
            return access;
        };
    };
}

QList<SerialPortEntry> twoFtdiAdapters() {
    // Both entries share vendor and product ids and differ only by serial number, so an identity
    // without a serial matches two ports and one with a serial matches at most one.
    return {usbAdapter("/dev/ttyUSB0", 0x0403, 0x6001, "A10K1XYZ"),
            usbAdapter("/dev/ttyUSB1", 0x0403, 0x6001, "A10K2ABC")};
}

TEST(FlashRun, AUsbIdentityReachesItsOneDeviceAndNamesBoth) {
    // The serial A10K2ABC picks the second adapter; COM4 is an ordinary name and takes no part in
    // the lookup.
    RunOnSimulatedBoards r({"--port", "usb:0403:6001:A10K2ABC", "--port", "COM4", "@blink"}, {}, Reading::AnyTime,
                           onMachine(twoFtdiAdapters));
    ASSERT_TRUE(r.go()) << r.err.toStdString();

    EXPECT_EQ(r.run->exitCode(), ExitCode::Success) << r.err.toStdString();
    EXPECT_EQ(r.results(), (QStringList{QStringLiteral("usb:0403:6001:A10K2ABC END"), QStringLiteral("COM4 END")}));
    // The report keeps the identity as the port and the resolved device path separately.
    EXPECT_EQ(r.run->results().front().device, QStringLiteral("/dev/ttyUSB1"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("opening usb:0403:6001:A10K2ABC -> /dev/ttyUSB1")))
        << r.err.toStdString();
    // The simulator is keyed by the identity text as given, not by the device path it resolved to.
    EXPECT_EQ(taken(*r.boards->port(QStringLiteral("usb:0403:6001:A10K2ABC"))), everyLineInBothForms());
}

struct UsbAtStart {
    // Used as the test's name suffix and by PrintTo.
    const char* name;
    std::vector<QString> arguments;
    // The exit code the run must end with.
    ExitCode code;
    // Every board's label and result, in order; empty when the run ends before any board is set
    // up.
    QStringList results;
    QStringList said;  // parts of standard error
};

// gtest calls this when printing a parameter, so failure messages show the case's name instead of
// the whole struct.
void PrintTo(const UsbAtStart& c, std::ostream* os) {
    *os << c.name;
}

class UsbIdentityAtTheStart : public ::testing::TestWithParam<UsbAtStart> {};

TEST_P(UsbIdentityAtTheStart, EndsItsPortBeforeAnythingOpens) {
    // A copy, so the file can be appended without changing the shared parameter.
    std::vector<QString> args = GetParam().arguments;
    args.push_back(QStringLiteral("@blink"));
    RunOnSimulatedBoards r(args, {}, Reading::AnyTime, onMachine(twoFtdiAdapters));
    ASSERT_TRUE(r.go()) << r.err.toStdString();

    EXPECT_EQ(r.run->exitCode(), GetParam().code) << r.err.toStdString();
    EXPECT_EQ(r.results(), GetParam().results);
    for (const QString& part : GetParam().said)
        EXPECT_TRUE(r.err.contains(part)) << part.toStdString() << " in\n" << r.err.toStdString();
    // No simulator exists under either bare identity, which shows that nothing was opened for
    // them. COM4, where a case has it, is not checked.
    for (const QString& port : {QStringLiteral("usb:04d8:000a"), QStringLiteral("usb:0403:6001")})
        EXPECT_EQ(r.boards->port(port), nullptr) << "nothing was opened on " << port.toStdString();
}

// 04d8:000a matches neither adapter, so that port is not opened and the candidates are listed.
// 0403:6001 matches both, which is a usage error with no boards run. On a bus, each address of the
// missing port is reported while COM4's boards still run.
INSTANTIATE_TEST_SUITE_P(
    FlashRun, UsbIdentityAtTheStart,
    ::testing::Values(UsbAtStart{"NoneIsAPortNotOpenedWithTheCandidates",
                                 {"--port", "usb:04d8:000a"},
                                 ExitCode::PortNotOpened,
                                 {"usb:04d8:000a port not opened"},
                                 {"cannot open usb:04d8:000a: no serial port with USB id 04d8:000a",
                                  "/dev/ttyUSB0  USB id 0403:6001  serial number A10K1XYZ",
                                  "/dev/ttyUSB1  USB id 0403:6001  serial number A10K2ABC"}},
                      UsbAtStart{"NoneOnABusLeavesTheOtherPortsRunning",
                                 {"--port", "usb:04d8:000a", "--port", "COM4", "--modbus", "3,7", "--fast"},
                                 ExitCode::PortNotOpened,
                                 {"usb:04d8:000a @3 port not opened", "usb:04d8:000a @7 port not opened", "COM4 @3 END",
                                  "COM4 @7 END"},
                                 {"summary: 4 boards: 2 port not opened, 2 END in "}},
                      UsbAtStart{"SeveralIsAUsageErrorListingThem",
                                 {"--port", "usb:0403:6001", "--port", "COM4"},
                                 ExitCode::Usage,
                                 {},
                                 {"usb:0403:6001 matches 2 serial ports",
                                  "/dev/ttyUSB0  USB id 0403:6001  serial number A10K1XYZ",
                                  "/dev/ttyUSB1  USB id 0403:6001  serial number A10K2ABC"}},
                      UsbAtStart{"SeveralIsAUsageErrorWithTheUsbScanToo",
                                 {"--port", "usb:0403:6001", "--speed", "usb"},
                                 ExitCode::Usage,
                                 {},
                                 {"usb:0403:6001 matches 2 serial ports"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With --speed usb the board's port appears once it is powered: the
// identity is looked for at every attempt of the scan, not once.
TEST(FlashRun, TheUsbScanFindsTheIdentityOnceItsPortAppears) {
    int calls = 0;
    // The number of machine listings that return no ports before the adapters appear.
    constexpr int kAbsent = 4;
    RunOnSimulatedBoards r({"--port", "usb:0403:6001:A10K1XYZ", "--speed", "usb", "--fast", "@blink"}, {},
                           Reading::AnyTime, onMachine([&calls] {
                               ++calls;
                               // Calls one to four see no ports, so the start and the first scan
                               // attempts find nothing. From the fifth call on both adapters are
                               // listed, and the serial number picks /dev/ttyUSB0.
                               return calls <= kAbsent ? QList<SerialPortEntry>{} : twoFtdiAdapters();
                           }));
    ASSERT_TRUE(r.go()) << r.err.toStdString();

    EXPECT_EQ(r.run->exitCode(), ExitCode::Success) << r.err.toStdString();
    EXPECT_GT(calls, kAbsent + 1) << "asked at the start, then at each attempt until it appeared";
    EXPECT_TRUE(r.err.contains(QStringLiteral("waiting for the board's USB port to appear"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("board found on usb:0403:6001:A10K1XYZ -> /dev/ttyUSB0: VER=4.01")))
        << r.err.toStdString();
    // One port and no bus give exactly one board result.
    ASSERT_EQ(r.run->results().size(), 1);
    EXPECT_EQ(r.run->results().front().port, QStringLiteral("usb:0403:6001:A10K1XYZ"));
    EXPECT_EQ(r.run->results().front().device, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(taken(*r.boards->port(QStringLiteral("usb:0403:6001:A10K1XYZ"))), everyLineInBothForms());
}

// The report's keys and their types, as docs/flasher.md documents them.
std::map<QString, QString> documentedReportKeys() {
    // The docs directory comes from a build-time literal. A missing file gives an empty map, and
    // the caller's check of at least 11 keys fails on it.
    QFile doc(QStringLiteral(VANTREL_DOCS_DIR "/flasher.md"));
    if (!doc.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    const QString text = QString::fromUtf8(doc.readAll());
    // The rows are read only from the report section, up to the next level-two heading, so tables
    // in other sections are not taken as report keys.
    const qsizetype from = text.indexOf(QStringLiteral("## The report"));
    const qsizetype to = text.indexOf(QStringLiteral("\n## "), from + 1);
    // Matches a table row such as "| `exit_code` | number |", capturing the key and its type
    // words. static compiles the pattern once for all calls.
    static const QRegularExpression row(QStringLiteral("^\\| `([a-z_0-9]+)` \\| ([a-z ]+) \\|"),
                                        QRegularExpression::MultilineOption);
    std::map<QString, QString> keys;
    for (auto it = row.globalMatch(text.mid(from, to - from)); it.hasNext();) {
        const auto m = it.next();
        // The type capture takes the space before the closing bar, so "number " is trimmed to
        // "number" before it is compared in hasType. A key listed twice keeps its last type.
        keys[m.captured(1)] = m.captured(2).trimmed();
    }
    return keys;
}

bool hasType(const QJsonValue& v, const QString& type) {
    // QJsonValue keeps every JSON number as a double, so "number" tests isDouble. Any type word
    // not listed here returns false, so a newly documented type fails the test until it is added.
    if (type == u"string") return v.isString();
    if (type == u"number") return v.isDouble();
    if (type == u"number or null") return v.isDouble() || v.isNull();
    if (type == u"string or null") return v.isString() || v.isNull();
    return false;
}

TEST(FlashRun, TheReportHasOneObjectPerBoardInItsDocumentedShape) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString report = dir.filePath(QStringLiteral("run.json"));
    // Taken one second early, so a start time written with millisecond precision cannot fall just
    // before it.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    RunOnSimulatedBoards r({"--port", "COM3", "--port", "/dev/ttyFAKE1", "--report", report, "@blink"},
                           {{QStringLiteral("/dev/ttyFAKE1"), QStringLiteral("--error-at-verify 1")}});
    ASSERT_TRUE(r.go()) << r.err.toStdString();
    // ASSERT, because the report checks below depend on the run having ended with exactly this
    // code.
    ASSERT_EQ(r.run->exitCode(), ExitCode::BoardError);

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_TRUE(json.isArray());
    const QJsonArray boards = json.array();
    ASSERT_EQ(boards.size(), 2);

    const std::map<QString, QString> keys = documentedReportKeys();
    // At least 11 documented rows must be found; fewer means the section or its table was not
    // read.
    ASSERT_GE(keys.size(), 11u) << "the documented table was not found";
    QFile hex(blinkPath());
    ASSERT_TRUE(hex.open(QIODevice::ReadOnly));
    // The report's sha256 must equal this lowercase hex digest of the file's bytes.
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(hex.readAll(), QCryptographicHash::Sha256).toHex());
    for (const QJsonValue& value : boards) {
        ASSERT_TRUE(value.isObject());
        const QJsonObject o = value.toObject();
        QStringList present = o.keys();
        QStringList documented;
        for (const auto& [key, type] : keys) {
            documented << key;
            // o.value of an absent key is Undefined, which no type accepts, so a documented key
            // missing from the report fails here.
            EXPECT_TRUE(hasType(o.value(key), type)) << key.toStdString() << " is not a " << type.toStdString();
        }
        present.sort();
        documented.sort();
        // Sorted comparison in both directions: the report may hold neither fewer keys nor any key
        // the table does not document.
        EXPECT_EQ(present, documented);
        EXPECT_EQ(o.value(QStringLiteral("sha256")).toString(), sha);
        EXPECT_TRUE(o.value(QStringLiteral("address")).isNull()) << "plain mode";
        EXPECT_EQ(o.value(QStringLiteral("lines")).toInt(), 12);
        EXPECT_EQ(o.value(QStringLiteral("version")).toString(), QStringLiteral("VER=4.01"));
        const QDateTime started =
            QDateTime::fromString(o.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
        EXPECT_TRUE(started.isValid());
        EXPECT_GE(started, before);
        EXPECT_GT(o.value(QStringLiteral("seconds")).toDouble(), 0.0);
    }
    EXPECT_EQ(boards[0].toObject().value(QStringLiteral("port")).toString(), QStringLiteral("COM3"));
    EXPECT_EQ(boards[0].toObject().value(QStringLiteral("result")).toString(), QStringLiteral("END"));
    EXPECT_EQ(boards[0].toObject().value(QStringLiteral("exit_code")).toInt(), 0);
    EXPECT_EQ(boards[1].toObject().value(QStringLiteral("port")).toString(), QStringLiteral("/dev/ttyFAKE1"));
    EXPECT_EQ(boards[1].toObject().value(QStringLiteral("result")).toString(), QStringLiteral("ERROR"));
    // The failed board's exit_code is 6, the code of the board that made the run end with
    // BoardError; the good board's is 0.
    EXPECT_EQ(boards[1].toObject().value(QStringLiteral("exit_code")).toInt(), 6);
}

TEST(FlashRun, AnUnreadableFileEndsTheRunBeforeAnyPortIsOpened) {
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("run.json"));
    // The report path is valid, while the firmware path does not exist.
    RunOnSimulatedBoards r({"--port", "COM3", "--modbus", "3,7", "--report", report, "/nonexistent/firmware.hex"});
    ASSERT_TRUE(r.go());

    EXPECT_EQ(r.run->exitCode(), ExitCode::FileUnreadable);
    // The run ends before any port opens, yet each board on the bus still gets a result.
    EXPECT_EQ(r.results(),
              (QStringList{QStringLiteral("COM3 @3 file unreadable"), QStringLiteral("COM3 @7 file unreadable")}));
    EXPECT_EQ(r.boards->port(QStringLiteral("COM3")), nullptr) << "no port was touched";
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The report is written even so, with one object per board.
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).array().size(), 2);
}

// blink.hex with the checksum of its fifth line spoilt.
QString writeBadBlink(const QTemporaryDir& dir) {
    QFile in(blinkPath());
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    const QString path = dir.filePath(QStringLiteral("bad.hex"));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    // Only the checksum's last digit changes, to 0xB8 where the record needs 0xB9. If the example
    // file lacks this exact line, replace changes nothing and the copy stays sound.
    out.write(in.readAll().replace(":10004000720ED36E0F0EC16E8A6A93908A7001D8B9",
                                   ":10004000720ED36E0F0EC16E8A6A93908A7001D8B8"));
    return path;
}

TEST(FlashRun, AFileWithABadRecordEndsTheRunBeforeAnyByteReachesAPort) {
    QTemporaryDir dir;
    const QString bad = writeBadBlink(dir);
    // Two ports with two addresses each make four boards, and the results list them port by port,
    // then by address.
    RunOnSimulatedBoards r({"--port", "COM3", "--port", "COM4", "--modbus", "3,7", bad});
    ASSERT_TRUE(r.go());

    EXPECT_EQ(r.run->exitCode(), ExitCode::FileUnreadable);
    EXPECT_EQ(r.results(),
              (QStringList{QStringLiteral("COM3 @3 file unreadable"), QStringLiteral("COM3 @7 file unreadable"),
                           QStringLiteral("COM4 @3 file unreadable"), QStringLiteral("COM4 @7 file unreadable")}));
    EXPECT_EQ(r.boards->port(QStringLiteral("COM3")), nullptr) << "no port was touched";
    EXPECT_EQ(r.boards->port(QStringLiteral("COM4")), nullptr) << "no port was touched";
    // The message names the file, the line number, the whole record, and both the checksum found
    // and the one required.
    EXPECT_TRUE(r.err.contains(QStringLiteral("vantrel-flash: %1 is not a sound HEX file: line 5 "
                                              "\":10004000720ED36E0F0EC16E8A6A93908A7001D8B8\": checksum is 0xB8, "
                                              "the record's bytes need 0xB9")
                                   .arg(bad)))
        << r.err.toStdString();
}

TEST(FlashRun, WithoutTheCheckTheFileIsSentAsItIs) {
    QTemporaryDir dir;
    const QString bad = writeBadBlink(dir);
    // --no-check turns off the file check, so the file with the bad checksum is sent as it is.
    RunOnSimulatedBoards r({"--port", "COM3", "--no-check", bad});
    ASSERT_TRUE(r.go());

    // Only FileUnreadable is ruled out; the board's reply to the bad line does not matter to this
    // test.
    EXPECT_NE(r.run->exitCode(), ExitCode::FileUnreadable) << r.err.toStdString();
    const boardsim::SimulatedPort* port = r.boards->port(QStringLiteral("COM3"));
    ASSERT_NE(port, nullptr);
    const std::vector<std::string> sent = taken(*port);
    // The record is sent with the BOOT prefix and a CR LF ending, as the simulator logged it.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "BOOT:10004000720ED36E0F0EC16E8A6A93908A7001D8B8\r\n"), sent.end())
        << "the bad line reached the board";
}

TEST(FlashRun, AReportThatCannotBeWrittenEndsTheRunAtOnce) {
    // The report's folder does not exist, so the report cannot be created.
    RunOnSimulatedBoards r({"--port", "COM3", "--report", "/nonexistent/folder/run.json", "@blink"});
    ASSERT_TRUE(r.go());

    EXPECT_EQ(r.run->exitCode(), ExitCode::ReportUnwritable);
    // The report failure is found before any port is opened.
    EXPECT_EQ(r.boards->port(QStringLiteral("COM3")), nullptr) << "no port was touched";
    EXPECT_TRUE(r.err.contains(QStringLiteral("cannot write the report /nonexistent/folder/run.json")))
        << r.err.toStdString();
}

}  // namespace
}  // namespace vantrel::testing
