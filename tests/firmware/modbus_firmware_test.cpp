// The Modbus RTU build of the reference bootloader on a simulated PIC18F452:
// frames written raw to the pseudo-terminal and vantrel-flash --modbus, the
// memory read back through the dump (--flash-out).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
constexpr std::uint32_t kSetModbus = kSettings + 10;

std::string firmwareFile(const std::string& name) {
    return PicSim::firmwareDir() + "/" + name;
}

std::uint16_t crc16Modbus(std::string_view bytes) {
    std::uint16_t crc = 0xFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

std::string frame(std::uint8_t address, const std::string& payload) {
    std::string bytes(1, static_cast<char>(address));
    bytes += payload;
    const std::uint16_t crc = crc16Modbus(bytes);
    bytes += static_cast<char>(crc & 0xFF);
    bytes += static_cast<char>(crc >> 8);
    return bytes;
}

// A command frame: the command with its CR LF.
std::string command(std::uint8_t address, const std::string& text) {
    return frame(address, text + "\r\n");
}

// A whole reply frame: address, "B", text, CR LF, a CRC that checks.
bool isWholeReply(const std::string& got) {
    return got.size() >= 6 && crc16Modbus(got) == 0 && got.compare(got.size() - 4, 2, "\r\n") == 0;
}

struct Reply {
    int address;
    std::string text;  // after "B", CR LF included
};

std::optional<Memory> readHex(const std::string& name) {
    return readHexMemory(firmwareFile(name));
}

std::optional<std::uint8_t> at(const Memory& memory, std::uint32_t address) {
    const auto found = memory.find(address);
    if (found == memory.end()) return std::nullopt;
    return found->second;
}

class ModbusChip {
  public:
    explicit ModbusChip(std::vector<std::string> arguments) : sim_(withBootloader(std::move(arguments))) {}

    bool start() { return sim_.start(60s) && client_.open(sim_.ptyPath()); }

    // Sends `bytes`; the reply frame, or nothing when none has come whole
    // within `timeout` (longer than the chip's 50 ms frame gap).
    std::optional<Reply> exchange(const std::string& bytes, std::chrono::milliseconds timeout = 2s) {
        if (!client_.send(bytes)) return std::nullopt;
        const std::string got = client_.readUntil(isWholeReply, timeout);
        if (!isWholeReply(got) || got[1] != 'B') return std::nullopt;
        return Reply{static_cast<unsigned char>(got[0]), got.substr(2, got.size() - 4)};
    }
    // Nothing at all comes back for `bytes`.
    bool silentFor(const std::string& bytes) {
        client_.send(bytes);
        return client_.readUntil([](const std::string& got) { return !got.empty(); }, 400ms).empty();
    }
    PtyClient& client() { return client_; }
    PicSim& sim() { return sim_; }
    Memory stop() {
        client_.close();
        EXPECT_EQ(sim_.stop(), 0);
        return sim_.flashOut();
    }

  private:
    static std::vector<std::string> withBootloader(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--bootloader", firmwareFile("bootloader-18f452-modbus.hex")});
        return arguments;
    }
    PicSim sim_;
    PtyClient client_;
};

const std::string kVersion = "VER=1.00 PIC18F452\r\n";

class ModbusFirmwareTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    int flash(const QStringList& arguments, QString* output) {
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
        *output = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir dir_;
};

// vantrel-flash --modbus 1 downloads, verifies and installs the Modbus
// example; the dump holds its bytes (0-3 in the kept copy), the bootloader
// as programmed, and the installed application answers a framed VER.
TEST_F(ModbusFirmwareTest, FlashDownloadsVerifiesAndInstallsTheExample) {
    const auto app = readHex("example-app-18f452-modbus.hex");
    const auto bootloader = readHex("bootloader-18f452-modbus.hex");
    ASSERT_TRUE(app && bootloader);

    ModbusChip chip({});
    ASSERT_TRUE(chip.start()) << chip.sim().error();
    const QString port = QString::fromStdString(chip.sim().ptyPath());
    QString output;
    ASSERT_EQ(flash({"--port", port, "--modbus", "1", "--fast", "--install",
                     QString::fromStdString(firmwareFile("example-app-18f452-modbus.hex"))},
                    &output),
              0)
        << qPrintable(output);
    const auto version = chip.exchange(command(1, "VER"));
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->address, 1);
    EXPECT_EQ(version->text, "VER=EXAMPLE APP 1.00\r\n");

    const Memory memory = chip.stop();
    int appBytes = 0;
    for (const auto& [address, byte] : *app) {
        if (address >= kBootStart) continue;  // its configuration words are dropped
        ++appBytes;
        const std::uint32_t where = address < 4 ? kSettings + address : address;
        ASSERT_EQ(at(memory, where), byte) << std::hex << address;
    }
    EXPECT_GT(appBytes, 100);
    for (const auto& [address, byte] : *bootloader) {
        if (address < kBootStart || address >= kSettings) continue;
        ASSERT_EQ(at(memory, address), byte) << "bootloader byte 0x" << std::hex << address;
    }
    EXPECT_EQ(at(memory, kSetModbus), 1);
}

