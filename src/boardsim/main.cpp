// boardsim: PIC boards with a resident serial bootloader behind a
// pseudo-terminal, for the loader's end-to-end tests and for trying it by hand.
// All protocol logic lives in the library vantrel_boardsim, and so does the
// serving of the pty (PtyBoard); this file reads the options, opens the log
// and starts the board.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <vector>

#include "boardsim/options.h"
#include "boardsim/pty.h"
#include "boardsim/pty_board.h"
#include "boardsim/simulator.h"
#include "vantrel_version.h"

using namespace vantrel::boardsim;

int main(int argc, char** argv) {
    // Wake-ups as exact as the kernel gives them: the default slack of 50 us
    // is more than half a byte time at 115200 baud.
    prctl(PR_SET_TIMERSLACK, 1000UL);
    // Built as boardsim, installed as vantrel-boardsim: it speaks with the name it was started as.
    std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "boardsim";
    program.erase(0, program.find_last_of('/') + 1);
    const ParseResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", program.c_str(), parsed.error.c_str(), usage(program).c_str());
        return 2;
    }
    Options options = parsed.options;
    if (options.help) {
        std::fputs(usage(program).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", program.c_str(), VANTREL_VERSION);
        return 0;
    }

    FILE* log = nullptr;
    if (!options.logPath.empty()) {
        log = std::fopen(options.logPath.c_str(), "w");
        if (log == nullptr) {
            std::fprintf(stderr, "boardsim: cannot write %s: %s\n", options.logPath.c_str(), std::strerror(errno));
            return 3;
        }
    }
    if (!installSignalPipe()) {
        std::fprintf(stderr, "boardsim: cannot set up signal handling\n");
        return 3;
    }

    const auto start = std::chrono::steady_clock::now();
    auto now = [start] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    };

    Simulator sim(options.sim, [log](const LogEntry& entry) {
        if (log == nullptr) return;
        std::fputs((formatLogLine(entry) + "\n").c_str(), log);
        std::fflush(log);
    });

    if (options.com && options.portsDir.empty()) {
        options.portsDir = defaultPortsDir(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    }
    auto complain = [](const std::string& what) { std::fprintf(stderr, "boardsim: %s\n", what.c_str()); };
    PtyBoard board(sim, options, now, {.announce = say, .complain = complain});
    if (!board.start()) return 3;
    sim.note(now(), "ready " + board.where());
    say("READY " + board.where());

    board.run(signalPipeFd());
    if (log != nullptr) std::fclose(log);
    return 0;
}
