/*
 * Parses the command line into Options, returning the first problem as a message alongside
 * whatever options were read up to that point, and builds the usage text. For a bus it derives
 * each chip process's arguments: a fixed core plus the options passed on, with file names made per
 * chip by inserting the address. It also maps a stored settings byte to a Modbus address.
 * CommandScanner follows each byte through a plain line or a Modbus frame (address byte, line up
 * to LF, CRC low, CRC high) to number the "BOOT:" commands.
 */
#include "picsim/options.h"

#include <charconv>
#include <cstdio>

namespace vantrel::picsim {
namespace {

template <typename Number>
bool number(const std::string& text, Number& out) {
    // Succeeds only when from_chars consumes the whole text, so "12x", "" and out-of-range values
    // all fail.
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// A comma-separated list of distinct Modbus addresses.
std::string modbusList(const std::string& text, std::vector<int>& out) {
    // Built once up front and returned for any malformed or out-of-range part.
    const std::string why =
        "--modbus needs addresses from 1 to 247, separated by commas (e.g. 3,7,9), not \"" + text + "\"";
    out.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // Empty parts from "3,,7" or a trailing comma fail number(). For "3,7" the first pass
        // takes "3" up to the comma at 1, the second starts at 2 and takes "7" to the end.
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int address = 0;
        if (!number(part, address) || address < 1 || address > 247) return why;
        // A linear scan of the addresses accepted so far; lists are short.
        for (const int seen : out)
            if (seen == address) return "--modbus: address " + part + " is given twice";
        out.push_back(address);
        if (comma == std::string::npos) return {};
        start = comma + 1;
    }
}

}  // namespace

ParseResult parseOptions(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only long options split at '=', so "-h=x" stays whole and is reported as unknown.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
        }
        // A switch given with an attached value, such as "--help=1", is an error rather than being
        // ignored.
        auto flag = [&](bool& target) -> std::string {
            if (value) return name + " takes no value";
            target = true;
            return {};
        };
        // Uses the attached value, or else consumes the next argument by advancing i, whatever it
        // looks like: "--log --help" logs to a file named "--help".
        auto take = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        std::string error;
        if (name == "--help" || name == "-h")
            error = flag(o.help);
        else if (name == "--version")
            error = flag(o.version);
        else if (name == "--start-on-open")
            error = flag(o.startOnOpen);
        else if (!(name == "--chip" || name == "--baud" || name == "--clock" || name == "--com" ||
                   name == "--reset-after-record" || name == "--ports-dir" || name == "--bootloader" ||
                   name == "--app" || name == "--flash-in" || name == "--flash-out" || name == "--log" ||
                   name == "--modbus" || name == "--damage-command")) {
            // Unknown names are rejected before take(), so they never swallow the argument that
            // follows.
            return {o, "unknown option " + name};
        } else {
            const auto text = take();
            if (!text) return {o, name + " needs a value"};
            if (name == "--chip") {
                if (*text != "18f452") return {o, "--chip: only 18f452 is simulated (the 18f4550 build is not)"};
                o.chip = *text;
            } else if (name == "--baud") {
                // Zero and negative rates are refused, since they would make the bit time
                // meaningless.
                if (!number(*text, o.baud) || o.baud <= 0) return {o, "--baud needs a bit rate, not " + *text};
            } else if (name == "--clock") {
                if (!number(*text, o.clockHz) || o.clockHz <= 0) return {o, "--clock needs a frequency in Hz"};
            } else if (name == "--com") {
                int com = 0;
                if (!number(*text, com) || com < 1 || com > 255) return {o, "--com needs a number from 1 to 255"};
                o.com = com;
            } else if (name == "--reset-after-record") {
                int n = 0;
                if (!number(*text, n) || n < 1) return {o, "--reset-after-record needs a number from 1"};
                o.resetAfterRecord = n;
            } else if (name == "--damage-command") {
                int n = 0;
                if (!number(*text, n) || n < 1) return {o, "--damage-command needs a number from 1"};
                o.damageCommand = n;
            } else if (name == "--modbus") {
                // modbusList clears the list first, so a repeated --modbus replaces the earlier
                // one rather than adding to it.
                if (const std::string why = modbusList(*text, o.modbus); !why.empty()) return {o, why};
            } else if (name == "--ports-dir")
                o.portsDir = *text;
            else if (name == "--bootloader")
                o.bootloader = *text;
            else if (name == "--app")
                o.app = *text;
            else if (name == "--flash-in")
                o.flashIn = *text;
            else if (name == "--flash-out")
                o.flashOut = *text;
            else if (name == "--log")
                o.logPath = *text;
            else
                return {o, "unknown option " + name};
        }
        // Only the three switches set error; every other branch returns directly.
        if (!error.empty()) return {o, error};
    }
    // Checked after the loop, so the order of --ports-dir and --com does not matter.
    if (!o.portsDir.empty() && !o.com) return {o, "--ports-dir needs --com"};
    return {o, {}};
}

