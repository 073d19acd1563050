// The reference bootloader on a simulated PIC18F452 (gpsim, real time),
// spoken to at the protocol level: raw commands on the pseudo-terminal and
// vantrel-flash, and always the memory read back through the dump
// (--flash-out), never the chip's own "OK".
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "pic_sim.h"
#include "pseudo_terminal.h"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;
using Memory = PicSim::Memory;

// The bootloader's memory map (firmware/bootloader/chip_18f452.inc).
constexpr std::uint32_t kBootStart = 0x7400;
constexpr std::uint32_t kSettings = 0x7FC0;
constexpr std::uint32_t kFlashEnd = 0x8000;
constexpr std::uint32_t kEeprom = 0xF00000;
// GOTO 0x7400 as it sits at 0x0000 (low byte first).
const std::vector<std::uint8_t> kGotoBoot = {0x00, 0xEF, 0x3A, 0xF0};

std::string firmwareFile(const std::string& name) {
    return PicSim::firmwareDir() + "/" + name;
}

// One Intel HEX record, "count address type data checksum" with its ':'.
std::string record(std::uint16_t address, const std::vector<std::uint8_t>& data, std::uint8_t type = 0) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                                       static_cast<std::uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (auto b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    bytes.push_back(static_cast<std::uint8_t>(-sum));
    static const char* digits = "0123456789ABCDEF";
    std::string text = ":";
    for (auto b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string linearBase(std::uint16_t upper) {
    return record(0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)}, 4);
}

const std::string kEnd = ":00000001FF";

std::string asVerify(std::string line) {
    for (auto& c : line)
        if (c == ':') c = '#';
    return line;
}

// "BOOT:" and a well-formed end-of-file record (any address).
bool isEndOfFileDownload(const std::string& line) {
    if (line.size() != 15 || line.rfind("BOOT:", 0) != 0) return false;
    std::uint8_t sum = 0;
    std::vector<int> bytes;
    for (std::size_t i = 5; i < line.size(); i += 2) {
        const std::string pair = line.substr(i, 2);
        if (pair.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return false;
        bytes.push_back(std::stoi(pair, nullptr, 16));
        sum = static_cast<std::uint8_t>(sum + bytes.back());
    }
    return sum == 0 && bytes[0] == 0 && bytes[3] == 1;
}

std::optional<std::uint8_t> at(const Memory& memory, std::uint32_t address) {
    const auto found = memory.find(address);
    if (found == memory.end()) return std::nullopt;
    return found->second;
}

// An address no test writes has what untouched flash reads in the dump,
// whatever gpsim makes of it; 0x5000 up is such flash, with the same
// alignment as `address` (unprogrammed words read FF 3F).
bool untouched(const Memory& memory, std::uint32_t address) {
    return at(memory, address) == at(memory, 0x5000 + (address & 0xFFF));
}

// Every byte the bootloader's own HEX file gives in [from, to) is in `memory`.
void expectBootloaderIntact(const Memory& memory, const Memory& bootloader, std::uint32_t from = kBootStart,
                            std::uint32_t to = kFlashEnd) {
    int checked = 0;
    for (const auto& [address, byte] : bootloader) {
        if (address < from || address >= to) continue;
        ++checked;
        ASSERT_EQ(at(memory, address), byte) << "bootloader byte 0x" << std::hex << address;
    }
    EXPECT_GT(checked, 0);
}

// Reads and drops replies until none has come for `quiet`; false when the
// chip was still talking after `limit`.
bool drainUntilQuiet(PtyClient& client, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (client.readUntil([](const std::string& got) { return !got.empty(); }, quiet).empty()) return true;
    }
    return false;
}

// The chip, started fresh (or as told), with a raw client on its pty.
class Chip {
  public:
    explicit Chip(std::vector<std::string> arguments) : sim_(std::move(arguments)) {}

