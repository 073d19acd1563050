// One board's session against the simulated board, at the level of its typed
// calls and outcomes: what ended the work, which line was in flight, which
// was answered last, the reply, and what went on the wire.

#include "session/session.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include "boardsim/simulated_port.h"
#include "fake_platform.h"
#include "qt_printers.h"

namespace vantrel::testing {
namespace {

using Kind = SessionOutcome::Kind;

// Reads the example HEX file into one entry per non-blank line, trimmed so CRLF endings lose their
// '\r'. If the file cannot be opened, the test fails and the list comes back empty.
QList<QByteArray> blinkLines() {
    QFile file(QStringLiteral(VANTREL_EXAMPLES_DIR "/blink.hex"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines;
    for (const QByteArray& l : file.readAll().split('\n'))
        if (!l.trimmed().isEmpty()) lines << l.trimmed();
    return lines;
}

// What the session is asked once the board answered.
enum class Work { Download, Verify, Install, Version, SetAddress9, None };

// Builds a simulated board from option text, hands it to a Session and collects every outcome the
// session's ended signal carries, in order.
struct Rig {
    // Taken before the port is moved into the setup, so a test can still read the board's commands
    // and port state for as long as the session lives.
    const boardsim::SimulatedPort* board = nullptr;  // the session owns it
    std::unique_ptr<Session> session;
    QList<SessionOutcome> outcomes;

    // Defaults are port box COM3, a fake sleeper, a 500 ms reply wait and fast mode. `adjust` runs
    // after them, so a case can override any of them, such as retries, modbus or the address
    // searched for.
    Rig(const QString& boardOptions, std::function<void(Session::Setup&)> adjust = {}) {
        const boardsim::ParseResult parsed = boardsim::parseOptionText(boardOptions.toStdString());
        // Bad option text shows up here as a parse error rather than as a confusing outcome later.
        EXPECT_EQ(parsed.error, "");
        auto simulated = std::make_unique<boardsim::SimulatedPort>(parsed.options, boardsim::steadyClock());
        board = simulated.get();
        Session::Setup setup;
        setup.portBoxText = QStringLiteral("COM3");
        setup.port = std::move(simulated);
        setup.sleeper = std::make_unique<FakeSleeper>();
        setup.replyMs = 500;
        setup.fast = true;
        if (adjust) adjust(setup);
        session = std::make_unique<Session>(std::move(setup));
    }

    // Opens, runs `work` once the board answered, and waits for its outcome.
    bool run(Work work, const QList<QByteArray>& lines = blinkLines()) {
        // Every outcome is recorded, but only a Ready starts the work. Failure outcomes and the
        // work's own outcome return at once, so the work runs a single time after the open.
        QObject::connect(session.get(), &Session::ended, [this, work, lines](const SessionOutcome& o) {
            outcomes << o;
            if (o.kind != Kind::Ready) return;
            switch (work) {
                case Work::Download:
                    session->download(lines);
                    return;
                case Work::Verify:
                    session->verify(lines);
                    return;
                case Work::Install:
                    session->install();
                    return;
                case Work::Version:
                    session->queryVersion();
                    return;
                case Work::SetAddress9:
                    session->setAddress(9);
                    return;
                case Work::None:
                    return;
            }
        });
        // The handler is connected before open() so an outcome emitted during open is not missed.
        session->open();
        // A non-Ready last outcome means the work ended, or the open failed. With Work::None the
        // Ready itself is the end. It returns false if neither comes within 30 s.
        return QTest::qWaitFor(
            [this, work] { return !outcomes.isEmpty() && (outcomes.back().kind != Kind::Ready || work == Work::None); },
            30000);
    }

    // Only valid once at least one outcome arrived.
    const SessionOutcome& last() const { return outcomes.back(); }
};

// The expected wire line for 1-based record `n` of the example file, with the file's record count.
// `verify` picks the verify pass over the download pass.
std::optional<WireLine> line(bool verify, int n) {
    const QList<QByteArray> lines = blinkLines();
    return WireLine{verify, n, static_cast<int>(lines.size()), lines[n - 1]};
}

// `during` is the piece of work the final outcome is reported for, and `retries` is the count the
// session reports afterwards. `replyStartsWith` is a prefix, so an empty one accepts any reply.
struct OutcomeCase {
    const char* name;
    QString boardOptions;
    std::function<void(Session::Setup&)> adjust;
    Work work;
    Kind kind;
    SessionOutcome::Work during;
    std::optional<WireLine> inFlight;
    std::optional<WireLine> lastAnswered;
    QByteArray replyStartsWith;
    int retries;
};

// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(SessionOutcomes, EndTheWorkWithWhatTheFaceNeedsToSayWhy) {
    const OutcomeCase& c = GetParam();
    Rig r(c.boardOptions, c.adjust);
    ASSERT_TRUE(r.run(c.work)) << "the work never ended";

    // One outcome per piece of work: the open, then the work asked for.
    const bool opened = c.during != SessionOutcome::Work::Open;
    ASSERT_EQ(r.outcomes.size(), opened ? 2 : 1);
    if (opened) {
        EXPECT_EQ(r.outcomes.front().kind, Kind::Ready);
    }
    const SessionOutcome& o = r.last();
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.work, c.during);
    EXPECT_EQ(o.inFlight, c.inFlight);
    EXPECT_EQ(o.lastAnswered, c.lastAnswered);
    EXPECT_TRUE(o.reply.startsWith(c.replyStartsWith)) << o.reply.toStdString();
    EXPECT_EQ(r.session->retries(), c.retries);
    // A failure closes the port at once; work that another may follow leaves
    // it open until the face closes it.
    EXPECT_EQ(r.session->isClosed(), !(o.kind == Kind::Ready || o.kind == Kind::End));
    // After whatever outcome, close() must leave both the session and the simulated board's port
    // closed.
    r.session->close();
    EXPECT_TRUE(r.session->isClosed());
    EXPECT_FALSE(r.board->portOpen());
}

// Allows lines to be written again after a silent or damaged reply. The cases below that use it
// expect exactly one extra write.
const auto kRetries2 = [](Session::Setup& s) { s.retries = 2; };

INSTANTIATE_TEST_SUITE_P(
    Session, SessionOutcomes,
    ::testing::Values(OutcomeCase{"DownloadAndVerify",
                                  {},
                                  {},
                                  Work::Download,
                                  Kind::End,
                                  SessionOutcome::Work::Transfer,
                                  std::nullopt,
                                  line(true, 12),
                                  "DOWNLOAD",
                                  0},
                      OutcomeCase{"VerifyAFlashedBoard",
                                  "--flashed " VANTREL_EXAMPLES_DIR "/blink.hex",
                                  {},
                                  Work::Verify,
                                  Kind::End,
                                  SessionOutcome::Work::Transfer,
                                  std::nullopt,
                                  line(true, 12),
                                  "DOWNLOAD",
                                  0},
                      OutcomeCase{"ErrorInTheVerifyPass",
                                  "--error-at-verify 3",
                                  {},
                                  Work::Download,
                                  Kind::BoardError,
                                  SessionOutcome::Work::Transfer,
                                  line(true, 3),
                                  line(true, 3),
                                  "ERROR",
                                  0},
                      OutcomeCase{"FormatForARecord",
                                  "--replace-reply 3:FORMAT",
                                  {},
                                  Work::Download,
                                  Kind::BoardFormat,
                                  SessionOutcome::Work::Transfer,
                                  line(false, 2),
                                  line(false, 2),
                                  "FORMAT",
                                  0},
                      OutcomeCase{"SilentRecord",
                                  "--no-reply-record 5",
                                  {},
                                  Work::Download,
                                  Kind::NoReply,
                                  SessionOutcome::Work::Transfer,
                                  line(false, 5),
                                  line(false, 4),
                                  "",
                                  0},
                      // The board is silent once; the line written again is answered.
                      OutcomeCase{"SilentRecordWrittenAgain", "--no-reply-record 5", kRetries2, Work::Download,
                                  Kind::End, SessionOutcome::Work::Transfer, std::nullopt, line(true, 12), "DOWNLOAD",
                                  1},
                      OutcomeCase{"DamagedReplyWrittenAgain", "--modbus 5 --bad-crc-reply 4",
                                  [](Session::Setup& s) {
                                      // The setup's modbus address must match the simulated
                                      // board's --modbus 5, or the open would find nobody. The
                                      // damaged reply to record 4 costs one retry.
                                      s.retries = 2;
                                      s.modbus = true;
                                      s.board = Board{Board::Kind::Address, 5};
                                  },
                                  Work::Download, Kind::End, SessionOutcome::Work::Transfer, std::nullopt,
                                  line(true, 12), "DOWNLOAD", 1},
                      OutcomeCase{"PortHangsUp",
                                  "--unplug-after 4",
                                  {},
                                  Work::Download,
                                  Kind::PortLost,
                                  SessionOutcome::Work::Transfer,
                                  line(false, 5),
                                  line(false, 4),
                                  "",
                                  0},
                      OutcomeCase{"Version",
                                  {},
                                  {},
                                  Work::Version,
                                  Kind::Version,
                                  SessionOutcome::Work::Version,
                                  std::nullopt,
                                  std::nullopt,
                                  "VER=",
                                  0},
                      OutcomeCase{"Install",
                                  {},
                                  {},
                                  Work::Install,
                                  Kind::Installed,
                                  SessionOutcome::Work::Install,
                                  std::nullopt,
                                  std::nullopt,
                                  "VER=APP",
                                  0},
                      OutcomeCase{"SetAddress", "--modbus 5",
                                  [](Session::Setup& s) {
                                      s.modbus = true;
                                      s.board = Board{Board::Kind::Address, 5};
                                  },
                                  Work::SetAddress9, Kind::AddressSet, SessionOutcome::Work::SetAddress, std::nullopt,
                                  std::nullopt, "ADR=09", 0},
                      OutcomeCase{"NobodyAtTheAddress", "--modbus 7",
                                  [](Session::Setup& s) {
                                      // The board sits at 7 while the session asks for 5, at two
                                      // speeds with two asks each. The open gives up with NoBoard,
                                      // so only one outcome arrives.
                                      s.modbus = true;
                                      s.board = Board{Board::Kind::Address, 5};
                                      s.speeds = {Speed::B115200, Speed::B19200};
                                      s.asksPerSpeed = 2;
                                  },
                                  Work::Download, Kind::NoBoard, SessionOutcome::Work::Open, std::nullopt, std::nullopt,
                                  "", 0}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// The board listens at 9600 while the session starts at 115200. trying fires once per change of
// speed, so the three speeds give two (from, to) pairs, and the session ends at 9600 with a
// version reply.
TEST(Session, ASpeedSearchOpensAgainAtTheNextSpeedUntilTheBoardAnswers) {
    Rig r(QStringLiteral("--line-speed 9600"), [](Session::Setup& s) {
        s.speeds = {Speed::B115200, Speed::B19200, Speed::B9600};
        s.asksPerSpeed = 2;
    });
    QList<std::pair<Speed, Speed>> tried;
    QObject::connect(r.session.get(), &Session::trying, [&](Speed from, Speed to) { tried.append({from, to}); });
    ASSERT_TRUE(r.run(Work::None));
    EXPECT_EQ(r.last().kind, Kind::Ready);
    EXPECT_EQ(r.session->speed(), Speed::B9600);
    EXPECT_TRUE(r.session->speedAnswered());
    EXPECT_EQ(tried, (QList<std::pair<Speed, Speed>>{{Speed::B115200, Speed::B19200}, {Speed::B19200, Speed::B9600}}));
    EXPECT_TRUE(r.session->version().startsWith(QStringLiteral("VER=")));
}

// The bus holds boards at 3 and 7. A full search announces each through boardFound in address
// order, then ends Searched with the port already closed, unlike a plain Ready.
TEST(Session, ASearchOfTheBusGoesPastEveryBoardToTheEnd) {
    Rig r(QStringLiteral("--modbus 3,7"), [](Session::Setup& s) {
        s.modbus = true;
        s.board = Board{Board::Kind::Search, 0};
        s.searchAll = true;
    });
    QList<int> announced;
    QObject::connect(r.session.get(), &Session::boardFound,
                     [&](int address, const QByteArray&) { announced << address; });
    ASSERT_TRUE(r.run(Work::None));
    EXPECT_EQ(r.last().kind, Kind::Searched);
    EXPECT_EQ(r.session->found(), (QList<int>{3, 7}));
    EXPECT_EQ(announced, (QList<int>{3, 7}));
    EXPECT_TRUE(r.session->isClosed());
}

TEST(Session, AFileWithoutAnEndOfFileRecordEndsAfterItsLastLineIsAnswered) {
    Rig r({});
    const QList<QByteArray> lines{":020000040000FA", ":0400000020EF00F0FD"};
    ASSERT_TRUE(r.run(Work::Download, lines));
    EXPECT_EQ(r.last().kind, Kind::NoEndOfFile);
    EXPECT_EQ(r.last().lastAnswered, (WireLine{false, 2, 2, lines[1]}));
    // Nothing was sent round again.
    std::vector<std::string> commands = r.board->commands();
    // Drops every "BOOTi\r\n" command, however often it was sent, so the comparison covers only
    // the record lines. Each must have gone out once, with a BOOT prefix and CRLF.
    std::erase(commands, std::string("BOOTi\r\n"));
    EXPECT_EQ(commands, (std::vector<std::string>{"BOOT:020000040000FA\r\n", "BOOT:0400000020EF00F0FD\r\n"}));
}

TEST(Session, TheLoadersPortMessagesAreToldApartFromItsOthers) {
    // Only COM9 exists: the loader's "not available" box names the port by its box.
    Rig r(QStringLiteral("--com 9"));
    QList<std::pair<QString, bool>> said;
    QObject::connect(r.session.get(), &Session::loaderSaid, [&](const QString&, const QString& text, bool aboutPort) {
        said.append({text, aboutPort});
    });
    ASSERT_TRUE(r.run(Work::Download));
    EXPECT_EQ(r.last().kind, Kind::PortNotOpened);
    ASSERT_TRUE(r.last().failure.has_value());
    // Exactly one loader message, flagged as about the port, and its text must not begin with the
    // name typed in the port box.
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.front().second);
    EXPECT_FALSE(said.front().first.startsWith(QStringLiteral("COM3"))) << said.front().first.toStdString();
}

}  // namespace
}  // namespace vantrel::testing
