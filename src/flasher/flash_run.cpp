/*
 * Flashes the plan's boards over every planned port at once, with the boards on each port handled
 * one after another. start() builds one PortRun per planned port, rejects bad USB identities,
 * checks the report file, reads the firmware file once, and then starts each port. A port runs an
 * optional search job, then one FlashJob per board through nextBoard. Each job's finished() leads
 * to searchDone or boardDone, which stores a BoardResult and moves on. finishRun waits until every
 * port is done, then prints the summary, computes the exit code, writes the report and emits
 * finished() from the event loop.
 */
#include "flasher/flash_run.h"

#include <cmath>

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include "connection/ports/port_choice.h"
#include "connection/ports/usb_port.h"
#include "flasher/flash_job.h"

namespace vantrel::flasher {

namespace {

// The boards' lines are redrawn by their own progress; the run's time left
// often enough to count down.
constexpr int kTimeLeftRedrawMs = 500;

}  // namespace

// The port form is chosen in order: USB first, then a device path, else a COMn name. The lister is
// copied into the returned function.
PortFactory serialPortFactory(PortLister list) {
    return [list](const PortName& name) {
        const PortForm form = name.isUsb ? PortForm::Usb : name.isDevice ? PortForm::Device : PortForm::ComN;
        return serialPortFor(name.text, form, list);
    };
}

// One port of the run: its boards one after the other, after a search when
// the run was asked for every board on the bus.
struct FlashRun::PortRun {
    PortName port;
    QList<Target> boards;  // one after the other
    // Index of the next board in boards to start; boards before it have been started.
    int next = 0;
    bool searching = false;
    // With --speed auto, the speed the search found the boards at: they are
    // flashed at it without trying again.
    std::optional<Speed> foundSpeed;
    std::unique_ptr<FlashJob> job;
    std::vector<std::unique_ptr<Console>> consoles;  // outlive the jobs that print through them
    QList<BoardResult> results;
    bool done = false;
    QString cannotOpen;           // why the port cannot be used at all (a USB identity found nowhere)
    // Kept across boards, so a port between boards still has a rate to estimate with.
    double linesPerSecond = 0.0;  // the rate its boards have shown so far
};

FlashRun::FlashRun(Setup setup, QObject* parent)
    : QObject(parent),
      setup_(std::move(setup)),
      plan_(setup_.plan),
      runConsole_(Console::Style::Plain, plan_.quiet, setup_.err, setup_.out, setup_.clock) {}

FlashRun::~FlashRun() = default;

void FlashRun::start() {
    startedMs_ = setup_.clock();
    // Lane display only with several boards on a terminal. Otherwise each console prints on its
    // own.
    if (plan_.severalBoards && setup_.style == Console::Style::Terminal) {
        lanes_ = std::make_unique<Lanes>(setup_.err);
        lanes_->setWidth(setup_.width);
    }

    for (const PortPlan& planned : plan_.ports) {
        auto p = std::make_unique<PortRun>();
        p->port = planned.port;
        p->boards = planned.boards;
        // Before the search, the bus stands for its one unknown board.
        if (planned.searchFirst) p->boards = {Target{planned.port, Target::Kind::Search, 0}};
        p->searching = planned.searchFirst;
        ports_.push_back(std::move(p));
    }
    // A false result means the run has already ended with a usage error.
    if (!checkUsbPorts()) return;

    // The record is promised before any board is touched: a file that cannot
    // be written is found now, not after the last board.
    if (!plan_.reportPath.isEmpty()) {
        // Opening with Truncate empties an existing report now. The real content is written by
        // finishRun.
        QFile report(plan_.reportPath);
        if (!report.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            runConsole_.error(QStringLiteral("vantrel-flash: cannot write the report %1: %2")
                                  .arg(plan_.reportPath, report.errorString()));
            code_ = ExitCode::ReportUnwritable;
            finished_ = true;
            QMetaObject::invokeMethod(
                this, [this] { emit finished(toInt(code_)); }, Qt::QueuedConnection);
            return;
        }
    }

    if (plan_.needsFile()) {
        // Read and checked once for every board, before any port is opened;
        // every board's loader is handed these very lines.
        QString why;
        // Every planned board gets a FileUnreadable result, and every port is marked done so that
        // finishRun, run from the event loop, completes.
        if (!readPlannedFile(plan_, &why)) {
            runConsole_.error(QStringLiteral("vantrel-flash: ") + why);
            for (auto& p : ports_) {
                for (const Target& t : p->boards) p->results.append(unreached(t, ExitCode::FileUnreadable, why));
                p->done = true;
            }
            QTimer::singleShot(0, this, &FlashRun::finishRun);
            return;
        }
    }
    // The footer countdown runs only with lanes and a file transfer.
    if (lanes_ && plan_.needsFile()) {
        timeLeftTimer_.setTimerType(Qt::PreciseTimer);
        timeLeftTimer_.setInterval(kTimeLeftRedrawMs);
        connect(&timeLeftTimer_, &QTimer::timeout, this, &FlashRun::showTimeLeft);
        timeLeftTimer_.start();
    }
    for (auto& p : ports_) startPort(*p);
}

// The port list is fetched at most once, and only when some USB port name parses. Several matching
// ports end the whole run as a usage error; any other problem marks just that port unusable, for
// startPort to report.
bool FlashRun::checkUsbPorts() {
    if (!setup_.listPorts) return true;
    std::optional<QList<SerialPortEntry>> listed;
    for (auto& p : ports_) {
        if (!p->port.isUsb) continue;
        const std::optional<UsbPortId> id = parseUsbPortId(p->port.text, nullptr);
        if (!id) continue;
        if (!listed) listed = setup_.listPorts();
        // With --speed usb the board's port appears once it is powered: none
        // yet is what the scan waits for.
        const std::optional<UsbPortProblem> problem =
            usbPortProblem(p->port.text, *id, *listed, plan_.line.waitsForPort());
        if (!problem) continue;
        if (problem->kind == UsbPortProblem::Kind::Several) {
            remark(QStringLiteral("vantrel-flash: ") + problem->message);
            code_ = ExitCode::Usage;
            finished_ = true;
            QMetaObject::invokeMethod(
                this, [this] { emit finished(toInt(code_)); }, Qt::QueuedConnection);
            return false;
        }
        p->cannotOpen = problem->message;
    }
    return true;
}

void FlashRun::startPort(PortRun& p) {
    // Each of the port's boards is recorded as PortNotOpened. finishRun returns at once unless
    // every other port is done too.
    if (!p.cannotOpen.isEmpty()) {
        remark(QStringLiteral("vantrel-flash: ") + p.cannotOpen);
        for (const Target& t : p.boards) p.results.append(unreached(t, ExitCode::PortNotOpened, p.cannotOpen));
        p.done = true;
        finishRun();
        return;
    }
    if (!p.searching) {
        nextBoard(p);
        return;
    }
    p.job = makeJob(p, Target{p.port, Target::Kind::Search, 0}, Action::Search,
                    boardLabel(p.port.text, std::nullopt) + QStringLiteral(" search"));
    FlashJob* job = p.job.get();
    // &p stays valid because the PortRun lives in ports_ behind a unique_ptr for the whole run.
    connect(job, &FlashJob::finished, this, [this, &p] { searchDone(p); });
    job->start();
}

void FlashRun::searchDone(PortRun& p) {
    // The job is released and deleted later, so it is still readable below and is not destroyed
    // while its signal is being handled.
    FlashJob* search = p.job.release();
    search->deleteLater();
    p.searching = false;
    p.boards.clear();
    // A failed search leaves one result for the port, taken from the search job with the file
    // details added. The latest console is the search's lane.
    if (search->exitCode() != ExitCode::Success) {
        BoardResult r = search->result();
        r.file = plan_.filePath;
        r.sha256 = sha256();
        r.lines = fileLines();
        p.results.append(r);
        p.done = true;
        if (plan_.severalBoards) p.consoles.back()->settle(r.result);
        finishRun();
        return;
    }
    if (plan_.severalBoards) p.consoles.back()->settle(QStringLiteral("found %1").arg(search->found().size()));
    // The found speed is kept only with a speed search. The boards then become the found addresses
    // in answer order; none found ends the port in nextBoard.
    if (plan_.line.speedSearch()) p.foundSpeed = search->speed();
    for (int a : search->found()) p.boards.append(Target{p.port, Target::Kind::Address, a});
    nextBoard(p);
}

// Each job gets its own console, kept in the PortRun. With several boards but no lanes, each
// console shows the run's time left itself. A search job gets no found speed, so it can search
// speeds.
std::unique_ptr<FlashJob> FlashRun::makeJob(PortRun& p, const Target& target, Action action, const QString& label) {
    std::unique_ptr<Console> console;
    if (plan_.severalBoards)
        console = std::make_unique<Console>(setup_.style, plan_.quiet, label, lanes_.get(), setup_.err, setup_.out,
                                            setup_.clock);
    else
        console = std::make_unique<Console>(setup_.style, plan_.quiet, setup_.err, setup_.out, setup_.clock);
    console->setWidth(setup_.width);
    if (plan_.severalBoards && !lanes_ && plan_.needsFile()) console->setRunTimeLeft([this] { return secondsLeft(); });

    FlashJob::Setup job;
    job.plan = plan_;
    if (action != Action::Search) job.speed = p.foundSpeed;
    job.target = target;
    job.action = action;
    job.port = setup_.ports(p.port);
    if (setup_.sleeper) job.sleeper = setup_.sleeper();
    auto made = std::make_unique<FlashJob>(std::move(job), *console);
    p.consoles.push_back(std::move(console));
    return made;
}

void FlashRun::nextBoard(PortRun& p) {
    if (p.next >= p.boards.size()) {
        p.done = true;
        finishRun();
        return;
    }
    // p.next moves past this board now, so the time-left count treats it as running rather than
    // queued.
    const Target target = p.boards[p.next++];
    const std::optional<int> address =
        target.kind == Target::Kind::Address ? std::optional<int>(target.address) : std::nullopt;
    p.job = makeJob(p, target, plan_.action, boardLabel(p.port.text, address));
    connect(p.job.get(), &FlashJob::finished, this, [this, &p] { boardDone(p); });
    p.job->start();
}

void FlashRun::boardDone(PortRun& p) {
    FlashJob* job = p.job.release();
    // Its loader has closed the port; it goes once this signal has returned.
    job->deleteLater();
    BoardResult r = job->result();
    r.sha256 = sha256();
    r.lines = fileLines();
    p.results.append(r);
    // Only a positive rate replaces the port's rate, so a board that transferred nothing keeps the
    // earlier figure.
    if (const auto figures = p.consoles.back()->transferFigures(); figures && figures->rate > 0.0)
        p.linesPerSecond = figures->rate;
    if (plan_.severalBoards) {
        QString detail = r.result;
        if (!r.version.isEmpty()) detail += QStringLiteral("  ") + r.version;
        // The lane is settled with, for example, "<result>  <version>  12.3 s".
        detail += QStringLiteral("  %1 s").arg(r.seconds, 0, 'f', 1);
        p.consoles.back()->settle(detail);
        showTimeLeft();
    }
    nextBoard(p);
}

// The text goes to the lanes if there are any. Otherwise it goes to the newest console of the
// first port that has one, and failing that, to the run console.
void FlashRun::passthrough(const QString& text) {
    if (lanes_) {
        lanes_->print(text);
        return;
    }
    for (const auto& p : ports_)
        if (!p->consoles.empty()) {
            p->consoles.back()->passthrough(text);
            return;
        }
    runConsole_.passthrough(text);
}

QList<BoardResult> FlashRun::results() const {
    QList<BoardResult> all;
    for (const auto& p : ports_) all += p->results;
    return all;
}

// Builds a result for a board that was never opened: started now, with no version, time or
// retries.
BoardResult FlashRun::unreached(const Target& target, ExitCode code, const QString& message) const {
    BoardResult r;
    r.port = target.port.text;
    if (target.kind == Target::Kind::Address) r.address = target.address;
    r.file = plan_.filePath;
    r.sha256 = sha256();
    r.lines = fileLines();
    r.result = resultName(code, plan_.action);
    r.code = code;
    r.message = message;
    r.started = QDateTime::currentDateTimeUtc();
    return r;
}

void FlashRun::remark(const QString& text) {
    if (lanes_)
        lanes_->print(text);
    else
        runConsole_.error(text);
}

// For each port, a running board uses its console's estimate. Before its transfer starts, it falls
// back to the port's rate for a whole board, for example 600 lines at 40 lines/s gives 15 s, or -1
// when no rate is known. Queued boards are those not yet started: 5 boards with next at 3 leave 2.
qint64 FlashRun::secondsLeft() {
    QList<PortTimeLeft> times;
    for (const auto& p : ports_) {
        PortTimeLeft t;
        t.searching = p->searching;
        if (p->job && !p->searching) {
            t.running = true;
            const std::optional<Console::Figures> figures = p->consoles.back()->transferFigures();
            if (figures && figures->rate > 0.0) p->linesPerSecond = figures->rate;
            if (figures && figures->secondsLeft >= 0)
                t.runningSecondsLeft = figures->secondsLeft;
            else if (p->linesPerSecond > 0.0)
                // Opening or probing: the whole board at the rate its port has shown.
                t.runningSecondsLeft = static_cast<qint64>(std::ceil(plan_.linesPerBoard() / p->linesPerSecond));
            else
                t.runningSecondsLeft = -1;
        }
        t.queuedBoards = p->done ? 0 : static_cast<int>(p->boards.size()) - p->next;
        t.linesPerSecond = p->linesPerSecond;
        times.append(t);
    }
    return runSecondsLeft(times, plan_.linesPerBoard());
}

void FlashRun::showTimeLeft() {
    if (!lanes_ || finished_) return;
    int done = 0;
    int known = 0;
    for (const auto& p : ports_) {
        done += static_cast<int>(p->results.size());
        // While a port searches, its boards are not yet known and count as 0.
        known += p->searching ? 0 : static_cast<int>(p->boards.size());
    }
    lanes_->setFooter(
        QStringLiteral("run: %1 of %2 boards done, %3 left").arg(done).arg(known).arg(formatDuration(secondsLeft())));
}

void FlashRun::finishRun() {
    // Returns until every port is done; after the first full pass, later calls do nothing.
    if (finished_) return;
    for (const auto& p : ports_)
        if (!p->done) return;
    finished_ = true;
    timeLeftTimer_.stop();
    if (lanes_) {
        lanes_->setFooter(QString());
        lanes_->finish();
    }
    const QList<BoardResult> all = results();
    if (plan_.severalBoards) printSummary();
    code_ = runExitCode(all);
    if (!plan_.reportPath.isEmpty()) {
        QSaveFile report(plan_.reportPath);
        // QSaveFile replaces the report only on commit. A failed write turns Success into
        // ReportUnwritable but keeps a board's failure code.
        const bool written = report.open(QIODevice::WriteOnly) && report.write(reportJson(all)) >= 0 && report.commit();
        if (!written) {
            runConsole_.error(QStringLiteral("vantrel-flash: cannot write the report %1: %2")
                                  .arg(plan_.reportPath, report.errorString()));
            if (code_ == ExitCode::Success) code_ = ExitCode::ReportUnwritable;
        }
    }
    QMetaObject::invokeMethod(
        this, [this] { emit finished(toInt(code_)); }, Qt::QueuedConnection);
}

void FlashRun::printSummary() {
    const QList<BoardResult> all = results();
    runConsole_.info(summaryHeadline(all, static_cast<double>(setup_.clock() - startedMs_) / 1000.0));
    for (const BoardResult& r : all) {
        // For example, "  <label>  <result>  <version>  340 lines  12.3 s". A failed board's line
        // adds its message in parentheses and goes to the error stream.
        QString line = QStringLiteral("  %1  %2").arg(boardLabel(r.port, r.address), r.result);
        if (!r.version.isEmpty()) line += QStringLiteral("  ") + r.version;
        if (r.lines > 0) line += QStringLiteral("  %1 lines").arg(r.lines);
        line += QStringLiteral("  %1 s").arg(r.seconds, 0, 'f', 1);
        if (r.code != ExitCode::Success)
            runConsole_.error(line + QStringLiteral("  (") + r.message + u')');
        else
            runConsole_.info(line);
    }
}

}  // namespace vantrel::flasher
