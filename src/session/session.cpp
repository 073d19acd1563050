#include "session/session.h"

#include <algorithm>
#include <functional>

#include "common/failure.h"
#include "connection/port_naming.h"
#include "link/reply_words.h"
#include "loader/loader.h"
#include "transfer/hex_file.h"

namespace vantrel {
namespace {

using ReplyOutcome = Loader::ReplyOutcome;

static_assert(kMaxFileLines == Loader::kMaxLines);

// The loader's message boxes go to the session's face instead of a screen.
class ReportingMsgBox final : public MsgBox {
  public:
    explicit ReportingMsgBox(std::function<void(const QString&, const QString&)> report) : report_(std::move(report)) {}
    void show(const QString& text, const QString& title, Icon) override { report_(text, title); }

  private:
    std::function<void(const QString&, const QString&)> report_;
};

// No file is chosen through a dialog: a pass starts on the session's lines
// (Loader::startPass).
class NoFileDialog final : public FileDialog {
  public:
    void setFilter(const QString&) override {}
    void showOpen() override {}
    QString fileName() const override { return QString(); }
    bool cancelled() const override { return true; }
};

// After a write again for a damaged reply, the line must stay quiet for
// the slowest reply seen so far and this much more (a silence that ends a
// reply, five receive ticks) before the next line goes.
constexpr qint64 kDamagedQuietMs = 100;

// A reply or command as text: without its line end.
QString shown(const QByteArray& bytes) {
    return QString::fromLatin1(bytes).trimmed();
}

WireLine wireLine(const Loader::SentLine& l) {
    return WireLine{l.verify, l.line, l.lineCount, l.record};
}

}  // namespace

Session::Session(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {
    if (setup_.speeds.isEmpty()) setup_.speeds = {Speed::B115200};
    speed_ = setup_.speeds.front();

    Platform platform;
    platform.port = std::move(setup_.port);
    platform.msgBox = std::make_unique<ReportingMsgBox>(
        [this](const QString& text, const QString& title) { onMessage(text, title); });
    platform.fileDialog = std::make_unique<NoFileDialog>();
    platform.sleeper = setup_.sleeper ? std::move(setup_.sleeper) : makeThreadSleeper();
    loader_ = std::make_unique<Loader>(std::move(platform));

    Loader* l = loader_.get();
    connect(l, &Loader::commandWritten, this, &Session::onCommandWritten);
    connect(l, &Loader::lineSent, this, &Session::onLineSent);
    connect(l, &Loader::replyAccepted, this, &Session::onReplyAccepted);
    connect(l, &Loader::replyInterpreted, this,
            [this](ReplyOutcome outcome) { onReplyInterpreted(static_cast<int>(outcome)); });
    connect(l, &Loader::openFailed, this, &Session::onOpenFailed);
    connect(l, &Loader::probeGaveUp, this, &Session::onProbeGaveUp);
    connect(l, &Loader::startFailed, this, &Session::onStartFailed);
    connect(l, &Loader::replyDamaged, this, &Session::onReplyDamaged);
    connect(l, &Loader::portLost, this, &Session::onPortLost);
    connect(l, &Loader::handlerFailed, this, &Session::onHandlerFailed);
    connect(l, &Loader::connectionMessage, this, [this] { portMessageDue_ = true; });

    // Replies at the speed of the wire: the receive step runs as soon as the
    // port has bytes, besides the 20 ms tick, which keeps the lamp's time and
    // ends replies that come without a line end.
    if (setup_.fast) l->takeRepliesOnArrival();

    settle_.setSingleShot(true);
    settle_.setTimerType(Qt::PreciseTimer);
    connect(&settle_, &QTimer::timeout, this, &Session::settleThenReady);

    // How long the line must stay quiet after a write again is set by each
    // retry (retryLine).
    quiet_.setSingleShot(true);
    quiet_.setTimerType(Qt::PreciseTimer);
    connect(&quiet_, &QTimer::timeout, this, &Session::onQuiet);

    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    deadline_.setInterval(setup_.replyMs);
    connect(&deadline_, &QTimer::timeout, this, &Session::onDeadline);
}

Session::~Session() = default;

PortLocation Session::location() const {
    return loader_->portLocation();
}

bool Session::isClosed() const {
    return loader_->isIdle();
}

// --- The work -----------------------------------------------------------

void Session::open() {
    clock_.start();
    configureLoader();
    openAtSpeed();
}

void Session::configureLoader() {
    Loader& l = *loader_;
    l.txt[0]->setText(setup_.portBoxText);
    switch (speed_) {
        case Speed::B9600:
            l.Option1->setChecked(true);
            break;
        case Speed::B19200:
            l.Option2->setChecked(true);
            break;
        case Speed::B115200:
            l.Option3->setChecked(true);
            break;
        case Speed::Usb:
            l.Option4->setChecked(true);
            break;
    }
    l.Check1->setChecked(setup_.modbus);
    // An empty address box makes the probe search; plain mode keeps the
    // loader's own start value.
    if (setup_.modbus) l.Text1->setText(searching() ? QString() : QString::number(setup_.board.address));
}

void Session::openAtSpeed() {
    step_ = Step::Opening;
    work_ = Outcome::Work::Open;
    emit opening();
    lastOpenFailure_.reset();
    asksAtSpeed_ = 0;
    click(&Loader::BTNOpenCom_Click);
    if (ending_) return;
    if (speed_ == Speed::Usb) {
        emit waitingForUsbPort();
    } else {
        if (lastOpenFailure_) {
            Outcome o;
            o.failure = lastOpenFailure_;
            endLater(Outcome::Kind::PortNotOpened, o);
            return;
        }
        emit probing();
    }
    step_ = Step::Probing;
}

void Session::boardAnswered() {
    const QByteArray reply = loader_->replyText();
    if (version_.isEmpty()) version_ = shown(reply);
    if (setup_.speeds.size() > 1 && !speedAnswered_) {
        speedAnswered_ = true;
        emit speedFound();
    }
    if (setup_.searchAll) {
        if (!found_.contains(replyAddress_)) {
            found_.append(replyAddress_);
            emit boardFound(replyAddress_, reply);
        }
        // "Next", as the operator would press it once the tick is over: the
        // probe goes on at the address after this one.
        QTimer::singleShot(0, this, [this] {
            if (!ending_) click(&Loader::Command1_Click);
        });
        return;
    }
    emit boardFound(replyAddress_, reply);
    step_ = Step::Settling;
    settleThenReady();
}

void Session::settleThenReady() {
    if (ending_ || step_ != Step::Settling) return;
    // Every version query of the probe must have been answered or have had
    // the time to be: a later answer during a transfer would send a line.
    const qint64 wait = asks_.waitMs(replyAddress_, clock_.elapsed());
    if (wait > 0) {
        settle_.start(static_cast<int>(wait));
        return;
    }
    settle_.stop();
    step_ = Step::Idle;
    // The next work starts as a click after the tick, not inside it.
    endLater(Outcome::Kind::Ready);
}

void Session::download(const QList<QByteArray>& lines) {
    startPass(false, lines);
}

void Session::verify(const QList<QByteArray>& lines) {
    startPass(true, lines);
}

void Session::startPass(bool verifyOnly, const QList<QByteArray>& lines) {
    ending_ = false;
    work_ = Outcome::Work::Transfer;
    emit transferStarted(verifyOnly, static_cast<int>(lines.size()));
    step_ = Step::Transfer;
    transferStart_.start();
    armDeadline();
    loader_->startPass(verifyOnly, lines);
}

void Session::install() {
    ending_ = false;
    work_ = Outcome::Work::Install;
    step_ = Step::Installing;
    emit installing();
    armDeadline();
    click(&Loader::Command6_Click);
}

void Session::queryVersion() {
    ending_ = false;
    work_ = Outcome::Work::Version;
    step_ = Step::Querying;
    armDeadline();
    click(&Loader::Command4_Click);
}

void Session::setAddress(int address) {
    ending_ = false;
    work_ = Outcome::Work::SetAddress;
    step_ = Step::SettingAddress;
    loader_->Text2->setText(QString::number(address));
    emit settingAddress(address);
    armDeadline();
    click(&Loader::Command1_Click);
}

void Session::close() {
    step_ = Step::Done;
    deadline_.stop();
    deadlineArmed_ = false;
    settle_.stop();
    quiet_.stop();
    // Close as the operator would, which also stops a probe or scan still
    // running; a loader that never opened its port or started a timer needs
    // nothing.
    if (!loader_->isIdle()) click(&Loader::BTNCloseCom_Click);
}

// --- What the loader announces -----------------------------------------

void Session::onCommandWritten(const QByteArray& command, const QByteArray& frame) {
    if (deadlineArmed_) deadline_.start();
    sinceWrite_.start();
    lastCommand_ = shown(command);
    if (step_ != Step::Probing || command != "BOOTi\r\n") return;
    asks_.asked(loader_->frameAddress(frame), clock_.elapsed());
    // A search asks each address once and gives up by itself; otherwise each
    // speed has its number of asks, and the one after them is the sign to
    // move on.
    if (setup_.speeds.size() > 1 && !searching() && ++asksAtSpeed_ > setup_.asksPerSpeed) {
        if (speedsLeft())
            QTimer::singleShot(0, this, &Session::tryNextSpeed);
        else
            endLater(Outcome::Kind::NoBoard);
    }
}

void Session::onLineSent(bool verify, int line, int lineCount, const QByteArray& record) {
    if (step_ != Step::Transfer) return;
    if (retryLine_ != std::pair{verify, line}) {
        retryLine_ = {verify, line};
        lineRetries_ = 0;
    }
    // The board answers "DOWNLOAD" to the end-of-file record; a file that
    // ends without one would be sent round again on the "OK" to its last
    // line, so that line's answer is waited for before anything is sent.
    if (line == lineCount && !isEndOfFileRecord(record)) loader_->holdLines();
    emit lineSent(verify, line, lineCount);
}

void Session::onReplyAccepted(const QByteArray& reply, int address) {
    replyAddress_ = address;
    if (sinceWrite_.isValid() && holdsReplyWord(reply))
        slowestReplyMs_ = std::max(slowestReplyMs_, sinceWrite_.elapsed());
    // The line was not quiet: a late copy may still be on its way.
    if (quiet_.isActive()) quiet_.start();
}

void Session::onReplyInterpreted(int interpreted) {
    const auto outcome = static_cast<ReplyOutcome>(interpreted);
    if (ending_) return;
    lastWordless_ = outcome == ReplyOutcome::NoWord ? loader_->replyText() : QByteArray();
    Outcome o;
    o.reply = loader_->replyText();
    switch (step_) {
        case Step::Probing:
            if (outcome == ReplyOutcome::Version) {
                asks_.answered(replyAddress_, clock_.elapsed());
                boardAnswered();
            }
            return;
        case Step::Settling:
            // A later answer to one of the probe's asks.
            if (outcome == ReplyOutcome::Version) {
                asks_.answered(replyAddress_, clock_.elapsed());
                settleThenReady();
            }
            return;
        case Step::Transfer:
            // A stray "DOWNLOAD" answers nothing: the line in flight still waits.
            if (outcome != ReplyOutcome::NoWord && outcome != ReplyOutcome::StrayDownload && loader_->lineAnswered())
                lastAnswered_ = wireLine(*loader_->lineAnswered());
            if (loader_->lineHeld() && (outcome == ReplyOutcome::Ok || outcome == ReplyOutcome::Verify)) {
                if (retryHold_) {
                    // Answered after a write again: wait out a second reply.
                    deadline_.stop();
                    quiet_.start();
                    return;
                }
                if (passEndedWithoutEndOfFile()) {
                    end(Outcome::Kind::NoEndOfFile);
                    return;
                }
            }
            onWorkReply(interpreted);
            return;
        case Step::Installing:
            if (outcome == ReplyOutcome::Version) end(Outcome::Kind::Installed, o);
            return;
        case Step::Querying:
            if (outcome == ReplyOutcome::Version) end(Outcome::Kind::Version, o);
            return;
        case Step::SettingAddress:
            onWorkReply(interpreted);
            return;
        case Step::Idle:
        case Step::Opening:
        case Step::Done:
            return;
    }
}

void Session::onWorkReply(int interpreted) {
    Outcome o;
    o.reply = loader_->replyText();
    const bool transfer = step_ == Step::Transfer;
    switch (static_cast<ReplyOutcome>(interpreted)) {
        case ReplyOutcome::Error:
            end(Outcome::Kind::BoardError, o);
            return;
        case ReplyOutcome::Format:
            end(Outcome::Kind::BoardFormat, o);
            return;
        case ReplyOutcome::End:
            if (!transfer) break;
            o.transferMs = transferStart_.elapsed();
            end(Outcome::Kind::End, o);
            return;
        case ReplyOutcome::Version:
            // A late answer to one of the probe's asks is not the answer.
            return;
        default:
            break;
    }
    // During a transfer the pass goes on; any other reply to a new address
    // is its acknowledgement.
    if (!transfer) end(Outcome::Kind::AddressSet, o);
}

void Session::onOpenFailed(int number, const QString& description) {
    lastOpenFailure_ = std::pair{number, description};
}

void Session::onProbeGaveUp() {
    if (ending_ || step_ != Step::Probing) return;
    if (speedsLeft() && found_.isEmpty()) {
        QTimer::singleShot(0, this, &Session::tryNextSpeed);
        return;
    }
    if (setup_.searchAll && !found_.isEmpty()) {
        endLater(Outcome::Kind::Searched);
        return;
    }
    Outcome o;
    o.failure = lastOpenFailure_;
    endLater(Outcome::Kind::NoBoard, o);
}

void Session::onStartFailed(int number, const QString& description) {
    if (ending_) return;
    Outcome o;
    o.failure = std::pair{number, description};
    endLater(Outcome::Kind::StartFailed, o);
}

void Session::onPortLost() {
    if (ending_) return;
    // The component closes the port when the line hangs up.
    end(Outcome::Kind::PortLost);
}

void Session::onReplyDamaged(const QByteArray& characters) {
    if (ending_ || step_ != Step::Transfer) return;
    // Characters came for the line in flight and no reply came of them: the
    // board's answer was damaged on the way. Waiting out the reply bound
    // would gain nothing.
    if (lineRetries_ < setup_.retries && loader_->lineInFlight()) retryLine(characters);
}

void Session::onHandlerFailed(int number, const QString& description) {
    if (ending_) return;
    Outcome o;
    o.failure = std::pair{number, description};
    endLater(Outcome::Kind::LoaderFailed, o);
}

void Session::onMessage(const QString& text, const QString& title) {
    const bool aboutPort = std::exchange(portMessageDue_, false);
    // A search ends when the probe has asked every address: its "Not connect"
    // is the normal end, not news.
    if (setup_.searchAll && step_ == Step::Probing) return;
    // Nor is a search's end at a speed that is not the last one tried.
    if (setup_.speeds.size() > 1 && step_ == Step::Probing && speedsLeft()) return;
    // The loader names the port by its box: the face names it as its user did.
    const QString box = loader_->txt[0]->text();
    if (aboutPort && text.startsWith(box))
        emit loaderSaid(title, text.mid(box.size()), true);
    else
        emit loaderSaid(title, text, false);
}

void Session::onDeadline() {
    if (ending_) return;
    if (step_ == Step::Transfer && lineRetries_ < setup_.retries && loader_->lineInFlight()) {
        retryLine();
        return;
    }
    end(Outcome::Kind::NoReply);
}

void Session::retryLine(const QByteArray& damaged) {
    ++lineRetries_;
    ++retries_;
    emit writingAgain(lineRetries_, *inFlight(), damaged);
    if (damaged.isEmpty()) {
        // A second reply to the line written again takes as long after the
        // first as the second write came after the first: the reply bound,
        // and a receive tick or two besides.
        quiet_.setInterval(setup_.replyMs + ProbeAsks::kQuietMarginMs);
    } else {
        // The damaged characters were the board's answer, or noise in front
        // of an answer still to come: one that late comes within the slowest
        // reply seen so far, and is then taken as the answer to this line.
        const qint64 slowest = slowestReplyMs_ >= 0 ? slowestReplyMs_ : setup_.replyMs;
        quiet_.setInterval(
            static_cast<int>(std::min<qint64>(slowest + kDamagedQuietMs, setup_.replyMs + ProbeAsks::kQuietMarginMs)));
    }
    retryHold_ = true;
    loader_->holdLines();
    // The write restarts the reply bound.
    click(&Loader::resendLineInFlight);
}

void Session::onQuiet() {
    if (ending_ || step_ != Step::Transfer) return;
    retryHold_ = false;
    if (passEndedWithoutEndOfFile()) {
        end(Outcome::Kind::NoEndOfFile);
        return;
    }
    click(&Loader::releaseHeldLine);
}

bool Session::passEndedWithoutEndOfFile() const {
    return lastAnswered_ && lastAnswered_->line == lastAnswered_->lineCount &&
           !isEndOfFileRecord(lastAnswered_->record);
}

void Session::tryNextSpeed() {
    if (ending_ || step_ != Step::Probing || !speedsLeft()) return;
    const Speed tried = speed_;
    speed_ = setup_.speeds[++speedIndex_];
    emit trying(tried, speed_);
    // Close as the operator would, choose the next speed, and open again.
    click(&Loader::BTNCloseCom_Click);
    if (ending_) return;
    asks_ = ProbeAsks{};
    configureLoader();
    openAtSpeed();
}

// --- Helpers -----------------------------------------------------------

void Session::click(void (Loader::*handler)()) {
    loader_->invokeGuarded(handler);
}

void Session::armDeadline() {
    deadlineArmed_ = true;
    deadline_.start();
}

std::optional<WireLine> Session::inFlight() const {
    if (const auto l = loader_->lineInFlight()) return wireLine(*l);
    return std::nullopt;
}

void Session::end(Outcome::Kind kind, Outcome outcome) {
    if (ending_) return;
    ending_ = true;
    outcome.kind = kind;
    outcome.work = work_;
    if (work_ == Outcome::Work::Transfer) {
        outcome.inFlight = inFlight();
        outcome.lastAnswered = lastAnswered_;
        outcome.lineWrites = lineRetries_ + 1;
    }
    outcome.lastCommand = lastCommand_;
    outcome.lastWordless = lastWordless_;
    deadline_.stop();
    deadlineArmed_ = false;
    settle_.stop();
    quiet_.stop();
    // Work that another can follow leaves the port open; any other end closes
    // it now, before the loader can act on anything more.
    if (kind != Outcome::Kind::Ready && kind != Outcome::Kind::End) close();
    step_ = kind == Outcome::Kind::Ready || kind == Outcome::Kind::End ? Step::Idle : Step::Done;
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
            // Once the face has heard of it, what happens on the open port
            // counts again (a port lost before the next work).
            if (outcome.kind == Outcome::Kind::Ready || outcome.kind == Outcome::Kind::End) ending_ = false;
            emit ended(outcome);
        },
        Qt::QueuedConnection);
}

void Session::endLater(Outcome::Kind kind, Outcome outcome) {
    QTimer::singleShot(0, this, [this, kind, outcome] { end(kind, outcome); });
}

}  // namespace vantrel