    bool start() {
        if (!sim_.start(60s)) return false;
        return client_.open(sim_.ptyPath());
    }
    // A command with CR LF; the reply line, or "" after `timeout`.
    std::string ask(const std::string& command, std::chrono::milliseconds timeout = 5s) {
        if (!client_.send(command + "\r\n")) return "send failed";
        return client_.readLine(timeout);
    }
    void send(std::string_view bytes) { client_.send(bytes); }
    PtyClient& client() { return client_; }
    // Ends the program (the dump is written on the way out) and reads it back.
    Memory stop() {
        client_.close();
        EXPECT_EQ(sim_.stop(), 0);
        return sim_.flashOut();
    }
    PicSim& sim() { return sim_; }

  private:
    PicSim sim_;
    PtyClient client_;
};

class FirmwareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto bootloader = readHexMemory(firmwareFile("bootloader-18f452.hex"));
        ASSERT_TRUE(bootloader.has_value());
        bootloader_ = *bootloader;
        ASSERT_TRUE(dir_.isValid());
    }

    // vantrel-flash on `port` (a path), run to its end; its exit code.
    int flash(const QStringList& arguments, QString* output = nullptr) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VANTREL_FLASH_PATH), arguments);
        if (!process.waitForFinished(240'000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (output) *output = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // A chip that has had the example application downloaded and verified by
    // vantrel-flash; its memory in the dump at `dump` (for --flash-in).
    void installExample(const QString& dump) {
        Chip chip({"--flash-out", dump.toStdString()});
        ASSERT_TRUE(chip.start()) << chip.sim().error();
        const QString port = QString::fromStdString(chip.sim().ptyPath());
        chip.client().close();
        QString output;
        ASSERT_EQ(
            flash({"--port", port, "--fast", QString::fromStdString(firmwareFile("example-app-18f452.hex"))}, &output),
            0)
            << qPrintable(output);
        chip.stop();
    }

    QString writeFile(const QString& name, const std::vector<std::string>& lines) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        for (const auto& line : lines) file.write(QByteArray::fromStdString(line + "\r\n"));
        return path;
    }

    Memory bootloader_;
    QTemporaryDir dir_;
};

// --- Records the chip must refuse --------------------------------------------

struct Malformed {
    const char* name;
    std::string line;  // what follows "BOOT"
};

std::vector<Malformed> malformedRecords() {
    const std::vector<std::uint8_t> data = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x96, 0x87, 0x78};
    std::string badSum = record(0x0100, data);
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    std::string notHex = record(0x0100, data);
    notHex[9] = 'G';
    std::string countHigh = record(0x0100, data);
    countHigh[2] = '9';  // 0x09 bytes announced, 8 there (checksum left as it was)
    std::string cut = record(0x0100, data);
    cut.resize(cut.size() - 1);
    return {
        {"BadChecksum", badSum},
        {"NotAHexDigit", notHex},
        {"CountDoesNotMatch", countHigh},
        {"OddDigitCount", cut},
        {"TypeAbove05", record(0x0100, data, 6)},
        {"ExtendedAddressOfThreeBytes", record(0, {0x00, 0x00, 0x01}, 4)},
    };
}

void PrintTo(const Malformed& m, std::ostream* os) {
    *os << m.name;
}

class MalformedRecordTest : public FirmwareTest, public ::testing::WithParamInterface<Malformed> {};

// A malformed record is refused whole: "FORMAT", and its bytes are nowhere in
// flash even after an end-of-file record has written back what is held.
TEST_P(MalformedRecordTest, IsFormatAndWritesNothing) {
    Chip chip({});
    ASSERT_TRUE(chip.start()) << chip.sim().error();
    EXPECT_EQ(chip.ask("BOOT" + GetParam().line), "FORMAT\r\n");
    EXPECT_EQ(chip.ask("BOOT" + asVerify(GetParam().line)), "FORMAT\r\n");
    EXPECT_EQ(chip.ask("BOOT" + kEnd, 10s), "DOWNLOAD\r\n");
    const Memory memory = chip.stop();
    for (std::uint32_t a = 0x0100; a < 0x0108; ++a) EXPECT_TRUE(untouched(memory, a)) << std::hex << a;
    expectBootloaderIntact(memory, bootloader_, kBootStart, kSettings);
}

