/*
 * Runs one board's work on one port through a Session and tells the user about it through a
 * Console. The constructor builds the session's setup from the plan, the target, the action and an
 * optional fixed speed, and turns each session signal into a console line. start() reads the file
 * if the action needs it, then opens the session. Every session ending goes through onEnded: Ready
 * hands off to runAction, End can chain an install, and every other outcome becomes an exit code
 * and message through finish(). finish() runs once, records the code, message and elapsed time,
 * closes the session and emits finished() from the event loop; result() then reads the job and
 * session state.
 */
#include "flasher/flash_job.h"

#include <algorithm>
#include <iterator>

#include <QFileInfo>
#include <QTimer>

#include "connection/port_naming.h"
#include "connection/ports/open_hints.h"

namespace vantrel::flasher {
namespace {

using Kind = SessionOutcome::Kind;

// Characters that made no reply, for a message: printable ones as they
// are, line ends as \r and \n, the others as \xHH; at most 40 shown.
QString quotedBytes(const QByteArray& bytes) {
    // Quotes and backslashes go to \xHH too, so the quoted text cannot be misread. For example,
    // the bytes A, CR and 0x01 give "A\r\x01". A 50-byte input shows its first 40 bytes, then an
    // ellipsis after the closing loop.
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < std::min<qsizetype>(bytes.size(), 40); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The cast to unsigned char keeps bytes above 0x7F positive, so a byte such as 0xE9 (233)
        // fails the printable test and is shown as \xE9.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            out += QChar(c);
        else if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else
            out += QString::asprintf("\\x%02X", c);
    }
    // The ellipsis appears only when bytes were cut off, never for an input of exactly 40.
    if (bytes.size() > 40) out += QStringLiteral("...");
    return out + QStringLiteral("\"");
}

// 'g' with six significant digits drops trailing zeros: 1500 ms gives "1.5 s" and 2000 ms gives "2
// s".
QString seconds(qint64 ms) {
    return QString::number(ms / 1000.0, 'g', 6) + QStringLiteral(" s");
}

// A reply or command as text for a message: without its line end.
QString shown(const QByteArray& bytes) {
    // trimmed() removes whitespace at both ends, so a leading space in a reply goes as well as the
    // trailing CR/LF.
    return QString::fromLatin1(bytes).trimmed();
}

QString describe(const WireLine& l) {
    return QStringLiteral("%1 line %2 of %3 (%4)")
        .arg(passName(l.verify ? Pass::Verify : Pass::Download))
        .arg(l.line)
        .arg(l.lineCount)
        .arg(QString::fromLatin1(l.record));
}

// A given speed replaces the plan's whole speed list with that single entry, so the session tries
// only that speed. A Search action makes the session search every address instead of using the
// target's.
Session::Setup sessionSetup(const FlashPlan& plan, std::optional<Speed> speed, const Target& target, Action action) {
    Session::Setup s;
    s.speeds = speed ? QList<Speed>{*speed} : plan.line.speeds;
    s.asksPerSpeed = kAutoSpeedAsks;
    s.modbus = plan.line.modbus;
    s.board = target.board();
    s.searchAll = action == Action::Search;
    s.replyMs = plan.limits.replyMs;
    s.retries = plan.line.retries;
    s.fast = plan.line.fast;
    return s;
}

}  // namespace

