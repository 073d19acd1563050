// vantrel-picsim: a PIC18F452 with the Vantrel bootloader, simulated by
// gpsim's library in this process in real time, its USART behind a
// pseudo-terminal (and the alias comN, as vantrel-boardsim makes it).

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "boardsim/alias.h"
#include "boardsim/crc16.h"
#include "boardsim/framing.h"
#include "boardsim/options.h"
#include "boardsim/pty.h"
#include "picsim/bridge.h"
#include "picsim/chip.h"
#include "picsim/hex_image.h"
#include "picsim/options.h"
#include "vantrel_version.h"

namespace {

using namespace vantrel::picsim;
namespace bs = vantrel::boardsim;

// How long the bootloader gets to answer one line of an --app download.
constexpr double kAppReplySeconds = 5.0;
// How often the --app download asks for the bootloader until it answers.
constexpr double kAppProbeSeconds = 0.1;

std::string programDir() {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return ".";
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    return path.substr(0, path.find_last_of('/'));
}

// The 115200 build beside the program (its Modbus build with --modbus):
// build/bin -> build/firmware in the build tree, /usr/bin ->
// /usr/share/vantrel-firmware when installed.
std::string defaultBootloader(bool modbus) {
    const std::string dir = programDir();
    const std::string name = modbus ? "bootloader-18f452-modbus.hex" : "bootloader-18f452.hex";
    for (const std::string& candidate : {dir + "/../firmware/" + name, dir + "/../share/vantrel-firmware/" + name}) {
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    return "/usr/share/vantrel-firmware/" + name;
}

// Where the bootloader keeps its Modbus address: a byte of its settings row.
constexpr std::uint32_t kAddressByte = VANTREL_PICSIM_SETTINGS + 10;

// Commands to the bootloader and its answers, as a host exchanges them:
// plain lines, or with --modbus frames to `address` and replies
// [address] 'B' [text CR LF] [CRC lo] [CRC hi], whose text is handed on.
class Talk {
  public:
    Talk(Bridge& bridge, int address) : bridge_(bridge), address_(address) {}
    void setAddress(int address) { address_ = address; }

    void send(const std::string& command) {
        const std::string line = command + "\r\n";
        bridge_.send(address_ == 0 ? line : bs::buildFrame(static_cast<std::uint8_t>(address_), line));
    }

    // `answer` gets each reply's text without CR LF; unset to stop.
    void listen(std::function<void(const std::string&)> answer) {
        if (!answer) {
            bridge_.onReply({});
            return;
        }
        bytes_.clear();
        bridge_.onReply([this, answer = std::move(answer)](char c) {
            bytes_.push_back(c);
            if (address_ == 0) {
                if (c != '\n') return;
                std::string text = bytes_.substr(0, bytes_.size() - 1);
                if (!text.empty() && text.back() == '\r') text.pop_back();
                bytes_.clear();
                answer(text);
                return;
            }
            // A frame ends with LF and the CRC, over which the CRC checks.
            const std::size_t n = bytes_.size();
            if (n >= 5 && bytes_[n - 3] == '\n' && bs::crc16Modbus(bytes_) == 0) {
                const bool ours = static_cast<std::uint8_t>(bytes_[0]) == address_ && bytes_[1] == 'B';
                std::string text = bytes_.substr(2, n - 5);
                if (!text.empty() && text.back() == '\r') text.pop_back();
                bytes_.clear();
                if (ours) answer(text);
            } else if (n > 1024) {
                bytes_.clear();
            }
        });
    }

  private:
    Bridge& bridge_;
    int address_;
    std::string bytes_;
};

std::string hex2(int value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// Gives the chip the Modbus address `to` through its own bootloader, as a
// host would: "BOOT$hh" to its present address every 100 ms (the bootloader
// runs only after the power-up timer and its own start) until "ADR=hh".
bool moveAddress(Bridge& bridge, Talk& talk, int to, std::string& error) {
    const std::string command = "BOOT$" + hex2(to);
    const std::string expected = "ADR=" + hex2(to);
    bool moved = false;
    const double deadline = bridge.simulatedSeconds() + kAppReplySeconds;
    double probeAt = 0;
    talk.listen([&](const std::string& text) {
        if (text == expected)
            moved = true;
        else if (error.empty())
            error = command + " answered \"" + text + "\"";
    });
    bridge.run([&] {
        const double now = bridge.simulatedSeconds();
        if (!moved && now >= probeAt) {
            talk.send(command);
            probeAt = now + kAppProbeSeconds;
        }
        return moved || !error.empty() || now > deadline;
    });
    talk.listen({});
    if (!moved && error.empty()) error = bridge.signalled() ? "stopped" : "no \"" + expected + "\" in time";
    return moved;
}

// Downloads `path` through the bootloader, as a host would: "BOOTi" every
// 100 ms until the bootloader answers (it runs only after the power-up timer
// and its own start), then each line "BOOT" + record after the "OK" to the
// one before, until "DOWNLOAD".
bool downloadApp(Bridge& bridge, Talk& talk, const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    const std::vector<std::string> lines =
        hexLines(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    if (lines.empty()) {
        error = path + ": no records";
        return false;
    }
    for (const std::string& line : lines) {
        if (line.front() != ':') {
            error = path + ": not an Intel HEX file";
            return false;
        }
    }
    bool probing = true;
    std::size_t next = 0;
    std::string reply;
    bool finished = false;
    double deadline = bridge.simulatedSeconds() + kAppReplySeconds;
    double probeAt = 0;
    auto sendNext = [&] {
        talk.send("BOOT" + lines[next++]);
        deadline = bridge.simulatedSeconds() + kAppReplySeconds;
    };
    talk.listen([&](const std::string& text) {
        reply = text;
        if (probing) {
            if (reply.starts_with("VER=")) {
                probing = false;
                sendNext();
            }
        } else if (reply == "DOWNLOAD") {
            finished = true;
        } else if (reply == "OK" && next < lines.size()) {
            sendNext();
        } else if (error.empty()) {
            error = "line " + std::to_string(next) + " of " + path + " answered \"" + reply + "\"";
        }
    });
    bridge.run([&] {
        const double now = bridge.simulatedSeconds();
        if (probing && now >= probeAt) {
            talk.send("BOOTi");
            probeAt = now + kAppProbeSeconds;
        }
        return finished || !error.empty() || now > deadline;
    });
    talk.listen({});
    if (!finished && error.empty()) error = bridge.signalled() ? "stopped" : "the bootloader did not answer in time";
    return finished;
}

// With --start-on-open: no slave of ours is open, so the master reads a
// hang-up until the host opens its end.
bool waitForHost(bs::Pty& pty) {
    close(pty.slave);
    pty.slave = -1;
    for (;;) {
        pollfd fds[2] = {{bs::signalPipeFd(), POLLIN, 0}, {pty.master, 0, 0}};
        const int ready = poll(fds, 2, 5);
        if (ready < 0 && errno != EINTR) return false;
        if (fds[0].revents & POLLIN) return false;
        if (!(fds[1].revents & POLLHUP)) break;
    }
    // Ours again, so a host closing its end later is no hang-up.
    pty.slave = open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return true;
}

// One chip of a bus: a vantrel-picsim of its own on its own pty.
struct BusChip {
    int address = 0;
    pid_t pid = -1;
    int out = -1;         // its stdout: READY, then end of file when it ends
    std::string said;     // what it printed so far
    std::string ptyPath;  // from its READY line
    int port = -1;        // its pty, opened by the bus
    std::string toChip;   // host bytes it has not taken yet
    bool ended = false;
    int status = 0;
};

bool startChip(BusChip& chip, const Options& options) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> args = chipArguments(options, chip.address);
    const std::string self = programDir() + "/vantrel-picsim";
    args.insert(args.begin(), self);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    chip.pid = pid;
    chip.out = fds[0];
    return true;
}

// Reads what the chip printed; false at end of file (it ended).
bool readChipOut(BusChip& chip) {
    char buffer[512];
    for (;;) {
        const ssize_t got = read(chip.out, buffer, sizeof buffer);
        if (got > 0) {
            chip.said.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

// The pty of a READY line: "READY <pty> [<alias>]".
std::string readyPty(const std::string& said) {
    const std::size_t at = said.find("READY ");
    if (at == std::string::npos) return {};
    const std::size_t end = said.find_first_of(" \n", at + 6);
    if (end == std::string::npos || said.find('\n', at) == std::string::npos) return {};
    return said.substr(at + 6, end - (at + 6));
}

void stopChips(std::vector<BusChip>& chips) {
    // A chip whose start failed, or that was never started, has no process:
    // kill(-1) would signal every process we may signal.
    for (BusChip& chip : chips)
        if (chip.pid <= 0) chip.ended = true;
    for (BusChip& chip : chips)
        if (!chip.ended) kill(chip.pid, SIGTERM);
    for (BusChip& chip : chips) {
        if (chip.ended) continue;
        int status = 0;
        while (waitpid(chip.pid, &status, 0) < 0 && errno == EINTR) {
        }
        chip.ended = true;
        chip.status = status;
    }
}

bool signalCame() {
    pollfd fd{bs::signalPipeFd(), POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

// Writes what it can of `pending` to `fd` without waiting; false when the
// other end is gone.
bool flush(int fd, std::string& pending) {
    while (!pending.empty()) {
        const ssize_t written = write(fd, pending.data(), pending.size());
        if (written > 0) {
            pending.erase(0, static_cast<std::size_t>(written));
        } else {
            if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
            break;
        }
    }
    return true;
}

// A bus of chips behind one pty, as on an RS-485 line: every byte the host
// writes goes to every chip, every byte a chip sends goes to the host. Each
// chip is a vantrel-picsim of its own (gpsim holds one processor a process);
// this process only relays, on one thread, in one poll loop.
int runBus(const Options& options, const std::string& program, FILE* say) {
    auto complain = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
    };
    std::vector<BusChip> chips(options.modbus.size());
    for (std::size_t i = 0; i < chips.size(); ++i) {
        chips[i].address = options.modbus[i];
        if (!startChip(chips[i], options)) {
            complain(std::string("cannot start a chip: ") + std::strerror(errno));
            stopChips(chips);
            return 3;
        }
    }
    // Every chip first gets its address (and --app) and prints READY.
    for (;;) {
        std::vector<pollfd> fds{{bs::signalPipeFd(), POLLIN, 0}};
        bool waiting = false;
        for (const BusChip& chip : chips) {
            if (!chip.ptyPath.empty()) continue;
            fds.push_back({chip.out, POLLIN, 0});
            waiting = true;
        }
        if (!waiting) break;
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            complain(std::string("cannot wait for the chips: ") + std::strerror(errno));
            stopChips(chips);
            return 3;
        }
        if (fds[0].revents & POLLIN) {
            stopChips(chips);
            return 0;
        }
        for (BusChip& chip : chips) {
            if (!chip.ptyPath.empty()) continue;
            const bool open = readChipOut(chip);
            chip.ptyPath = readyPty(chip.said);
            if (chip.ptyPath.empty() && !open) {
                complain("the chip at address " + std::to_string(chip.address) + " ended before it was ready");
                stopChips(chips);
                return 3;
            }
        }
    }

    std::optional<bs::Pty> pty = bs::openPty();
    if (!pty) {
        complain(std::string("no pseudo-terminal: ") + std::strerror(errno));
        stopChips(chips);
        return 3;
    }
    bs::AliasLinks links;
    int status = 0;
    if (options.com) {
        const std::string dir = options.portsDir.empty()
                                    ? bs::defaultPortsDir(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))
                                    : options.portsDir;
        if (!bs::makeDirs(dir)) {
            complain("cannot create " + dir + ": " + std::strerror(errno));
            status = 3;
        } else {
            links = bs::AliasLinks::forPort(dir, *options.com, false);
            if (!links.place(pty->path)) {
                complain("cannot make " + links.alias + ": " + std::strerror(errno));
                status = 3;
            }
        }
    }
    bool run = status == 0;
    if (run) {
        const std::string where = pty->path + (links.alias.empty() ? "" : " " + links.alias);
        std::fprintf(say, "READY %s\n", where.c_str());
        std::fflush(say);
        if (options.startOnOpen) run = waitForHost(*pty);
    }
    // The chips wait in reset until their pty is opened: the bus opens them
    // all now, so they start together.
    for (BusChip& chip : chips) {
        if (!run) break;
        chip.port = open(chip.ptyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (chip.port < 0) {
            complain("cannot open " + chip.ptyPath + ": " + std::strerror(errno));
            status = 3;
            run = false;
        }
    }
    std::string toHost;
    while (run) {
        std::vector<pollfd> fds{{bs::signalPipeFd(), POLLIN, 0}, {pty->master, POLLIN, 0}};
        for (const BusChip& chip : chips) {
            fds.push_back({chip.port, static_cast<short>(POLLIN | (chip.toChip.empty() ? 0 : POLLOUT)), 0});
            fds.push_back({chip.out, POLLIN, 0});
        }
        if (!toHost.empty()) fds[1].events |= POLLOUT;
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            status = 3;
            break;
        }
        if (fds[0].revents & POLLIN) break;
        char buffer[4096];
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const ssize_t got = read(pty->master, buffer, sizeof buffer);
                if (got <= 0) break;
                for (BusChip& chip : chips) chip.toChip.append(buffer, static_cast<std::size_t>(got));
            }
        }
        for (std::size_t i = 0; i < chips.size() && run; ++i) {
            BusChip& chip = chips[i];
            const pollfd& port = fds[2 + 2 * i];
            if (port.revents & POLLIN) {
                for (;;) {
                    const ssize_t got = read(chip.port, buffer, sizeof buffer);
                    if (got <= 0) break;
                    toHost.append(buffer, static_cast<std::size_t>(got));
                }
            }
            const bool gone = !flush(chip.port, chip.toChip) || (port.revents & (POLLHUP | POLLERR)) ||
                              ((fds[3 + 2 * i].revents & (POLLIN | POLLHUP)) && !readChipOut(chip));
            if (gone && !signalCame()) {
                complain("the chip at address " + std::to_string(chip.address) + " ended");
                status = 3;
                run = false;
            } else if (gone) {
                run = false;
            }
        }
        // A host that does not read loses what does not fit, as on a port.
        if (!flush(pty->master, toHost) || toHost.size() > 65536) toHost.clear();
    }

    links.remove(pty->path);
    bs::closePty(*pty);
    stopChips(chips);
    for (BusChip& chip : chips) {
        if (chip.port >= 0) close(chip.port);
        if (!WIFEXITED(chip.status) || WEXITSTATUS(chip.status) != 0) {
            // A chip that ended on its own was reported above.
            if (status == 0) complain("the chip at address " + std::to_string(chip.address) + " did not end cleanly");
            if (status == 0) status = 3;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    prctl(PR_SET_TIMERSLACK, 1000UL);
    std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "vantrel-picsim";
    program.erase(0, program.find_last_of('/') + 1);
    const ParseResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", program.c_str(), parsed.error.c_str(), usage(program).c_str());
        return 2;
    }
    const Options& options = parsed.options;
    if (options.help) {
        std::fputs(usage(program).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", program.c_str(), VANTREL_VERSION);
        return 0;
    }
    auto fail = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
        return 3;
    };

    // gpsim talks on stdout; our stdout carries only READY, so gpsim's
    // words go to stderr.
    const int ourStdout = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    FILE* say = ourStdout >= 0 ? fdopen(ourStdout, "w") : nullptr;
    if (say == nullptr) return fail("cannot keep stdout");
    dup2(STDERR_FILENO, STDOUT_FILENO);
    if (!bs::installSignalPipe()) return fail("cannot set up signal handling");

    if (options.modbus.size() > 1) {
        const int status = runBus(options, program, say);
        std::fclose(say);
        return status;
    }
    FILE* log = nullptr;
    if (!options.logPath.empty()) {
        log = std::fopen(options.logPath.c_str(), "w");
        if (log == nullptr) return fail("cannot write " + options.logPath + ": " + std::strerror(errno));
    }

    std::string error;
    const bool modbus = !options.modbus.empty();
    const std::string bootloaderPath = options.bootloader.empty() ? defaultBootloader(modbus) : options.bootloader;
    const auto bootloader = readIntelHex(bootloaderPath, error);
    if (!bootloader) return fail(error);
    std::optional<MemoryImage> kept;
    if (!options.flashIn.empty()) {
        kept = readIntelHex(options.flashIn, error);
        if (!kept) return fail(error);
    }

    const double clockHz = options.clockHz > 0 ? options.clockHz : VANTREL_PICSIM_CLOCK_HZ;
    auto chip = Chip::create(clockHz, error);
    if (!chip) return fail(error);
    if (!chip->load(*bootloader, error)) return fail(bootloaderPath + ": " + error);
    if (kept && !chip->load(*kept, error)) return fail(options.flashIn + ": " + error);

    Bridge bridge(*chip, {options.baud, options.resetAfterRecord, log, modbus, options.damageCommand});
    bridge.note("bootloader " + bootloaderPath + ", clock " + std::to_string(static_cast<long>(clockHz)) + " Hz, " +
                std::to_string(options.baud) + " bit/s");

    std::optional<bs::Pty> pty = bs::openPty();
    if (!pty) return fail(std::string("no pseudo-terminal: ") + std::strerror(errno));
    bs::AliasLinks links;
    if (options.com) {
        const std::string dir = options.portsDir.empty()
                                    ? bs::defaultPortsDir(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))
                                    : options.portsDir;
        if (!bs::makeDirs(dir)) return fail("cannot create " + dir + ": " + std::strerror(errno));
        links = bs::AliasLinks::forPort(dir, *options.com, false);
    }

    int status = 0;
    bool stopped = false;
    Talk talk(bridge, 0);
    if (modbus) {
        const MemoryImage memory = chip->dump();
        const auto byte = memory.find(kAddressByte);
        const int present = addressOfSettingsByte(byte == memory.end() ? -1 : byte->second);
        const int wanted = options.modbus.front();
        talk.setAddress(present);
        if (present != wanted) {
            bridge.note("Modbus address " + std::to_string(present) + " -> " + std::to_string(wanted));
            if (!moveAddress(bridge, talk, wanted, error)) {
                stopped = bridge.signalled();
                if (!stopped) {
                    std::fprintf(stderr, "%s: --modbus %d: the chip at address %d: %s\n", program.c_str(), wanted,
                                 present, error.c_str());
                    status = 4;
                }
            } else {
                // Powered up afresh at its new address.
                bridge.resetChip("address set, reset");
            }
        }
        talk.setAddress(wanted);
    }
    if (status == 0 && !stopped && !options.app.empty()) {
        if (!downloadApp(bridge, talk, options.app, error)) {
            stopped = bridge.signalled();
            if (!stopped) {
                std::fprintf(stderr, "%s: --app: %s\n", program.c_str(), error.c_str());
                status = 4;
            }
        } else {
            // The board as it comes from programming: powered up afresh.
            bridge.resetChip("app downloaded, reset");
        }
    }
    if (status == 0 && !stopped) {
        if (!links.alias.empty() && !links.place(pty->path)) {
            status = fail("cannot make " + links.alias + ": " + std::strerror(errno));
        } else {
            const std::string where = pty->path + (links.alias.empty() ? "" : " " + links.alias);
            bridge.note("ready " + where);
            std::fprintf(say, "READY %s\n", where.c_str());
            std::fflush(say);
            bool run = true;
            if (options.startOnOpen) {
                run = waitForHost(*pty);
                if (run) bridge.note("host opened the port, chip out of reset");
            }
            bridge.attach(&*pty);
            if (run) bridge.run();
        }
    }

    links.remove(pty->path);
    bs::closePty(*pty);
    if (!options.flashOut.empty()) {
        std::ofstream out(options.flashOut, std::ios::binary | std::ios::trunc);
        out << formatIntelHex(chip->dump());
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", program.c_str(), options.flashOut.c_str());
            if (status == 0) status = 3;
        }
    }
    bridge.note("stopped");
    if (log != nullptr) std::fclose(log);
    std::fclose(say);
    // gpsim's globals are not made to be torn down: leave without their destructors.
    std::fflush(nullptr);
    _exit(status);
}
