#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "connection/serial_component.h"
#include "loader/platform.h"
#include "session/probe_asks.h"
#include "session/speed.h"

namespace vantrel {

class Loader;

// The most lines a file may have: the loader keeps no more.
inline constexpr int kMaxFileLines = 9000;

// The board a session is for: the one board of a plain line, the board at a
// Modbus address, or whichever answers an address search.
struct Board {
    enum class Kind { Plain, Address, Search };
    Kind kind = Kind::Plain;
    int address = 0;  // Kind::Address: 1..247
    bool operator==(const Board&) const = default;
};

// A file line as it went on the wire.
struct WireLine {
    bool verify = false;
    int line = 0;       // 1-based
    int lineCount = 0;  // of the file
    QByteArray record;  // as loaded
    bool operator==(const WireLine&) const = default;
};

// How one piece of a session's work ended.
struct SessionOutcome {
    enum class Kind {
        Ready,          // open: a bootloader answered and the line has settled
        Searched,       // open with searchAll: the probe asked every address; found() answered
        End,            // a download and its verify pass, or a verify pass, ended with "DOWNLOAD"
        Installed,      // the application answered "VER=" after the install
        Version,        // the version query was answered
        AddressSet,     // the new address was acknowledged
        BoardError,     // the board answered "ERROR"
        BoardFormat,    // the board answered "FORMAT"
        NoBoard,        // the probe gave up (at every speed it tried)
        NoReply,        // nothing answered within the reply bound (and its writes again)
        NoEndOfFile,    // every line was answered "OK" and the last is no end-of-file record
        PortNotOpened,  // the port did not open
        PortLost,       // the port went away
        StartFailed,    // the pass did not start on its lines
        LoaderFailed,   // the loader failed where nobody expected it
    };
    // What the session was doing.
    enum class Work { Open, Transfer, Install, Version, SetAddress };

    Kind kind = Kind::Ready;
    Work work = Work::Open;
    // The reply that decided, as accepted.
    QByteArray reply;
    // The line waiting for its answer when the work ended; the last line a
    // reply with a word answered.
    std::optional<WireLine> inFlight;
    std::optional<WireLine> lastAnswered;
    // Writes of the line in flight (1 when it was never written again).
    int lineWrites = 0;
    // The last command written, without its line end.
    QString lastCommand;
    // The last reply, when it held no reply word.
    QByteArray lastWordless;
    // A failure of the port or of the loader: its number and description.
    std::optional<std::pair<int, QString>> failure;
    // From the first line written to the end of the transfer.
    qint64 transferMs = 0;

    bool succeeded() const {
        return kind == Kind::Ready || kind == Kind::Searched || kind == Kind::End || kind == Kind::Installed ||
               kind == Kind::Version || kind == Kind::AddressSet;
    }
};

// One board's conversation, outside the window: the loader driven through
// its own handlers as an operator would click them, and followed through what
// it announces. Each typed call starts one piece of work and ends in one
// outcome (ended), never from within the call. The session adds what a tool
// needs and the window leaves to its operator: a bound on waiting for a
// reply, file lines written again when their reply does not come or comes
// damaged, the probe's asks left to settle before anything else is written,
// and a search over several speeds.
class Session : public QObject {
    Q_OBJECT
  public:
    struct Setup {
        // The loader's port box text ("COMn") and a component whose port n
        // leads to the port meant.
        QString portBoxText;
        std::unique_ptr<SerialComponent> port;
        std::unique_ptr<Sleeper> sleeper;  // the thread's own when none
        // The speeds to open at, in turn: the next is tried when no board
        // answers `asksPerSpeed` version queries at one (a search asks its
        // addresses instead).
        QList<Speed> speeds{Speed::B115200};
        int asksPerSpeed = 10;
        bool modbus = false;
        Board board;
        // With a search: go on past every board that answers until the probe
        // has asked every address (outcome Searched).
        bool searchAll = false;
        int replyMs = 5000;  // reply bound, from the last write
        int retries = 0;     // writes again of a file line
        bool fast = false;   // take replies as they arrive, not only at the receive tick
    };

    explicit Session(Setup setup, QObject* parent = nullptr);
    ~Session() override;

    // --- The work (each ends in ended()) ---------------------------------
    // Opens the port and probes for the bootloader.
    void open();
    // A download and its verify pass, or a verify pass alone, on these lines.
    void download(const QList<QByteArray>& lines);
    void verify(const QList<QByteArray>& lines);
    void install();
    void queryVersion();
    // The board at the session's address takes `address` (1..247).
    void setAddress(int address);
    // Closes the port and stops whatever runs; no outcome follows.
    void close();

