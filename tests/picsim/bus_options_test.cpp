// vantrel-picsim's Modbus options without gpsim: the address list, the
// files of each chip on a bus, the options a bus gives each chip, the
// settings byte that holds the address, and the counting of "BOOT:"
// commands in plain lines and Modbus frames.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boardsim/framing.h"
#include "picsim/options.h"

namespace {

using namespace vantrel::picsim;

// One row of the parse table: the arguments given to parseOptions, and either the expected address
// list or a piece of the expected error.
struct ModbusCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<int> addresses;  // when accepted
    std::string error;           // a part of it; empty: accepted
};

class ModbusOptionsTest : public ::testing::TestWithParam<ModbusCase> {};

// An empty error field means the parse must succeed and keep the addresses in the given order. The
// ASSERT stops the test before options from a failed parse are compared. For an error, only a
// substring is matched, so the rest of the message may change.
TEST_P(ModbusOptionsTest, ParsesOrSaysWhy) {
    const ParseResult result = parseOptions(GetParam().args);
    if (GetParam().error.empty()) {
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(result.options.modbus, GetParam().addresses);
    } else {
        EXPECT_NE(result.error.find(GetParam().error), std::string::npos) << result.error;
    }
}

// Every malformed part gets the range message. For example, "3,,7" has an empty part, "3, 7" has a
// leading space, and "0x10" is not read as hex. A repeated address has its own message, and
// --damage-command rejects both 0 and words. Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModbusOptionsTest,
    ::testing::Values(ModbusCase{"One", {"--modbus", "5"}, {5}, ""},
                      ModbusCase{"ListKeepsOrder", {"--modbus=9,3,7"}, {9, 3, 7}, ""},
                      ModbusCase{"Ends", {"--modbus", "1,247"}, {1, 247}, ""},
                      ModbusCase{"Zero", {"--modbus", "0"}, {}, "from 1 to 247"},
                      ModbusCase{"Past247", {"--modbus", "3,248"}, {}, "from 1 to 247"},
                      ModbusCase{"Twice", {"--modbus", "3,7,3"}, {}, "address 3 is given twice"},
                      ModbusCase{"EmptyPart", {"--modbus", "3,,7"}, {}, "from 1 to 247"},
                      ModbusCase{"TrailingComma", {"--modbus", "3,"}, {}, "from 1 to 247"},
                      ModbusCase{"Spaces", {"--modbus", "3, 7"}, {}, "from 1 to 247"},
                      ModbusCase{"Hex", {"--modbus", "0x10"}, {}, "from 1 to 247"},
                      ModbusCase{"Missing", {"--modbus"}, {}, "needs a value"},
                      ModbusCase{"DamageZero", {"--damage-command", "0"}, {}, "--damage-command needs a number"},
                      ModbusCase{"DamageWord", {"--damage-command", "third"}, {}, "--damage-command needs a number"}),
    [](const auto& info) { return std::string(info.param.name); });

// A valid --damage-command value is stored as a number in damageCommand, next to a bus address.
TEST(ModbusOptionsTest, DamageCommandLands) {
    const ParseResult result = parseOptions({"--damage-command", "3", "--modbus", "5"});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.options.damageCommand, 3);
}

struct PathCase {
    const char* name;
    std::string path;
    int address;
    std::string expected;
};

class PerChipPathTest : public ::testing::TestWithParam<PathCase> {};

