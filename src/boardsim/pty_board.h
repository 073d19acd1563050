#pragma once

#include <functional>
#include <optional>
#include <string>

#include "boardsim/alias.h"
#include "boardsim/options.h"
#include "boardsim/port_lifecycle.h"
#include "boardsim/pty.h"
#include "boardsim/simulator.h"

namespace vantrel::boardsim {

// The boards of a Simulator served on a pseudo-terminal: reply bytes written
// to the pty as they come due, the host's bytes read from it, the alias comN,
// and the port's lifecycle (late appearance, unplug once the reply was read,
// replug). It prints nothing itself: what it has to say goes to its reports.
class PtyBoard {
  public:
    // Microseconds on the program's clock.
    using Clock = std::function<Micros()>;
    using Report = std::function<void(const std::string&)>;
    struct Reports {
        Report announce;  // a line scripts wait for: "APPEARED …", "UNPLUGGED", "REPLUGGED …"
        Report complain;  // why something failed, e.g. "cannot make <alias>: <reason>"
    };

    // `options.portsDir` is where the alias goes, already resolved: the board
    // reads no environment.
    PtyBoard(Simulator& sim, const Options& options, Clock now, Reports reports = {});
    ~PtyBoard();
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    // Opens the pty and, with a COM number, places the alias (dangling, or
    // not at all, while the port is yet to appear). False, with a complaint,
    // when either cannot be had.
    bool start();
    // The pty's path and the alias after it, when there is one.
    std::string where() const;

    // Serves until `stopFd` becomes readable (the signal pipe) or the pty
    // fails, then removes the alias, closes the pty and notes "stopped".
    void run(int stopFd);
    // One pass of run(): false when it is time to stop. `waitAtMost` bounds
    // the wait for the next event, for a caller that drives the board in
    // turns of its own.
    bool turn(int stopFd, std::optional<Micros> waitAtMost = std::nullopt);

  private:
    void announce(const std::string& line) const;
    void complain(const std::string& what) const;
    // False when a replug found no pty: the board cannot go on.
    bool appearOrReplug(Micros t);
    void serve(Micros t);
    std::optional<Micros> nextWake(Micros t) const;

    Simulator& sim_;
    Clock now_;
    Reports reports_;
    std::optional<int> com_;
    std::string portsDir_;
    bool appearLate_ = false;
    bool appearTarget_ = false;

    std::optional<Pty> pty_;
    AliasLinks links_;
    PortLifecycle lifecycle_;
    PtyDrainWatch drain_;
    std::string pending_;  // reply bytes the pty did not take yet
    Micros lastWriteAt_ = 0;
};

}  // namespace vantrel::boardsim