FlashJob::FlashJob(Setup setup, Console& console, QObject* parent)
    : QObject(parent),
      plan_(std::move(setup.plan)),
      target_(setup.target ? *setup.target : firstTarget(plan_)),
      action_(setup.action.value_or(plan_.action)),
      console_(console) {
    // The port, its box text and the sleeper are moved out of the setup here, after sessionSetup
    // has read the plan, target and speed.
    Session::Setup s = sessionSetup(plan_, setup.speed, target_, action_);
    s.portBoxText = setup.port.portBoxText;
    s.port = std::move(setup.port.port);
    s.sleeper = std::move(setup.sleeper);
    session_ = std::make_unique<Session>(std::move(s));

    // Every connection uses this job as context and is made before start(), so no session signal
    // is missed and none reaches a destroyed job.
    Session* ss = session_.get();
    connect(ss, &Session::ended, this, &FlashJob::onEnded);
    connect(ss, &Session::opening, this, &FlashJob::onOpening);
    connect(ss, &Session::waitingForUsbPort, this, [this] {
        console_.info(QStringLiteral("waiting for the board's USB port to appear: power the board now"));
    });
    connect(ss, &Session::probing, this,
            [this] { console_.info(QStringLiteral("asking the bootloader for its version")); });
    connect(ss, &Session::speedFound, this, [this] {
        // When speedFound fires, session_->speed() is the speed that answered.
        console_.info(QStringLiteral("speed: the board answers at %1 bit/s").arg(bitsPerSecond(session_->speed())));
    });
    connect(ss, &Session::trying, this, [this](Speed tried, Speed next) {
        console_.info(QStringLiteral("no answer at %1 bit/s; trying %2 bit/s")
                          .arg(bitsPerSecond(tried))
                          .arg(bitsPerSecond(next)));
    });
    connect(ss, &Session::boardFound, this, &FlashJob::onBoardFound);
    connect(ss, &Session::transferStarted, this, [this](bool verifyOnly, int lines) {
        console_.info(
            QStringLiteral("%1 %2: %3 lines")
                .arg(verifyOnly ? QStringLiteral("verifying against") : QStringLiteral("downloading"), fileName())
                .arg(lines));
        // A download runs two passes (download, then verify) over the lines, and a verify-only run
        // runs one.
        console_.beginTransfer(lines, verifyOnly ? 1 : 2);
    });
    connect(ss, &Session::lineSent, this, [this](bool verify, int line, int lineCount) {
        console_.lineSent(verify ? Pass::Verify : Pass::Download, line, lineCount);
    });
    connect(ss, &Session::writingAgain, this, &FlashJob::onWritingAgain);
    connect(ss, &Session::installing, this,
            [this] { console_.info(QStringLiteral("installing: BOOTg, then VER a second later")); });
    connect(ss, &Session::settingAddress, this, [this](int address) {
        console_.info(
            QStringLiteral("giving the board at address %1 the new address %2").arg(target_.address).arg(address));
    });
    connect(ss, &Session::loaderSaid, this, [this](const QString& title, const QString& text, bool aboutPort) {
        // When the loader's text concerns the port, the target's port text is put directly in
        // front of it.
        console_.error(QStringLiteral("%1: %2").arg(title, aboutPort ? target_.port.text + text : text));
    });
}

FlashJob::~FlashJob() = default;

void FlashJob::start() {
    // started_ is the wall-clock start for the result. elapsed_ is a monotonic timer that finish()
    // reads for the duration.
    started_ = QDateTime::currentDateTimeUtc();
    elapsed_.start();
    // Only the transfer actions need file lines. If the plan already carries a file, it is not
    // read again here.
    if ((action_ == Action::DownloadVerify || action_ == Action::VerifyOnly) && !plan_.file) {
        // Read before the board is touched: a missing file should not cost a
        // probe.
        QString why;
        if (!readPlannedFile(plan_, &why)) {
            // finishLater goes through a zero-length timer, so the error line and the finished
            // state appear only once the event loop runs. The session is never opened.
            finishLater(ExitCode::FileUnreadable, why);
            return;
        }
    }
    session_->open();
}

// Builds the "opening" line. For example, a serial speed tried first out of three gives "opening
// <location> (<n> bit/s, speed 1 of 3 to try)". USB replaces the bit/s part, and Modbus adds
// either the search or the fixed address.
void FlashJob::onOpening() {
    const Speed speed = session_->speed();
    QString how = QStringLiteral("%1 bit/s").arg(bitsPerSecond(speed));
    if (speed == Speed::Usb) how = QStringLiteral("USB");
    if (session_->speedCount() > 1)
        how += QStringLiteral(", speed %1 of %2 to try").arg(session_->speedIndex() + 1).arg(session_->speedCount());
    if (action_ == Action::Search)
        how += QStringLiteral(", searching Modbus addresses 1 to 127");
    else if (plan_.line.modbus)
        how += session_->searching() ? QStringLiteral(", Modbus address search")
                                     : QStringLiteral(", Modbus address %1").arg(target_.address);
    console_.info(QStringLiteral("opening %1 (%2)").arg(describeLocation(), how));
}

// Until the session knows a device (for example, a USB port that has not appeared yet), this falls
// back to the port text the user gave.
QString FlashJob::describeLocation() const {
    const PortLocation location = session_->location();
    return location.device.isEmpty() ? target_.port.text : vantrel::describeLocation(location);
}

