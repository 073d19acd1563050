/*
 * Serves a Simulator's boards over a pseudo-terminal in a loop of turns. Each turn first applies a
 * due appearance or replug, then lets the simulator advance and writes its due reply bytes to the
 * pty master, then waits in ppoll on the stop pipe and the master until the next deadline, and
 * finally reads what the host sent into the simulator. Bytes the master did not take stay in
 * pending_ and are retried on later turns, with POLLOUT asked for. An unplug closes the pty and
 * removes the alias, and only a replug opens a new pty.
 */
#include "boardsim/pty_board.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace vantrel::boardsim {
namespace {

constexpr Micros kMicrosPerSecond = 1'000'000;
// While an unplug waits for its reply to be read, look this often.
constexpr Micros kUnplugDrainCheck = 5'000;
// Reply bytes that follow one another on the wire gather for up to this long
// and go out in one write, as a UART's receive FIFO or a USB adapter hands
// them over: a reply still ends when its last byte is due, and the process
// wakes once per reply instead of once per byte.
constexpr Micros kGatherReply = 1'000;

}  // namespace

PtyBoard::PtyBoard(Simulator& sim, const Options& options, Clock now, Reports reports)
    : sim_(sim),
      now_(std::move(now)),
      reports_(std::move(reports)),
      com_(options.com),
      portsDir_(options.portsDir),
      appearLate_(options.appearAfter.has_value()),
      appearTarget_(options.appearTarget),
      lifecycle_(options.appearAfter, options.replugAfter) {}

PtyBoard::~PtyBoard() {
    if (pty_) closePty(*pty_);
}

// The pty comes first because the alias points at its path. Without a COM number there is no alias
// to place, and start succeeds on the pty alone.
bool PtyBoard::start() {
    pty_ = openPty();
    if (!pty_) {
        const int error = errno;
        complain(std::string("no pseudo-terminal: ") + std::strerror(error));
        return false;
    }
    if (!com_) return true;
    if (!makeDirs(portsDir_)) {
        const int error = errno;
        complain("cannot create " + portsDir_ + ": " + std::strerror(error));
        return false;
    }
    links_ = AliasLinks::forPort(portsDir_, *com_, appearTarget_);
    if (appearLate_) {
        links_.placeDangling();
    } else if (!links_.place(pty_->path)) {
        const int error = errno;
        complain("cannot make " + links_.alias + ": " + std::strerror(error));
        return false;
    }
    return true;
}

// The pty path, then a space and the alias when there is one; an empty string when neither exists.
std::string PtyBoard::where() const {
    return (pty_ ? pty_->path : std::string()) + (links_.alias.empty() ? "" : " " + links_.alias);
}

// The pty may already be gone after an unplug, so the alias is removed with an empty path in that
// case.
void PtyBoard::run(int stopFd) {
    while (turn(stopFd)) {
    }
    links_.remove(pty_ ? pty_->path : std::string());
    if (pty_) closePty(*pty_);
    pty_.reset();
    sim_.note(now_(), "stopped");
}

// One clock reading, t, serves the whole turn. The appearance or replug runs before serve so that
// a pty opened by a replug is served in the same turn.
bool PtyBoard::turn(int stopFd, std::optional<Micros> waitAtMost) {
    const Micros t = now_();
    if (!appearOrReplug(t)) return false;
    if (pty_) serve(t);

    // Waits to the microsecond: at 115200 baud a byte takes 87 us, and a
    // poll rounded up to whole milliseconds would pace the wire several
    // times slower than it runs.
    std::optional<Micros> left;
    // The wake time was computed from t but is measured against a fresh clock reading, because
    // serve has taken time. A deadline already passed gives a zero wait.
    if (const std::optional<Micros> wake = nextWake(t)) left = std::max<Micros>(0, *wake - now_());
    // With no wake time, waitAtMost alone becomes the wait; with both, the smaller wins.
    if (waitAtMost) left = std::min(left.value_or(*waitAtMost), *waitAtMost);
    timespec timeout{};
    if (left) {
        // For example, 1'500'087 us gives tv_sec 1 and tv_nsec 500'087'000. Without any limit the
        // timeout stays unused and ppoll waits with no limit.
        timeout.tv_sec = static_cast<time_t>(*left / kMicrosPerSecond);
        timeout.tv_nsec = static_cast<long>((*left % kMicrosPerSecond) * 1000);
    }

    // Without a pty, fd -1 makes poll ignore the second entry, so only the stop pipe can wake the
    // wait.
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {-1, 0, 0}};
    if (pty_) {
        fds[1].fd = pty_->master;
        // While an unplug is pending the host's bytes are left unread in the pty.
        if (!sim_.unplugRequested()) fds[1].events |= POLLIN;
        if (!pending_.empty()) fds[1].events |= POLLOUT;
    }
    if (ppoll(fds, 2, left ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
        const int error = errno;
        complain(std::string("poll: ") + std::strerror(error));
        return false;
    }
    const bool stopping = (fds[0].revents & POLLIN) != 0;
    // An error that comes with readable data is not fatal yet: the data is read first.
    if (pty_ && (fds[1].revents & (POLLERR | POLLNVAL)) && !(fds[1].revents & POLLIN)) {
        // Should not happen while we hold the slave open; stop rather than spin.
        complain("the pty failed");
        return false;
    }
    if (pty_ && (fds[1].revents & POLLIN)) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(pty_->master, buffer, sizeof buffer);
            if (got <= 0) break;
            // The host's speed is sampled before each chunk, so every chunk is judged at the speed
            // set when it was read.
            sim_.setHostSpeed(now_(), hostSpeed(pty_->master));
            sim_.receive(now_(), std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    }
    // A stop still lets this turn's input reach the simulator first.
    return !stopping;
}

