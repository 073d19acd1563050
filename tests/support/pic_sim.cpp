/*
 * Runs the simulator program as a child process for a test and reads back what it leaves behind: a
 * log and a flash dump in Intel HEX. start() works on a copy of the stored arguments and adds a
 * --log and a --flash-out path inside a temporary folder unless the caller named them. It then
 * launches the child and waits for a line beginning "READY ", from which the pty path is taken.
 * setAlias() only appends arguments, so it has an effect only when called before start().
 * flashOut() and log() re-read the files on every call, and the destructor stops the child before
 * deleting the temporary folder.
 */
#include "pic_sim.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "picsim/options.h"

namespace vantrel::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Turns pairs of hex digits, either case, into bytes, so "0A1f" gives {0x0A, 0x1F} and an empty
// view gives an empty vector; an odd length or any non-hex character gives nullopt.
std::optional<std::vector<std::uint8_t>> hexBytes(std::string_view digits) {
    if (digits.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        unsigned value = 0;
        for (const char c : digits.substr(i, 2)) {
            // Shifting before each digit is OR-ed in puts the first digit of the pair in the high
            // nibble.
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else
                return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

}  // namespace

PicSim::PicSim(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

// The child is stopped first because it writes its dump on the way out; the folder, and any log or
// dump in it, goes only after that.
PicSim::~PicSim() {
    stop();
    if (!tempDir_.empty()) std::filesystem::remove_all(tempDir_);
}

std::string PicSim::executable() {
    return VANTREL_PICSIM_PATH;
}

std::string PicSim::firmwareDir() {
    return VANTREL_FIRMWARE_DIR;
}

// Each call appends another pair of options, so calling it twice passes --ports-dir and --com
// twice.
void PicSim::setAlias(std::string portsDir, int comNumber) {
    aliasPath_ = portsDir + "/com" + std::to_string(comNumber);
    arguments_.push_back("--ports-dir");
    arguments_.push_back(std::move(portsDir));
    arguments_.push_back("--com");
    arguments_.push_back(std::to_string(comNumber));
}

bool PicSim::start(std::chrono::milliseconds timeout) {
    // A running child is left as it is, and its paths and READY line are not refreshed.
    if (running()) return true;
    error_.clear();
    // Working on a copy keeps repeated starts from piling up --log and --flash-out options in
    // arguments_.
    std::vector<std::string> arguments = arguments_;
    const auto namedLog = optionValue(arguments, "--log");
    const auto namedDump = optionValue(arguments, "--flash-out");
    // The folder is needed only when at least one path is unnamed, and it is made once and reused
    // by later starts.
    if ((!namedLog || !namedDump) && tempDir_.empty()) {
        tempDir_ = makeTempDir("picsim");
        if (tempDir_.empty()) {
            error_ = "cannot make a temporary folder";
            return false;
        }
    }
    logPath_ = namedLog ? *namedLog : tempDir_ + "/picsim.log";
    if (!namedLog) arguments.insert(arguments.end(), {"--log", logPath_});
    flashOutPath_ = namedDump ? *namedDump : tempDir_ + "/flash-out.hex";
    if (!namedDump) arguments.insert(arguments.end(), {"--flash-out", flashOutPath_});

    const std::string program = executable();
    if (!child_.start(program, std::move(arguments))) {
        error_ = child_.error();
        return false;
    }
    const auto deadline = Clock::now() + timeout;
    if (const auto line = child_.waitForLine("READY ", deadline)) {
        readyLine_ = *line;
        ptyPath_ = ptyOfLine(*line);
        return true;
    }
    // The clock tells a timeout from a child that exited before printing its READY line; stop()
    // then reaps whatever is left.
    error_ = "no READY line from " + program + (Clock::now() >= deadline ? " in time" : " (it exited)");
    stop();
    return false;
}

int PicSim::stop(std::chrono::milliseconds timeout) {
    return child_.stop(timeout);
}

// A missing or malformed dump gives an empty map, the same as an empty dump.
PicSim::Memory PicSim::flashOut() const {
    return readHexMemory(flashOutPath_).value_or(Memory{});
}

PicSim::Log PicSim::log() const {
    return readLogFile(logPath_);
}

PicSim::Memory PicSim::flashOut(int address) const {
    return readHexMemory(picsim::perChipPath(flashOutPath_, address)).value_or(Memory{});
}

PicSim::Log PicSim::log(int address) const {
    return readLogFile(picsim::perChipPath(logPath_, address));
}

// Polls every 10 ms, and `done` is always checked at least once, even with a zero timeout.
bool PicSim::waitForLog(const std::function<bool(const Log&)>& done, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done(log())) return true;
        if (Clock::now() >= deadline) return false;
        // The log has no change notification; re-read it a little later.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Each record is count, offset high, offset low, type, data and checksum, so its size must be 5 +
// count, and all its bytes must sum to 0 mod 256: ":0100000041BE" gives {01,00,00,00,41,BE}, six
// bytes, summing to 0x100.
std::optional<PicSim::Memory> readHexMemory(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    PicSim::Memory memory;
    std::uint32_t base = 0;
    std::string line;
    while (std::getline(in, line)) {
        // Strips the carriage return so files with CRLF line ends parse too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] != ':') return std::nullopt;
        const auto bytes = hexBytes(std::string_view(line).substr(1));
        if (!bytes || bytes->size() < 5 || bytes->size() != 5u + (*bytes)[0]) return std::nullopt;
        unsigned sum = 0;
        for (const std::uint8_t b : *bytes) sum += b;
        if ((sum & 0xFF) != 0) return std::nullopt;
        const std::uint32_t offset = (static_cast<std::uint32_t>((*bytes)[1]) << 8) | (*bytes)[2];
        const std::uint8_t type = (*bytes)[3];
        const auto data = [&](std::size_t i) { return static_cast<std::uint32_t>((*bytes)[4 + i]); };
        if (type == 0x00) {
            // A later data record for the same address overwrites the earlier byte.
            for (std::size_t i = 0; i < (*bytes)[0]; ++i) memory[base + offset + i] = (*bytes)[4 + i];
        } else if (type == 0x01) {
            // The end-of-file record stops reading, and any lines after it are ignored.
            break;
        } else if (type == 0x02 && (*bytes)[0] == 2) {
            // A segment base is the value times 16: 0x1000 gives 0x10000. Types other than 00, 01,
            // 02 and 04, and 02 or 04 records whose count is not 2, are skipped.
            base = ((data(0) << 8) | data(1)) << 4;
        } else if (type == 0x04 && (*bytes)[0] == 2) {
            // A linear base sets the top 16 bits: 0x00F0 gives 0xF00000.
            base = ((data(0) << 8) | data(1)) << 16;
        }
    }
    return memory;
}

}  // namespace vantrel::testing