// In a search, each answering board gets its own line and the search goes on; no "board found"
// summary line follows.
void FlashJob::onBoardFound(int address, const QByteArray& reply) {
    if (action_ == Action::Search) {
        console_.info(QStringLiteral("board found at Modbus address %1: %2").arg(address).arg(shown(reply)));
        return;
    }
    QString where;
    if (plan_.line.modbus) where = QStringLiteral(" at Modbus address %1").arg(address);
    // A USB board's port exists only now: say which device it became.
    if (session_->speed() == Speed::Usb && !session_->location().device.isEmpty())
        where += QStringLiteral(" on ") + describeLocation();
    console_.info(QStringLiteral("board found%1: %2").arg(where, shown(reply)));
}

// An empty damaged buffer means the reply timed out; otherwise it holds the garbled bytes that
// came back. count is out of the plan's retries.
void FlashJob::onWritingAgain(int count, const WireLine& line, const QByteArray& damaged) {
    if (damaged.isEmpty())
        console_.info(QStringLiteral("retry %1 of %2: no reply within %3 to %4; writing it again")
                          .arg(count)
                          .arg(plan_.line.retries)
                          .arg(seconds(plan_.limits.replyMs), describe(line)));
    else
        console_.info(QStringLiteral("retry %1 of %2: the reply to %3 arrived damaged (%4); writing it again")
                          .arg(count)
                          .arg(plan_.line.retries)
                          .arg(describe(line), quotedBytes(damaged)));
}

// Called only when the session reports Ready. Download and verify use plan_.file's lines, which
// start() requires to be read for those actions. Search and List fall out of the switch and end
// the job as Internal.
void FlashJob::runAction() {
    switch (action_) {
        case Action::DownloadVerify:
            session_->download(plan_.file->lines);
            return;
        case Action::VerifyOnly:
            session_->verify(plan_.file->lines);
            return;
        case Action::InstallOnly:
            session_->install();
            return;
        case Action::QueryVersion:
            session_->queryVersion();
            return;
        case Action::SetAddress:
            session_->setAddress(plan_.newAddress);
            return;
        case Action::Search:
        case Action::List:
            break;
    }
    finish(ExitCode::Internal, QStringLiteral("nothing to do"));
}

// Once the job has finished, any later outcome is ignored, so the first finish decides the exit
// code.
void FlashJob::onEnded(const SessionOutcome& o) {
    if (finished_) return;
    // When no line was answered yet, transfer messages say "a line" instead.
    const QString answered = o.lastAnswered ? describe(*o.lastAnswered) : QStringLiteral("a line");
    const bool transfer = o.work == SessionOutcome::Work::Transfer;
    switch (o.kind) {
        case Kind::Ready:
            runAction();
            return;
        case Kind::Searched: {
            const QList<int>& found = session_->found();
            QStringList addresses;
            for (int a : found) addresses << QString::number(a);
            // For example, boards found at 5 and 12 on COM3 give "2 boards answered on COM3, at
            // Modbus addresses 5, 12". One board drops both plural endings. No boards gives "0
            // boards ..." with an empty list, still as Success.
            finish(ExitCode::Success, QStringLiteral("%1 board%2 answered on %3, at Modbus address%4 %5")
                                          .arg(found.size())
                                          .arg(found.size() == 1 ? QString() : QStringLiteral("s"))
                                          .arg(target_.port.text)
                                          .arg(found.size() == 1 ? QString() : QStringLiteral("es"))
                                          .arg(addresses.join(QStringLiteral(", "))));
            return;
        }
        case Kind::End:
            // When the plan installs afterwards, the progress display is closed, the end text is
            // printed as information, and the same session installs. Its Installed outcome then
            // finishes the job.
            if (!plan_.installAfter) {
                finish(ExitCode::Success, endText(o));
                return;
            }
            console_.endTransfer();
            console_.info(endText(o));
            session_->install();
            return;
        case Kind::Installed:
            finish(ExitCode::Success, QStringLiteral("installed; the application answers %1").arg(shown(o.reply)));
            return;
        case Kind::Version:
            console_.result(shown(o.reply));
            finish(ExitCode::Success, QStringLiteral("version read"));
            return;
        case Kind::AddressSet:
            finish(ExitCode::Success, QStringLiteral("address set: the board answered %1; it answers at "
                                                     "address %2 from now on")
                                          .arg(shown(o.reply))
                                          .arg(plan_.newAddress));
            return;
        // During a transfer the message names the file line. Otherwise it names the last command
        // and the board's reply.
        case Kind::BoardError:
            finish(ExitCode::BoardError,
                   transfer ? QStringLiteral("the board answered ERROR to %1").arg(answered)
                            : QStringLiteral("the board answered %1 to %2").arg(shown(o.reply), o.lastCommand));
            return;
        case Kind::BoardFormat:
            finish(ExitCode::BoardFormat,
                   transfer ? QStringLiteral("the board answered FORMAT to %1: it refused the record").arg(answered)
                            : QStringLiteral("the board refused %1: %2").arg(o.lastCommand, shown(o.reply)));
            return;
        case Kind::NoBoard:
            finish(ExitCode::NoBoard, noBoardText(o));
            return;
        case Kind::NoReply:
            finish(ExitCode::NoReply, noReplyText(o));
            return;
        case Kind::NoEndOfFile:
            finish(ExitCode::NoEndOfFile, noEndOfFileText(o));
            return;
        case Kind::PortNotOpened:
            finish(ExitCode::PortNotOpened, openFailureText(o));
            return;
        // During a transfer with a line still awaiting its reply, the message says which line that
        // was.
        case Kind::PortLost: {
            // The component closes the port when the line hangs up.
            const QString where = transfer && o.inFlight
                                      ? QStringLiteral(" while waiting for the reply to ") + describe(*o.inFlight)
                                      : QString();
            finish(ExitCode::ConnectionLost,
                   QStringLiteral("%1 went away%2 (unplugged or powered off?)").arg(target_.port.text, where));
            return;
        }
        // A loader start failure counts as an unreadable file, with the failure text shown when
        // there is one.
        case Kind::StartFailed:
            finish(ExitCode::FileUnreadable,
                   QStringLiteral("cannot load %1: %2").arg(plan_.filePath, o.failure ? o.failure->second : QString()));
            return;
        // The failure pair holds a number and a text. When it is absent, 0 and an empty text are
        // shown.
        case Kind::LoaderFailed:
            finish(ExitCode::Internal, QStringLiteral("unexpected failure in the loader: Error#%1 %2")
                                           .arg(o.failure ? o.failure->first : 0)
                                           .arg(o.failure ? o.failure->second : QString()));
            return;
    }
}