// Frames the chip must not answer; the good frame after each one is answered.
struct Unanswered {
    const char* name;
    std::string bytes;
};

std::vector<Unanswered> unanswered() {
    std::string brokenCrc = command(1, "BOOTi");
    brokenCrc.back() = static_cast<char>(brokenCrc.back() ^ 0x01);
    return {
        {"BrokenCrc", brokenCrc},
        {"OtherAddress", command(2, "BOOTi")},
        {"Broadcast", command(0, "BOOTi")},
        // Longer than the chip's line buffer (540 bytes): dropped whole.
        {"LongerThanTheLineBuffer", command(1, "BOOT:" + std::string(600, '0'))},
    };
}

void PrintTo(const Unanswered& u, std::ostream* os) {
    *os << u.name;
}

class UnansweredTest : public ModbusFirmwareTest, public ::testing::WithParamInterface<Unanswered> {};

TEST_P(UnansweredTest, GetsNoReplyAndTheNextFrameIsAnswered) {
    ModbusChip chip({});
    ASSERT_TRUE(chip.start()) << chip.sim().error();
    EXPECT_TRUE(chip.silentFor(GetParam().bytes));
    const auto reply = chip.exchange(command(1, "BOOTi"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->address, 1);
    EXPECT_EQ(reply->text, kVersion);
}

INSTANTIATE_TEST_SUITE_P(Firmware, UnansweredTest, ::testing::ValuesIn(unanswered()),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame that never ends in CR LF is taken after the silence when its CRC
// checks, as on the simulated board.
TEST_F(ModbusFirmwareTest, FrameWithoutLineEndIsTakenAfterTheSilence) {
    ModbusChip chip({});
    ASSERT_TRUE(chip.start()) << chip.sim().error();
    const auto reply = chip.exchange(frame(1, "BOOTi"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->text, kVersion);
}

// "BOOT$07" answers from the old address; then 7 answers and 1 does not, and
// the address survives a reset (a new run on the dump).
TEST_F(ModbusFirmwareTest, NewAddressCountsFromTheNextFrameAndSurvivesAReset) {
    const std::string dump = dir_.filePath(QStringLiteral("chip.hex")).toStdString();
    {
        ModbusChip chip({"--flash-out", dump});
        ASSERT_TRUE(chip.start()) << chip.sim().error();
        const auto changed = chip.exchange(command(1, "BOOT$07"));
        ASSERT_TRUE(changed.has_value());
        EXPECT_EQ(changed->address, 1);
        EXPECT_EQ(changed->text, "ADR=07\r\n");
        const auto at7 = chip.exchange(command(7, "BOOTi"));
        ASSERT_TRUE(at7.has_value());
        EXPECT_EQ(at7->address, 7);
        EXPECT_TRUE(chip.silentFor(command(1, "BOOTi")));
        const Memory memory = chip.stop();
        EXPECT_EQ(at(memory, kSetModbus), 7);
    }
    ModbusChip again({"--flash-in", dump});
    ASSERT_TRUE(again.start()) << again.sim().error();
    EXPECT_TRUE(again.silentFor(command(1, "BOOTi")));
    const auto at7 = again.exchange(command(7, "BOOTi"));
    ASSERT_TRUE(at7.has_value());
    EXPECT_EQ(at7->address, 7);
    EXPECT_EQ(at7->text, kVersion);
}

}  // namespace
}  // namespace vantrel::testing
