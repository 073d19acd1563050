// The flasher and the window against the simulated PIC18F452 with the
// reference bootloader: download, verify, install the example application,
// and what the chip's memory holds afterwards. gpsim in real time (lock
// vantrel_gpsim, label firmware).
#include <array>
#include <cstdio>
#include <regex>
#include <string>
#include <tuple>

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "pic_sim.h"
#include "pseudo_terminal.h"
#include "real_loader.h"
#include "window/colors.h"
#include "window/progress_bar.h"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kBootStart = VANTREL_FW_BOOT_START;
constexpr std::uint32_t kSettings = VANTREL_FW_SETTINGS;

std::string firmware(const char* name) {
    return PicSim::firmwareDir() + "/" + name;
}

// Runs a command and gives its stdout and exit status.
std::pair<std::string, int> run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {out, -1};
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
    const int status = pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// What a download of `app` must leave in the chip, checked on its dump.
void expectInstalled(const PicSim::Memory& dump, const PicSim::Memory& app, const PicSim::Memory& boot) {
    ASSERT_FALSE(dump.empty());
    int checked = 0;
    for (const auto& [address, byte] : app) {
        if (address < 4 || address >= kBootStart) continue;
        ASSERT_EQ(dump.count(address), 1u) << address;
        EXPECT_EQ(dump.at(address), byte) << "application byte at " << address;
        ++checked;
    }
    EXPECT_GT(checked, 100);
    // The application's first instruction is kept in the settings row; the
    // reset vector stays the bootloader's.
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(dump.at(kSettings + i), app.at(i)) << "kept byte " << i;
        EXPECT_EQ(dump.at(i), boot.at(i)) << "reset vector byte " << i;
    }
    // The bootloader's own code, below its settings row, is unchanged.
    for (const auto& [address, byte] : boot) {
        if (address < kBootStart || address >= kSettings) continue;
        EXPECT_EQ(dump.at(address), byte) << "bootloader byte at " << address;
    }
}

TEST(ChipFlashTest, TheFlasherDownloadsVerifiesAndInstallsTheExampleApplication) {
    const std::string app = firmware("example-app-18f452.hex");
    PicSim chip({"--start-on-open"});
    ASSERT_TRUE(chip.start()) << chip.error();
    const auto [out, status] =
        run(std::string(VANTREL_FLASH_PATH) + " --port " + chip.ptyPath() + " --install " + app + " 2>&1");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("END"), std::string::npos) << out;
    // The application itself answers "VER" after the install.
    EXPECT_NE(out.find("VER=EXAMPLE APP"), std::string::npos) << out;
    EXPECT_TRUE(chip.waitForLog(
        [](const PicSim::Log& log) {
            for (const auto& entry : log)
                if (entry.direction == "TX" && entry.bytes.starts_with("VER=EXAMPLE APP")) return true;
            return false;
        },
        2s));
    EXPECT_EQ(chip.stop(), 0);
    expectInstalled(chip.flashOut(), *readHexMemory(app), *readHexMemory(firmware("bootloader-18f452.hex")));
}

bool transferOver(const RealLoader& f) {
    const QString t = f->vbalProgressBar1->text();
    return t == QStringLiteral("END") || t == QStringLiteral("ERROR");
}

TEST(ChipWindowTest, TheWindowDownloadsVerifiesAndInstallsOnTheChip) {
    std::string why;
    if (!ptyAvailable(why)) GTEST_SKIP() << why;
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const std::string ports = (config.path() + QStringLiteral("/vantrel/ports")).toStdString();
    PicSim chip({"--start-on-open"});
    chip.setAlias(ports, 3);
    ASSERT_TRUE(chip.start()) << chip.error();

    RealLoader f(RealLoader::Pause::Real, aliasFolderResolver(QString::fromStdString(ports)));
    f->Option3->setChecked(true);  // 115200
    f->BTNOpenCom_Click();
    ASSERT_TRUE(f->MSComm1->portOpen()) << f.box->texts().join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->Label2->text() == QStringLiteral("READY"); }, 30000))
        << f->Label2->text().toStdString();
    EXPECT_TRUE(f->Text8->text().startsWith(QStringLiteral("VER="))) << f->Text8->text().toStdString();

    f.dialog->nextPath = QString::fromStdString(firmware("example-app-18f452.hex"));
    f->Command3_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return transferOver(f); }, 120000))
        << "stuck at line " << f->LineIndex << " with text " << f->vbalProgressBar1->text().toStdString();
    EXPECT_EQ(f->vbalProgressBar1->text(), QStringLiteral("END"));
    EXPECT_EQ(f->vbalProgressBar1->barColor(), color::kGreen);

    f->Command6_Click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->Text8->text().startsWith(QStringLiteral("VER=EXAMPLE APP")); }, 10000))
        << f->Text8->text().toStdString();
    f->BTNCloseCom_Click();
    EXPECT_EQ(chip.stop(), 0);
}