std::string usage(const std::string& program) {
    return "Usage: " + program + R"( [OPTIONS]
A simulated PIC18F452 running the Vantrel bootloader in gpsim, in real time,
its USART joined to a pseudo-terminal. Prints "READY <pty> [<alias>]" once
the chip runs; SIGINT or SIGTERM end it cleanly.

  --chip 18f452          the chip (the only one simulated)
  --baud N               the bit rate of the bootloader build (default 115200)
  --clock HZ             the chip's clock (default: the firmware build's)
  --bootloader FILE      the bootloader HEX (default: the 115200 build found
                         beside the program or in /usr/share/vantrel-firmware;
                         with --modbus its Modbus build)
  --modbus LIST          Modbus RTU: one address (1..247) is one chip, given
                         that address through its bootloader before READY if
                         its memory holds another; several (3,7,9) are one
                         chip each behind one pty, every chip hearing every
                         byte, as on an RS-485 line. On a bus --flash-in,
                         --flash-out and --log name one file per chip, the
                         address before the extension (bus.hex -> bus-3.hex);
                         the other options apply to every chip
  --com N                make the alias comN for the pty
  --ports-dir DIR        where the alias goes (default ~/.config/vantrel/ports)
  --app FILE             download FILE through the bootloader before READY,
                         then reset the chip
  --start-on-open        hold the chip in reset until the host opens the pty
  --reset-after-record N reset the chip (MCLR) right after the Nth "BOOT:"
                         line has reached it
  --flash-in FILE        program memory and EEPROM kept from an earlier run
  --flash-out FILE       write program memory and EEPROM (at 0xF00000) as
                         Intel HEX when it ends
  --log FILE             what passed each way, with times
  --damage-command N     the Nth "BOOT:" command (counted as for
                         --reset-after-record) reaches the chip with one byte
                         changed: a bad CRC in Modbus mode, FORMAT or ERROR
                         in plain mode
  -h, --help             this list
  --version              the version
)";
}

std::string perChipPath(const std::string& path, int address) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // For "logs/bus.hex" and address 3 the result is "logs/bus-3.hex"; "a.d/log" has its dot in a
    // folder, so it becomes "a.d/log-3"; ".log" becomes ".log-3".
    std::size_t dot = path.find_last_of('.');
    // A dot that starts the name (".log") or sits in a folder is no extension.
    if (dot == std::string::npos || dot <= nameStart) dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(address) + path.substr(dot);
}

std::vector<std::string> chipArguments(const Options& bus, int address) {
    // Every chip is started with --start-on-open, so it stays in reset until the bus opens its pty
    // and all chips start together. --com and --ports-dir are never passed on; only the bus makes
    // an alias.
    std::vector<std::string> args{"--modbus", std::to_string(address), "--baud", std::to_string(bus.baud),
                                  "--start-on-open"};
    auto pass = [&](const char* name, const std::string& value) {
        if (!value.empty()) args.insert(args.end(), {name, value});
    };
    if (bus.clockHz > 0) {
        // Exact: the clock sets the bit time in cycles.
        char text[64];
        // Seventeen significant digits let a double round-trip exactly, so each chip gets the same
        // bit time in cycles as the bus asked for.
        std::snprintf(text, sizeof text, "%.17g", bus.clockHz);
        pass("--clock", text);
    }
    pass("--bootloader", bus.bootloader);
    pass("--app", bus.app);
    if (bus.resetAfterRecord) pass("--reset-after-record", std::to_string(*bus.resetAfterRecord));
    if (bus.damageCommand) pass("--damage-command", std::to_string(*bus.damageCommand));
    // Each chip gets its own file, so the chips never write over one another.
    if (!bus.flashIn.empty()) pass("--flash-in", perChipPath(bus.flashIn, address));
    if (!bus.flashOut.empty()) pass("--flash-out", perChipPath(bus.flashOut, address));
    if (!bus.logPath.empty()) pass("--log", perChipPath(bus.logPath, address));
    return args;
}

int addressOfSettingsByte(int byte) {
    // Stored values 1 to 247 are kept; anything else, including the -1 used for an unprogrammed
    // byte, gives 1. For example, 0xFF gives 1.
    return byte >= 0x01 && byte <= 0xF7 ? byte : 1;
}

CommandScanner::Byte CommandScanner::feed(char c) {
    Byte out;
    // Taken before the state changes, so a frame's address and CRC bytes carry the record of the
    // command they belong to.
    out.record = current_;
    switch (part_) {
        case Part::Address:
            part_ = Part::Line;
            return out;
        case Part::CrcLow:
            part_ = Part::CrcHigh;
            return out;
        case Part::CrcHigh:
            part_ = Part::Address;
            out.commandEnd = true;
            current_ = 0;
            return out;
        case Part::Line:
            break;
    }
    // The byte's position within its line, counted from 0.
    out.lineIndex = static_cast<int>(line_.size());
    line_.push_back(c);
    // The number is assigned on the ':' of a line that begins "BOOT:", so the four bytes "BOOT"
    // still carry the previous value, which is 0 at the start of a line.
    if (line_ == "BOOT:") out.record = current_ = ++records_;
    // In plain mode the LF ends the command; in Modbus mode the two CRC bytes still follow, and
    // the command ends on CRC high.
    if (c == '\n') {
        line_.clear();
        if (modbus_) {
            part_ = Part::CrcLow;
        } else {
            out.commandEnd = true;
            current_ = 0;
        }
    }
    return out;
}

}  // namespace vantrel::picsim