QString FlashJob::fileName() const {
    return QFileInfo(plan_.filePath).fileName();
}

// Both wordings give the file name, its line count (0 without a file) and the transfer time from
// the outcome.
QString FlashJob::endText(const SessionOutcome& o) const {
    const QString took = seconds(o.transferMs);
    return action_ == Action::VerifyOnly ? QStringLiteral("END: the board holds %1 (%2 lines verified in %3)")
                                               .arg(fileName())
                                               .arg(fileLines())
                                               .arg(took)
                                         : QStringLiteral("END: %1 downloaded and verified (%2 lines, %3)")
                                               .arg(fileName())
                                               .arg(fileLines())
                                               .arg(took);
}

// The hint comes from the failure number and an inspection of the device path. It is added on its
// own indented line only when it is not empty.
QString FlashJob::openFailureText(const SessionOutcome& o) const {
    QString text = QStringLiteral("cannot open %1: %2")
                       .arg(target_.port.text, o.failure ? o.failure->second : QStringLiteral("the port did not open"));
    const QString hint = openFailureHint(o.failure ? o.failure->first : 0, inspectDevice(session_->location().device));
    if (!hint.isEmpty()) text += QStringLiteral("\n  hint: ") + hint;
    return text;
}

// The checks go in order: speed search, then USB, then address search, then one Modbus address,
// then one fixed serial speed. A search counts whether the session was searching or the job's
// action is Search.
QString FlashJob::noBoardText(const SessionOutcome& o) const {
    const QString& port = target_.port.text;
    const bool searching = session_->searching() || action_ == Action::Search;
    if (plan_.line.speedSearch()) {
        QStringList speeds;
        for (Speed sp : plan_.line.speeds) speeds << QString::number(bitsPerSecond(sp));
        QString where;
        if (searching)
            where = QStringLiteral(" at any Modbus address from 1 to 127");
        else if (plan_.line.modbus)
            where = QStringLiteral(" at Modbus address %1").arg(target_.address);
        return QStringLiteral(
                   "no bootloader answered on %1%2 at any speed (%3 bit/s); check the cable and that the board "
                   "runs its bootloader")
            .arg(port, where, speeds.join(QStringLiteral(", ")));
    }
    // For USB, the last open attempt's text is added when the outcome carries a failure.
    if (session_->speed() == Speed::Usb) {
        return QStringLiteral("no board: the USB port %1 did not appear%2")
            .arg(port, o.failure ? QStringLiteral(" (last attempt: %1)").arg(o.failure->second) : QString());
    }
    if (searching) return QStringLiteral("no board answered on %1 at any Modbus address from 1 to 127").arg(port);
    if (plan_.line.modbus)
        return QStringLiteral("no board answered on %1 at Modbus address %2").arg(port).arg(target_.address);
    return QStringLiteral(
               "no bootloader answered on %1 at %2 bit/s; check the speed, the cable and that the board "
               "runs its bootloader")
        .arg(port)
        .arg(bitsPerSecond(session_->speed()));
}