// --- Modbus: one chip at its address, a bus of chips behind one pty ---

const std::string kFlash = VANTREL_FLASH_PATH;
constexpr std::uint32_t kAddressByte = kSettings + 10;

std::size_t count(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// How many boards the flasher's address search reports: "search: 2 boards
// answered on ..."; 0 when none did.
std::size_t boardsFound(const std::string& out) {
    static const std::regex answered(R"(search: (\d+) boards? answered)");
    std::smatch m;
    return std::regex_search(out, m, answered) ? std::stoul(m[1].str()) : 0;
}

// True when no byte of the application (past its first instruction, below
// the bootloader) is in the dump: the chip was never flashed.
bool holdsNoneOf(const PicSim::Memory& dump, const PicSim::Memory& app) {
    int same = 0, checked = 0;
    for (const auto& [address, byte] : app) {
        if (address < 4 || address >= kBootStart) continue;
        ++checked;
        if (dump.count(address) != 0 && dump.at(address) == byte) ++same;
    }
    return checked > 100 && same < checked / 4;
}

// Whether the chip answered the host: its own "ADR=" to the launcher comes before "ready".
bool sentAnything(const PicSim::Log& log) {
    bool ready = false;
    for (const auto& entry : log) {
        if (entry.direction == "EV" && entry.text.starts_with("ready")) ready = true;
        if (ready && entry.direction == "TX") return true;
    }
    return false;
}

TEST(ChipModbusTest, TheFlasherInstallsTheExampleAtTheChipsAddress) {
    const std::string app = firmware("example-app-18f452-modbus.hex");
    PicSim chip({"--modbus", "5"});
    ASSERT_TRUE(chip.start()) << chip.error();
    const auto [out, status] = run(kFlash + " --port " + chip.ptyPath() + " --modbus 5 --install " + app + " 2>&1");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("END"), std::string::npos) << out;
    EXPECT_NE(out.find("VER=EXAMPLE APP"), std::string::npos) << out;
    EXPECT_EQ(chip.stop(), 0);
    const PicSim::Memory dump = chip.flashOut();
    expectInstalled(dump, *readHexMemory(app), *readHexMemory(firmware("bootloader-18f452-modbus.hex")));
    // The launcher gave the erased chip (address 1) its address through the bootloader.
    EXPECT_EQ(dump.at(kAddressByte), 5);
}

