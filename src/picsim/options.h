#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::picsim {

struct Options {
    std::string chip = "18f452";
    long baud = 115200;
    double clockHz = 0;  // 0: the firmware build's clock
    std::optional<int> com;
    std::string portsDir;
    std::string bootloader;  // empty: the one found beside the program
    std::string app;
    bool startOnOpen = false;
    std::optional<int> resetAfterRecord;
    std::string flashIn;
    std::string flashOut;
    std::string logPath;
    // Modbus addresses (1..247), in the order given; empty: plain mode. More
    // than one: a bus of chips behind one pty.
    std::vector<int> modbus;
    // The Nth "BOOT:" command reaches the chip with one byte changed.
    std::optional<int> damageCommand;
    bool help = false;
    bool version = false;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the arguments were good
};

// `args` without the program name; "--name value" and "--name=value".
ParseResult parseOptions(const std::vector<std::string>& args);
std::string usage(const std::string& program = "vantrel-picsim");

// The file of the chip at `address` on a bus: the address goes before the
// name's extension ("bus.hex" -> "bus-3.hex", "bus" -> "bus-3").
std::string perChipPath(const std::string& path, int address);

// The options of the one-chip vantrel-picsim that plays the chip at
// `address` of a bus: the chip's own settings pass on, files are named per
// chip, the alias stays with the bus; --start-on-open is passed so the chip
// waits in reset until the bus opens its pty.
std::vector<std::string> chipArguments(const Options& bus, int address);

// The chip's Modbus address as its bootloader takes it from the settings
// byte: 0x01..0xF7 is the address, anything else (erased, 0) means 1.
int addressOfSettingsByte(int byte);

// Follows the host's bytes command by command, for counting "BOOT:"
// commands: plain lines end at LF; a Modbus frame is an address byte, a line
// up to LF, and two CRC bytes.
class CommandScanner {
  public:
    explicit CommandScanner(bool modbus) : modbus_(modbus), part_(modbus ? Part::Address : Part::Line) {}

    struct Byte {
        int record = 0;           // the ordinal of the "BOOT:" command it belongs to, 0: another command
        int lineIndex = -1;       // its place in the line ("BOOT:..." from 0); -1: address or CRC
        bool commandEnd = false;  // the command's last byte (LF, or the CRC's high byte)
    };
    Byte feed(char c);
    int records() const { return records_; }

  private:
    enum class Part { Address, Line, CrcLow, CrcHigh };
    bool modbus_;
    Part part_;
    std::string line_;
    int current_ = 0;
    int records_ = 0;
};

}  // namespace vantrel::picsim