// Names the last answered line, the one that got OK where DOWNLOAD was expected.
QString FlashJob::noEndOfFileText(const SessionOutcome& o) const {
    return QStringLiteral(
               "the board answered OK to the last line of %1 (%2), not DOWNLOAD: the file has no end-of-file "
               "record where the bootloader ends a pass, so nothing more was sent and the board is not verified")
        .arg(fileName(), describe(*o.lastAnswered));
}

QString FlashJob::noReplyText(const SessionOutcome& o) const {
    const QString within = seconds(plan_.limits.replyMs);
    QString text;
    if (o.work != SessionOutcome::Work::Transfer) {
        text = QStringLiteral("no reply within %1 to %2")
                   .arg(within, o.lastCommand.isEmpty() ? QStringLiteral("the command") : o.lastCommand);
    } else if (!o.inFlight) {
        text = QStringLiteral("no line was sent within %1").arg(within);
    } else {
        text = QStringLiteral("no reply within %1 to %2").arg(within, describe(*o.inFlight));
        if (o.lineWrites > 1) text += QStringLiteral(", written %1 times").arg(o.lineWrites);
        if (o.lastAnswered)
            text += QStringLiteral("; last answered: %1 line %2")
                        .arg(passName(o.lastAnswered->verify ? Pass::Verify : Pass::Download))
                        .arg(o.lastAnswered->line);
        else
            text += QStringLiteral("; no line was answered");
    }
    // Characters came, but nothing the bootloader says.
    if (!o.lastWordless.isEmpty())
        text += QStringLiteral("; the last reply held no reply word: \"%1\"").arg(shown(o.lastWordless));
    return text;
}

// Before finish() has run, the result reads "not finished".
BoardResult FlashJob::result() const {
    BoardResult r;
    r.port = target_.port.text;
    r.device = session_->location().device;
    // An alias is named by what it leads to.
    const QFileInfo info(r.device);
    // A dangling link fails exists() and keeps its own path, since canonicalFilePath() gives an
    // empty string for a missing file.
    if (info.isSymLink() && info.exists()) r.device = info.canonicalFilePath();
    // An address is recorded only for Modbus jobs that are not searches: the target's address, or
    // in a session search the address the reply came from. When that is negative, no address is
    // recorded.
    if (plan_.line.modbus && action_ != Action::Search) {
        if (!session_->searching())
            r.address = target_.address;
        else if (session_->replyAddress() >= 0)
            r.address = session_->replyAddress();
    }
    r.file = plan_.filePath;
    r.lines = fileLines();
    r.version = session_->version();
    r.result = finished_ ? resultName(code_, action_) : QStringLiteral("not finished");
    r.code = code_;
    r.message = message_;
    r.started = started_;
    r.seconds = seconds_;
    r.retries = session_->retries();
    // With a speed search, the speed is recorded only once one speed has answered.
    if (!plan_.line.speedSearch() || session_->speedAnswered()) r.speed = speedName(session_->speed());
    return r;
}

// Only the first call has any effect.
void FlashJob::finish(ExitCode code, const QString& message) {
    if (finished_) return;
    finished_ = true;
    // If start() never ran, the timer is invalid and the time is 0.
    seconds_ = elapsed_.isValid() ? elapsed_.nsecsElapsed() / 1e9 : 0.0;
    code_ = code;
    message_ = message;
    // The transfer display is closed before the final line is printed.
    console_.endTransfer();
    if (code == ExitCode::Success)
        console_.info(message);
    else
        console_.error(QStringLiteral("vantrel-flash: ") + message);
    session_->close();
    // Queued, so finished() never reaches listeners from inside finish()'s caller, such as a
    // session signal handler or start().
    QMetaObject::invokeMethod(
        this, [this] { emit finished(toInt(code_)); }, Qt::QueuedConnection);
}

// Code and message are captured by value, so the caller's message can go before the timer fires.
void FlashJob::finishLater(ExitCode code, const QString& message) {
    QTimer::singleShot(0, this, [this, code, message] { finish(code, message); });
}

}  // namespace vantrel::flasher