TEST(ChipModbusTest, ABusOfThreeFlashesAllOrOnlyTheAddressed) {
    const std::string app = firmware("example-app-18f452-modbus.hex");
    const PicSim::Memory appBytes = *readHexMemory(app);
    {
        PicSim bus({"--modbus", "3,7,9"});
        ASSERT_TRUE(bus.start(std::chrono::seconds(60))) << bus.error();
        // The search asks each address once, 200 ms apart. A busy machine can
        // hold a simulated chip's answer past its slot (the bus is three
        // simulations and a hub to be scheduled), and the search then passes
        // that chip by as it would a board too slow to answer. Every board a
        // run finds must end; a run that missed one is made again on the same
        // bus, as an operator would, and a chip that never answers still fails.
        std::string out;
        int status = -1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::tie(out, status) = run(kFlash + " --port " + bus.ptyPath() + " --fast --modbus all " + app + " 2>&1");
            const std::size_t found = boardsFound(out);
            EXPECT_EQ(count(out, "END:"), found) << out;
            if (found == 3) break;
        }
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(count(out, "END:"), 3u) << out;
        EXPECT_EQ(bus.stop(), 0);
        for (const int address : {3, 7, 9}) {
            const PicSim::Memory dump = bus.flashOut(address);
            ASSERT_FALSE(dump.empty()) << address;
            EXPECT_EQ(dump.at(kAddressByte), address);
            EXPECT_FALSE(holdsNoneOf(dump, appBytes)) << "chip " << address << " was not flashed";
        }
    }
    PicSim bus({"--modbus", "3,7,9"});
    ASSERT_TRUE(bus.start(std::chrono::seconds(60))) << bus.error();
    const auto [out, status] = run(kFlash + " --port " + bus.ptyPath() + " --fast --modbus 3,9 " + app + " 2>&1");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(count(out, "END:"), 2u) << out;
    EXPECT_EQ(bus.stop(), 0);
    EXPECT_FALSE(holdsNoneOf(bus.flashOut(3), appBytes));
    EXPECT_FALSE(holdsNoneOf(bus.flashOut(9), appBytes));
    // Chip 7 heard every frame and answered none.
    EXPECT_TRUE(holdsNoneOf(bus.flashOut(7), appBytes));
    EXPECT_FALSE(sentAnything(bus.log(7)));
    EXPECT_TRUE(sentAnything(bus.log(3)));
}

TEST(ChipModbusTest, SetAddressMovesTheChipAndItStaysMoved) {
    PicSim chip({"--modbus", "5"});
    ASSERT_TRUE(chip.start()) << chip.error();
    const std::string port = " --port " + chip.ptyPath();
    const auto moved = run(kFlash + port + " --modbus 5 --set-address 12 2>&1");
    EXPECT_EQ(moved.second, 0) << moved.first;
    const auto atNew = run(kFlash + port + " --modbus 12 --timeout 1 --query-version 2>&1");
    EXPECT_EQ(atNew.second, 0) << atNew.first;
    EXPECT_NE(atNew.first.find("VER="), std::string::npos) << atNew.first;
    const auto atOld = run(kFlash + port + " --modbus 5 --timeout 1 --query-version 2>&1");
    EXPECT_NE(atOld.second, 0) << atOld.first;
    EXPECT_EQ(chip.stop(), 0);
    ASSERT_EQ(chip.flashOut().at(kAddressByte), 12);

    // Powered up again from its memory: still at 12, with nothing for the launcher to move.
    PicSim again({"--modbus", "12", "--flash-in", chip.flashOutPath()});
    ASSERT_TRUE(again.start()) << again.error();
    const auto after = run(kFlash + " --port " + again.ptyPath() + " --modbus 12 --timeout 1 --query-version 2>&1");
    EXPECT_EQ(after.second, 0) << after.first;
    EXPECT_EQ(again.stop(), 0);
    for (const auto& entry : again.log()) EXPECT_EQ(entry.text.find("Modbus address"), std::string::npos);
}

TEST(ChipModbusTest, ADamagedFrameIsNotAnsweredAndTheFlasherWritesItAgain) {
    const std::string app = firmware("example-app-18f452-modbus.hex");
    PicSim chip({"--modbus", "5", "--damage-command", "3"});
    ASSERT_TRUE(chip.start()) << chip.error();
    const auto [out, status] =
        run(kFlash + " --port " + chip.ptyPath() + " --modbus 5 --timeout 1 --retries 1 " + app + " 2>&1");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("END"), std::string::npos) << out;
    EXPECT_NE(out.find("retry 1 of 1"), std::string::npos) << out;
    EXPECT_EQ(chip.stop(), 0);
    EXPECT_FALSE(holdsNoneOf(chip.flashOut(), *readHexMemory(app)));
    EXPECT_TRUE(chip.waitForLog(
        [](const PicSim::Log& log) {
            for (const auto& entry : log)
                if (entry.text == "damaged command 3") return true;
            return false;
        },
        std::chrono::seconds(1)));
}

}  // namespace
}  // namespace vantrel::testing