// The address goes before the last dot of the file name, so "run.1.log" with 9 gives
// "run.1-9.log". A dot that is only in a folder, or the leading dot of a hidden name, makes the
// address go at the end instead, as in "/tmp/.log-5".
TEST_P(PerChipPathTest, PutsTheAddressBeforeTheExtension) {
    EXPECT_EQ(perChipPath(GetParam().path, GetParam().address), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PerChipPathTest,
                         ::testing::Values(PathCase{"Extension", "bus.hex", 3, "bus-3.hex"},
                                           PathCase{"Decimal", "/tmp/x/bus.hex", 247, "/tmp/x/bus-247.hex"},
                                           PathCase{"TwoDots", "run.1.log", 9, "run.1-9.log"},
                                           PathCase{"NoExtension", "bus", 7, "bus-7"},
                                           PathCase{"DotInFolderOnly", "/tmp/a.b/bus", 7, "/tmp/a.b/bus-7"},
                                           PathCase{"HiddenName", "/tmp/.log", 5, "/tmp/.log-5"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The value following `name` in `args`, empty when it is not there.
std::string valueOf(const std::vector<std::string>& args, const std::string& name) {
    // The loop stops one short of the end, so a name given last with nothing after it yields empty
    // rather than reading past the vector. An empty list never enters the loop.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return {};
}

// True when `name` appears at any position, whether it is a flag or a value.
bool has(const std::vector<std::string>& args, const std::string& name) {
    for (const std::string& a : args)
        if (a == name) return true;
    return false;
}

// Builds chip 7's arguments from a bus of 3 and 7. --modbus narrows to the one address, and each
// named file gets "-7" by the per-chip path rule: "in.hex" becomes "in-7.hex". The shared settings
// pass through unchanged.
TEST(ChipArgumentsTest, EachChipGetsItsAddressItsFilesAndTheSharedSettings) {
    const ParseResult parsed = parseOptions({"--modbus",
                                             "3,7",
                                             "--baud",
                                             "19200",
                                             "--com",
                                             "4",
                                             "--ports-dir",
                                             "/p",
                                             "--flash-in",
                                             "in.hex",
                                             "--flash-out",
                                             "/o/bus.hex",
                                             "--log",
                                             "bus.log",
                                             "--reset-after-record",
                                             "2",
                                             "--damage-command",
                                             "5",
                                             "--app",
                                             "a.hex",
                                             "--bootloader",
                                             "b.hex",
                                             "--clock",
                                             "7372800"});
    ASSERT_EQ(parsed.error, "");
    const std::vector<std::string> args = chipArguments(parsed.options, 7);
    EXPECT_EQ(valueOf(args, "--modbus"), "7");
    EXPECT_EQ(valueOf(args, "--baud"), "19200");
    EXPECT_EQ(valueOf(args, "--flash-in"), "in-7.hex");
    EXPECT_EQ(valueOf(args, "--flash-out"), "/o/bus-7.hex");
    EXPECT_EQ(valueOf(args, "--log"), "bus-7.log");
    EXPECT_EQ(valueOf(args, "--reset-after-record"), "2");
    EXPECT_EQ(valueOf(args, "--damage-command"), "5");
    EXPECT_EQ(valueOf(args, "--app"), "a.hex");
    EXPECT_EQ(valueOf(args, "--bootloader"), "b.hex");
    EXPECT_EQ(valueOf(args, "--clock"), "7372800");
    // The bus makes the alias and opens each chip's pty when it starts them.
    EXPECT_FALSE(has(args, "--com"));
    EXPECT_FALSE(has(args, "--ports-dir"));
    EXPECT_TRUE(has(args, "--start-on-open"));
    // What a chip is given, it parses back.
    const ParseResult back = parseOptions(args);
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(back.options.modbus, std::vector<int>{7});
}

// When only --modbus is given, none of the optional file, count or clock options may appear in a
// chip's arguments.
TEST(ChipArgumentsTest, FilesNotNamedAreNotInvented) {
    const ParseResult parsed = parseOptions({"--modbus", "3,7"});
    ASSERT_EQ(parsed.error, "");
    const std::vector<std::string> args = chipArguments(parsed.options, 3);
    for (const char* name : {"--flash-in", "--flash-out", "--log", "--app", "--bootloader", "--damage-command",
                             "--reset-after-record", "--clock"})
        EXPECT_FALSE(has(args, name)) << name;
}

// Pairs of settings byte and expected address. Values 1 to 247 map to themselves, while 0, 248,
// 255 and -1 all fall back to address 1.
TEST(SettingsAddressTest, OnlyAValidAddressCounts) {
    const std::vector<std::pair<int, int>> cases{{0x01, 1}, {0x05, 5}, {0xF7, 247}, {0x00, 1},
                                                 {0xF8, 1}, {0xFF, 1}, {-1, 1}};
    for (const auto& [byte, address] : cases) EXPECT_EQ(addressOfSettingsByte(byte), address) << byte;
}

// Feeds `bytes` and gives, per byte, the "BOOT:" ordinal it belongs to and
// where the commands end.
struct Scan {
    // One ordinal per fed byte, taken from the scanner's record field: 0 for bytes outside any
    // "BOOT:" command.
    std::vector<int> records;
    // Indexes of the bytes for which the scanner reported commandEnd.
    std::vector<std::size_t> ends;
    std::vector<std::size_t> damageAt;  // bytes the Nth command would have changed, for N = 1, 2, ...
};

// Feeds the bytes one at a time to a fresh scanner. damageAt collects bytes inside a counted
// record whose line index is 5, which is the first byte after "BOOT:".
Scan scan(bool modbus, const std::string& bytes) {
    CommandScanner scanner(modbus);
    Scan out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const CommandScanner::Byte b = scanner.feed(bytes[i]);
        out.records.push_back(b.record);
        if (b.commandEnd) out.ends.push_back(i);
        if (b.record > 0 && b.lineIndex == 5) out.damageAt.push_back(i);
    }
    return out;
}

// Lines end at the LFs at 6, 17, 22 and 31. "BOOTi" and "VER" keep ordinal 0, so "BOOT:10AB" is
// record 1 and "BOOT:00" is record 2. Their bytes at line index 5 sit at 7+5=12 and 23+5=28.
TEST(CommandScannerTest, PlainLinesCountOnlyBootRecords) {
    const std::string bytes = "BOOTi\r\nBOOT:10AB\r\nVER\r\nBOOT:00\r\n";
    const Scan s = scan(false, bytes);
    EXPECT_EQ(s.ends, (std::vector<std::size_t>{6, 17, 22, 31}));
    EXPECT_EQ(s.damageAt, (std::vector<std::size_t>{12, 28}));
    EXPECT_EQ(s.records[7 + 4], 1);  // the ':' of the first record
    EXPECT_EQ(s.records[17], 1);     // its LF
    EXPECT_EQ(s.records[20], 0);     // "VER"
    EXPECT_EQ(s.records[31], 2);
}

// A command ends at the frame's last byte rather than at any LF, even when the address byte itself
// is an LF. The line index counts from the byte after the address.
TEST(CommandScannerTest, ModbusFramesCountThroughAddressAndCrc) {
    // Addresses and CRC bytes that look like text (LF, ':') must not shift it.
    const std::string first = vantrel::boardsim::buildFrame('\n', "BOOT:10\r\n");
    // "BOOTi" is not a record, so this frame has no damage byte, and the third frame's command is
    // number 2.
    const std::string second = vantrel::boardsim::buildFrame(':', "BOOTi\r\n");
    const std::string third = vantrel::boardsim::buildFrame(3, "BOOT:00\r\n");
    const Scan s = scan(true, first + second + third);
    // a, b and c are the running totals of the frame sizes, so each frame's last byte is one
    // before them.
    const std::size_t a = first.size(), b = a + second.size(), c = b + third.size();
    EXPECT_EQ(s.ends, (std::vector<std::size_t>{a - 1, b - 1, c - 1}));
    // The byte after "BOOT:", behind the address byte.
    EXPECT_EQ(s.damageAt, (std::vector<std::size_t>{6, b + 6}));
    EXPECT_EQ(s.records[a - 1], 1);  // the first frame's CRC is still its own
    // a+3 falls inside the second frame's "BOOTi", which counts as no record.
    EXPECT_EQ(s.records[a + 3], 0);
    // The third frame holds the second "BOOT:" command, so its last byte carries ordinal 2.
    EXPECT_EQ(s.records[c - 1], 2);
}

}  // namespace