INSTANTIATE_TEST_SUITE_P(Firmware, MalformedRecordTest, ::testing::ValuesIn(malformedRecords()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Records that reach into the bootloader or beyond memory ------------------

struct OutOfReach {
    const char* name;
    std::vector<std::string> lines;  // the last one is answered "ERROR"
    std::uint32_t probe;             // an address the refused record would have written below the bootloader, or 0
};

std::vector<OutOfReach> outOfReach() {
    const std::vector<std::uint8_t> data(16, 0x5A);
    return {
        {"BootloaderCode", {record(kBootStart, data)}, 0},
        {"SettingsRow", {record(0x7FC0, {0x11, 0x22, 0x33, 0x44})}, 0},
        {"StraddlingTheBootloadersStart", {record(kBootStart - 8, data)}, kBootStart - 8},
        {"BeyondProgramMemory", {linearBase(0x0001), record(0x0000, data)}, 0},
        {"BeyondTheEeprom", {linearBase(0x00F0), record(0x00F8, data)}, 0},
    };
}

void PrintTo(const OutOfReach& o, std::ostream* os) {
    *os << o.name;
}

class OutOfReachTest : public FirmwareTest, public ::testing::WithParamInterface<OutOfReach> {};

// "ERROR", nothing of the record written (not even its part below the
// bootloader), the bootloader's code and settings as they were.
TEST_P(OutOfReachTest, IsErrorAndLeavesTheBootloaderAlone) {
    Chip chip({});
    ASSERT_TRUE(chip.start()) << chip.sim().error();
    const auto& lines = GetParam().lines;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(chip.ask("BOOT" + lines[i]), "OK\r\n");
    EXPECT_EQ(chip.ask("BOOT" + lines.back()), "ERROR\r\n");
    EXPECT_EQ(chip.ask("BOOT" + asVerify(lines.back())), "ERROR\r\n");
    EXPECT_EQ(chip.ask("BOOT" + kEnd, 10s), "DOWNLOAD\r\n");
    const Memory memory = chip.stop();
    expectBootloaderIntact(memory, bootloader_, kBootStart, kSettings);
    for (std::uint32_t a = kSettings + 4; a < kSettings + 8; ++a) EXPECT_EQ(at(memory, a), at(bootloader_, a));
    if (GetParam().probe != 0) {
        for (std::uint32_t a = GetParam().probe; a < kBootStart; ++a) {
            EXPECT_TRUE(untouched(memory, a)) << std::hex << a;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, OutOfReachTest, ::testing::ValuesIn(outOfReach()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Where bytes go -----------------------------------------------------------

// Records in any order and rows shared by two records keep every byte; bytes
// 0-3 go to the kept copy while 0x0000 keeps the bootloader's GOTO; EEPROM
// records land in the EEPROM; configuration and ID records are taken and not
// written; each verifies.
TEST_F(FirmwareTest, BytesLandWhereTheirAddressSays) {
    Chip chip({});
    ASSERT_TRUE(chip.start()) << chip.sim().error();
    const std::vector<std::string> lines = {
        record(0x0130, {0x31, 0x32, 0x33, 0x34}),
        record(0x0000, {0x20, 0xEF, 0x00, 0xF0, 0x44, 0x55}),  // GOTO 0x0040, then two bytes of its own
        record(0x0104, {0x04, 0x05, 0x06, 0x07, 0x08, 0x09}),  // back to the first row
        record(0x013E, {0x3E, 0x3F, 0x40, 0x41}),              // across a row boundary
        linearBase(0x00F0),
        record(0x0000, {0xE0, 0xE1, 0xE2}),
        record(0x00FF, {0xEF}),
        linearBase(0x0030),
        record(0x0000, {0x00, 0x22, 0x0E}),  // configuration words
        linearBase(0x0020),
        record(0x0000, {0x01, 0x02, 0x03, 0x04}),  // ID words
        kEnd,
    };
    for (const auto& line : lines)
        EXPECT_EQ(chip.ask("BOOT" + line, 10s), line == kEnd ? "DOWNLOAD\r\n" : "OK\r\n") << line;
    for (const auto& line : lines)
        EXPECT_EQ(chip.ask("BOOT" + asVerify(line), 10s), line == kEnd ? "DOWNLOAD\r\n" : "OK\r\n") << line;
    const Memory memory = chip.stop();

    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(at(memory, i), kGotoBoot[i]) << i;
    const std::vector<std::uint8_t> kept = {0x20, 0xEF, 0x00, 0xF0};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(at(memory, kSettings + i), kept[i]) << i;
    EXPECT_EQ(at(memory, 0x0004), 0x44);
    EXPECT_EQ(at(memory, 0x0005), 0x55);
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(at(memory, 0x0104 + i), 0x04 + i);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(at(memory, 0x0130 + i), 0x31 + i);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(at(memory, 0x013E + i), 0x3E + i);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(at(memory, kEeprom + i), 0xE0 + i);
    EXPECT_EQ(at(memory, kEeprom + 0xFF), 0xEF);
    expectBootloaderIntact(memory, bootloader_, kBootStart, kSettings);
}

// A verify against a file with one byte changed: "ERROR" from the chip,
// exit 6 from vantrel-flash; the same file unchanged verifies.
TEST_F(FirmwareTest, VerifyOfAChangedByteIsErrorAndExit6) {
    const std::string app = firmwareFile("example-app-18f452.hex");
    Chip chip({});
    ASSERT_TRUE(chip.start()) << chip.sim().error();
    const QString port = QString::fromStdString(chip.sim().ptyPath());
    chip.client().close();

    QString output;
    EXPECT_EQ(flash({"--port", port, "--fast", QString::fromStdString(app)}, &output), 0) << qPrintable(output);
    EXPECT_EQ(flash({"--port", port, "--fast", "--verify-only", QString::fromStdString(app)}, &output), 0)
        << qPrintable(output);

    QFile original(QString::fromStdString(app));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    std::vector<std::string> lines;
    for (const auto& line : original.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) lines.push_back(line.trimmed().toStdString());
    // The third record's first data byte, one more, the checksum one less.
    std::string& changed = lines.at(2);
    ASSERT_EQ(changed.substr(7, 2), "00") << changed;  // a data record
    auto hexByte = [](const std::string& s, std::size_t i) { return std::stoi(s.substr(i, 2), nullptr, 16); };
    auto put = [](std::string& s, std::size_t i, int v) {
        static const char* digits = "0123456789ABCDEF";
        s[i] = digits[(v >> 4) & 15];
        s[i + 1] = digits[v & 15];
    };
    put(changed, 9, (hexByte(changed, 9) + 1) & 0xFF);
    put(changed, changed.size() - 2, (hexByte(changed, changed.size() - 2) + 0xFF) & 0xFF);
    const QString file = writeFile(QStringLiteral("changed.hex"), lines);
    EXPECT_EQ(flash({"--port", port, "--fast", "--verify-only", file}, &output), 6) << qPrintable(output);
    chip.stop();
}

// An "ERROR" in the download pass (a record into the bootloader) ends
// vantrel-flash with exit 6 as well, and the bootloader stays as it was.
TEST_F(FirmwareTest, DownloadIntoTheBootloaderIsExit6) {
    Chip chip({});
    ASSERT_TRUE(chip.start()) << chip.sim().error();
    const QString port = QString::fromStdString(chip.sim().ptyPath());
    chip.client().close();
    const QString file =
        writeFile(QStringLiteral("reach.hex"), {record(0x0040, {1, 2, 3, 4}), record(0x7A00, {0xAA, 0xBB}), kEnd});
    QString output;
    EXPECT_EQ(flash({"--port", port, "--fast", file}, &output), 6) << qPrintable(output);
    const Memory memory = chip.stop();
    expectBootloaderIntact(memory, bootloader_);
}

// --- Resets -------------------------------------------------------------------

// A download cut by a reset after some rows were written: on the next start
// (memory kept) the chip answers the probe, no application starts even after
// the entry wait, and a whole new download ends in "END".
TEST_F(FirmwareTest, DownloadCutByAResetLeavesAChipThatTalks) {
    std::vector<std::string> lines;
    std::vector<std::uint8_t> data(16);
    for (std::uint16_t address = 0x0200; address < 0x0600; address += 16) {
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(address / 16 + i);
        lines.push_back(record(address, data));
    }
    lines.push_back(kEnd);
    const QString file = writeFile(QStringLiteral("cut.hex"), lines);
    const QString installed = dir_.filePath(QStringLiteral("installed.hex"));
    ASSERT_NO_FATAL_FAILURE(installExample(installed));
    const QString dump = dir_.filePath(QStringLiteral("cut-dump.hex"));
    {
        Chip chip(
            {"--flash-in", installed.toStdString(), "--reset-after-record", "40", "--flash-out", dump.toStdString()});
        ASSERT_TRUE(chip.start()) << chip.sim().error();
        const QString port = QString::fromStdString(chip.sim().ptyPath());
        chip.client().close();
        QString output;
        EXPECT_NE(flash({"--port", port, "--fast", "--timeout", "3", file}, &output), 0) << qPrintable(output);
        chip.stop();
    }
    Chip chip({"--flash-in", dump.toStdString(), "--start-on-open"});
    ASSERT_TRUE(chip.start()) << chip.sim().error();
    // Past the entry wait: the application would answer VER by now.
    EXPECT_EQ(chip.client().readLine(3s), "");
    EXPECT_EQ(chip.ask("VER", 1s), "");
    EXPECT_EQ(chip.ask("BOOTi").rfind("VER=1.00", 0), 0u);
    const QString port = QString::fromStdString(chip.sim().ptyPath());
    chip.client().close();
    QString output;
    EXPECT_EQ(flash({"--port", port, "--fast", file}, &output), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("END"))) << qPrintable(output);
    chip.stop();
}

// After a download and a reset with no host, the application starts by
// itself once the entry wait has passed, and not before.
TEST_F(FirmwareTest, ApplicationStartsAfterTheEntryWait) {
    const QString installed = dir_.filePath(QStringLiteral("installed.hex"));
    ASSERT_NO_FATAL_FAILURE(installExample(installed));
    Chip chip({"--flash-in", installed.toStdString(), "--start-on-open"});
    ASSERT_TRUE(chip.start()) << chip.sim().error();
    const auto opened = std::chrono::steady_clock::now();
    std::string answer;
    while (answer.empty() && std::chrono::steady_clock::now() - opened < 8s) answer = chip.ask("VER", 250ms);
    const auto waited = std::chrono::steady_clock::now() - opened;
    EXPECT_EQ(answer, "VER=EXAMPLE APP 1.00\r\n");
    EXPECT_GE(waited, 1800ms);
    EXPECT_LE(waited, 4000ms);
    // Any BOOT command takes it back to the bootloader, which answers it.
    EXPECT_EQ(chip.ask("BOOTi").rfind("VER=1.00", 0), 0u);
    chip.stop();
}

// --- A storm ------------------------------------------------------------------

// A few thousand random and mutated commands from a fixed seed: the chip
// never hangs, answers a well-formed BOOTi afterwards, and its own code and
// settings are unchanged in the dump. No well-formed end-of-file record is
// sent, so the settings row must come out exactly as programmed.
TEST_F(FirmwareTest, StormLeavesTheBootloaderWhole) {
    Chip chip({});
    ASSERT_TRUE(chip.start()) << chip.sim().error();
    std::mt19937 random(20261211);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto randomData = [&](int n) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(n));
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        return data;
    };
    int sent = 0;
    for (int i = 0; i < 2500; ++i) {
        std::string line;
        switch (pick(9)) {
            case 0:  // a record into the bootloader
                line = "BOOT:" + record(static_cast<std::uint16_t>(kBootStart + pick(kFlashEnd - kBootStart)),
                                        randomData(1 + pick(16)))
                                     .substr(1);
                break;
            case 1: {  // a record with one character changed
                std::string r = record(static_cast<std::uint16_t>(pick(0x10000)), randomData(pick(20)),
                                       static_cast<std::uint8_t>(pick(7)));
                r[1 + static_cast<std::size_t>(pick(static_cast<int>(r.size()) - 1))] = "0123456789ABCDEFx:#"[pick(19)];
                line = (pick(2) ? "BOOT" : "BOOT#") + r.substr(pick(2) ? 0 : 1);
                break;
            }
            case 2: {  // a record cut short
                std::string r = "BOOT" + record(static_cast<std::uint16_t>(pick(0x10000)), randomData(1 + pick(16)));
                line = r.substr(0, static_cast<std::size_t>(pick(static_cast<int>(r.size()))));
                break;
            }
            case 3:  // a long line
                line = "BOOT:" + std::string(static_cast<std::size_t>(500 + pick(700)), "0123456789ABCDEF"[pick(16)]);
                break;
            case 4: {  // bytes outside printable ASCII
                line = "BOOT";
                for (int n = pick(40); n > 0; --n) line += static_cast<char>(random());
                break;
            }
            case 5:  // well-formed commands
                line = std::vector<std::string>{
                    "BOOTi", "BOOTg", "VER", "BOOT$0A", "BOOT$00", "BOOTx", "BOOT"}[static_cast<std::size_t>(pick(7))];
                break;
            case 6: {  // a well-formed record into the application, or an address record
                const std::string r =
                    pick(2) ? record(static_cast<std::uint16_t>(0x1000 + pick(0x4000)), randomData(pick(17)))
                            : linearBase(static_cast<std::uint16_t>(pick(3) == 0 ? 0x00F0 : pick(2)));
                line = "BOOT" + (pick(2) ? r : asVerify(r));
                break;
            }
            case 7:  // a bad checksum
            {
                std::string r = record(static_cast<std::uint16_t>(pick(0x8000)), randomData(1 + pick(16)));
                r.back() = r.back() == 'F' ? '0' : 'F';
                line = "BOOT" + r;
                break;
            }
            default:  // noise without CR LF, or CR LF alone
                line = std::string(static_cast<std::size_t>(pick(8)), static_cast<char>(random()));
                break;
        }
        // Never a well-formed end-of-file record: it would make the random
        // application valid and change the settings row.
        if (isEndOfFileDownload(line)) continue;
        const std::string bytes = line + (pick(10) == 0 ? "" : "\r\n");
        EXPECT_TRUE(chip.client().send(bytes));
        ++sent;
        // Paced at the wire's speed (10 bits a byte at 115200 bit/s), the
        // replies read meanwhile, so the simulator's input never piles up.
        chip.client().readUntil(
            [](const std::string&) { return false; },
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(87 * bytes.size())) + 1ms);
    }
    // The chip works through what the line still holds; CR LF then ends
    // whatever line was left open, and the chip must answer.
    EXPECT_TRUE(drainUntilQuiet(chip.client(), 1s, 120s));
    chip.send("\r\n");
    EXPECT_TRUE(drainUntilQuiet(chip.client(), 500ms, 10s));
    EXPECT_EQ(chip.ask("BOOTi"), "VER=1.00 PIC18F452\r\n");
    EXPECT_GT(sent, 2000);
    const Memory memory = chip.stop();
    expectBootloaderIntact(memory, bootloader_);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(at(memory, i), kGotoBoot[i]) << i;
}

// --- Size and speed -----------------------------------------------------------

// A file that fills the application area (0x0000-0x73FF, 29 KiB):
// downloaded and verified by vantrel-flash; the dump holds every byte of it
// (bytes 0-3 in the kept copy).
TEST_F(FirmwareTest, LargeFileFillsTheApplicationArea) {
    std::mt19937 random(4550);
    std::vector<std::string> lines;
    Memory expected;
    for (std::uint32_t address = 0; address < kBootStart; address += 32) {
        std::vector<std::uint8_t> data(32);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        // gpsim 0.31 reads a programmed word 7FFF back as 0000 (docs/firmware.md).
        for (std::size_t i = 0; i < data.size(); i += 2)
            if (data[i] == 0xFF && data[i + 1] == 0x7F) data[i + 1] = 0x7E;
        if (address == 0) data = {0x02, 0xEF, 0x00, 0xF0, 0x12, 0x34};  // GOTO 0x0004
        for (std::size_t i = 0; i < data.size(); ++i) expected[address + static_cast<std::uint32_t>(i)] = data[i];
        lines.push_back(record(static_cast<std::uint16_t>(address), data));
    }
    lines.push_back(kEnd);
    const QString file = writeFile(QStringLiteral("large.hex"), lines);

    Chip chip({});
    ASSERT_TRUE(chip.start()) << chip.sim().error();
    const QString port = QString::fromStdString(chip.sim().ptyPath());
    chip.client().close();
    QString output;
    EXPECT_EQ(flash({"--port", port, "--fast", file}, &output), 0) << qPrintable(output);
    const Memory memory = chip.stop();
    for (const auto& [address, byte] : expected) {
        const std::uint32_t where = address < 4 ? kSettings + address : address;
        ASSERT_EQ(at(memory, where), byte) << std::hex << address;
    }
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(at(memory, i), kGotoBoot[i]) << i;
    expectBootloaderIntact(memory, bootloader_, kBootStart, kSettings);
}

// The 9600 and 19200 builds: the example application downloaded, verified
// and installed at their rate, its bytes in the dump.
class SlowRateTest : public FirmwareTest, public ::testing::WithParamInterface<int> {};

TEST_P(SlowRateTest, DownloadsVerifiesAndInstalls) {
    const std::string rate = std::to_string(GetParam());
    const std::string app = firmwareFile("example-app-18f452.hex");
    Chip chip({"--bootloader", firmwareFile("bootloader-18f452-" + rate + ".hex"), "--baud", rate});
    ASSERT_TRUE(chip.start()) << chip.sim().error();
    const QString port = QString::fromStdString(chip.sim().ptyPath());
    chip.client().close();
    // The example application talks at 115200; install it only at that rate,
    // so here the transfer alone.
    QString output;
    EXPECT_EQ(flash({"--port", port, "--speed", QString::fromStdString(rate), "--fast", QString::fromStdString(app)},
                    &output),
              0)
        << qPrintable(output);
    const Memory memory = chip.stop();
    const auto file = readHexMemory(app);
    ASSERT_TRUE(file.has_value());
    int compared = 0;
    for (const auto& [address, byte] : *file) {
        if (address >= 0x200000) continue;  // configuration words: not written
        const std::uint32_t where = address < 4 ? kSettings + address : address;
        EXPECT_EQ(at(memory, where), byte) << std::hex << address;
        ++compared;
    }
    EXPECT_GT(compared, 100);
}

INSTANTIATE_TEST_SUITE_P(Firmware, SlowRateTest, ::testing::Values(9600, 19200),
                         [](const auto& info) { return "Baud" + std::to_string(info.param); });

}  // namespace
}  // namespace vantrel::testing