    // --- What it knows ---------------------------------------------------
    // Where the port box number leads now; an empty device when the port
    // cannot say.
    PortLocation location() const;
    Speed speed() const { return speed_; }
    int speedIndex() const { return speedIndex_; }
    int speedCount() const { return static_cast<int>(setup_.speeds.size()); }
    // A board answered at speed() (a speed search found it).
    bool speedAnswered() const { return speedAnswered_; }
    const Board& board() const { return setup_.board; }
    bool searching() const { return setup_.board.kind == Board::Kind::Search; }
    // The probe's answer: the bootloader's version.
    const QString& version() const { return version_; }
    // The Modbus address the last reply came from; -1 in plain mode or none yet.
    int replyAddress() const { return replyAddress_; }
    // With searchAll: the addresses that answered, in that order.
    const QList<int>& found() const { return found_; }
    // File lines written again, over the whole session.
    int retries() const { return retries_; }
    // The reply bound.
    int replyMs() const { return setup_.replyMs; }
    int retriesAllowed() const { return setup_.retries; }
    bool isClosed() const;

  signals:
    // Progress, as it happens.
    void opening();            // the port opens at speed()
    void waitingForUsbPort();  // a USB board's port is waited for
    void probing();            // the version is asked for
    void speedFound();         // a speed search found the board at speed()
    void trying(vantrel::Speed tried, vantrel::Speed next);
    // A board answered the probe at `address` (-1 on a plain line) with
    // `reply`; in a search with searchAll once per address.
    void boardFound(int address, const QByteArray& reply);
    void transferStarted(bool verifyOnly, int lines);
    void lineSent(bool verify, int line, int lineCount);
    // A file line is written again: the `count`th time for this line within
    // the bound; `damaged` is what came instead of a reply (empty: nothing).
    void writingAgain(int count, const vantrel::WireLine& line, const QByteArray& damaged);
    void installing();
    void settingAddress(int address);
    // A message box of the loader. `aboutPort`: the text is the port box's
    // text and then `text` (the loader names the port by its box).
    void loaderSaid(const QString& title, const QString& text, bool aboutPort);
    // The work ended.
    void ended(const vantrel::SessionOutcome& outcome);

  private:
    enum class Step { Idle, Opening, Probing, Settling, Transfer, Installing, Querying, SettingAddress, Done };
    using Outcome = SessionOutcome;

    void configureLoader();
    void openAtSpeed();
    void boardAnswered();
    void settleThenReady();
    void startPass(bool verifyOnly, const QList<QByteArray>& lines);
    bool speedsLeft() const { return speedIndex_ + 1 < setup_.speeds.size(); }
    void tryNextSpeed();

    // What the loader announces.
    void onCommandWritten(const QByteArray& command, const QByteArray& frame);
    void onLineSent(bool verify, int line, int lineCount, const QByteArray& record);
    void onReplyAccepted(const QByteArray& reply, int address);
    void onReplyInterpreted(int outcome);
    // A reply during a transfer or to a new address.
    void onWorkReply(int outcome);
    void onOpenFailed(int number, const QString& description);
    void onProbeGaveUp();
    void onStartFailed(int number, const QString& description);
    void onReplyDamaged(const QByteArray& characters);
    void onPortLost();
    void onHandlerFailed(int number, const QString& description);
    void onMessage(const QString& text, const QString& title);
    void onDeadline();
    void retryLine(const QByteArray& damaged = QByteArray());
    void onQuiet();
    bool passEndedWithoutEndOfFile() const;

    void click(void (Loader::*handler)());
    void armDeadline();
    std::optional<WireLine> inFlight() const;
    // Ends the work now: the timers stop, and a failure closes the port as
    // the operator would; ended() follows from the event loop.
    void end(Outcome::Kind kind, Outcome outcome = {});
    void endLater(Outcome::Kind kind, Outcome outcome = {});

    Setup setup_;
    std::unique_ptr<Loader> loader_;
    Step step_ = Step::Idle;
    Outcome::Work work_ = Outcome::Work::Open;
    QTimer deadline_;
    bool deadlineArmed_ = false;
    ProbeAsks asks_;
    QTimer settle_;
    // After a write again: the line must stay quiet this long before the
    // next line goes, so that a late second reply finds no line to move on.
    QTimer quiet_;
    bool retryHold_ = false;
    // Since the last command was written, and the longest any reply with a
    // word has taken after its command (-1: none seen yet).
    QElapsedTimer sinceWrite_;
    qint64 slowestReplyMs_ = -1;
    QElapsedTimer clock_;  // the probe's asks are timed by it
    int retries_ = 0;
    int lineRetries_ = 0;               // of the line in flight
    std::pair<bool, int> retryLine_{};  // (verify, line) lineRetries_ counts for
    Speed speed_ = Speed::B115200;
    int speedIndex_ = 0;
    int asksAtSpeed_ = 0;
    bool speedAnswered_ = false;
    QElapsedTimer transferStart_;
    std::optional<WireLine> lastAnswered_;
    QString lastCommand_;
    QByteArray lastWordless_;
    int replyAddress_ = -1;
    std::optional<std::pair<int, QString>> lastOpenFailure_;
    bool portMessageDue_ = false;  // the loader's next box is about its port
    QString version_;
    QList<int> found_;
    bool ending_ = false;  // an outcome is on its way
};

}  // namespace vantrel