// A failed appearance only complains and the board goes on serving; only a failed replug ends the
// run.
bool PtyBoard::appearOrReplug(Micros t) {
    if (lifecycle_.takeAppear(t)) {
        if (pty_ && links_.place(pty_->path)) {
            sim_.note(t, "appeared " + links_.alias);
            announce("APPEARED " + links_.alias);
        } else {
            const int error = errno;
            complain("cannot make " + links_.alias + ": " + std::strerror(error));
        }
    }
    if (lifecycle_.takeReplug(t)) {
        pty_ = openPty();
        if (!pty_) {
            const int error = errno;
            complain(std::string("no pseudo-terminal for the replug: ") + std::strerror(error));
            return false;
        }
        // The result of placing the alias is ignored, and the alias is only placed when one
        // exists.
        if (!links_.alias.empty()) links_.place(pty_->path);
        sim_.reconnect(t);
        const std::string again = where();
        sim_.note(t, "replugged " + again);
        announce("REPLUGGED " + again);
    }
    return true;
}

// Writes continue until the master takes less than offered. EAGAIN and EINTR keep the unsent bytes
// for the next turn. Any other error drops every pending byte.
void PtyBoard::serve(Micros t) {
    sim_.advance(t);
    pending_ += sim_.takeDue(t);
    while (!pending_.empty()) {
        const ssize_t written = write(pty_->master, pending_.data(), pending_.size());
        if (written > 0) {
            pending_.erase(0, static_cast<std::size_t>(written));
            // This time feeds the drain watch's judgement of whether the host has read the reply.
            lastWriteAt_ = t;
        } else {
            if (written < 0 && errno != EAGAIN && errno != EINTR) pending_.clear();
            break;
        }
    }
    if (sim_.unplugRequested() && !sim_.outputPending() && pending_.empty() &&
        lifecycle_.unplugDue(t, drain_.replyRead(t, unreadByHost(*pty_), lastWriteAt_))) {
        links_.remove(pty_->path);
        closePty(*pty_);
        pty_.reset();
        // A later unplug starts its drain watch afresh.
        drain_.reset();
        sim_.note(t, "unplugged");
        announce("UNPLUGGED");
        lifecycle_.unplugged(t);
    }
}

// The earliest of the simulator's deadline, the lifecycle's appear and replug times, and the drain
// check. It returns none when none applies, and then turn waits without limit.
std::optional<Micros> PtyBoard::nextWake(Micros t) const {
    std::optional<Micros> wake;
    auto consider = [&wake](std::optional<Micros> at) {
        if (at) wake = wake ? std::min(*wake, *at) : *at;
    };
    if (pty_) consider(sim_.nextDeadline(kGatherReply));
    consider(lifecycle_.appearAt());
    consider(lifecycle_.replugAt());
    if (lifecycle_.draining()) consider(t + kUnplugDrainCheck);
    return wake;
}

void PtyBoard::announce(const std::string& line) const {
    // An empty report callback drops the line silently.
    if (reports_.announce) reports_.announce(line);
}

void PtyBoard::complain(const std::string& what) const {
    if (reports_.complain) reports_.complain(what);
}

}  // namespace vantrel::boardsim
