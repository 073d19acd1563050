// The window on a Modbus bus of simulated PIC18F452 chips (the reference
// bootloader's Modbus build, one chip per address behind one port): the
// address search finds each chip in turn with "Next", a download to the
// second ends in green "END", and "Set Addr" moves a chip to a new address.
// gpsim in real time (lock vantrel_gpsim, label firmware).
#include <string>

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "pic_sim.h"
#include "pseudo_terminal.h"
#include "real_loader.h"
#include "window/colors.h"
#include "window/progress_bar.h"

namespace vantrel::testing {
namespace {

// Long enough for the chip to answer a version query many times over at
// 115200, short against the flasher's and the window's own timeouts.
constexpr int kAnswerMs = 5000;

// The chips' addresses, as the bus is started.
const QStringList kBus{QStringLiteral("3"), QStringLiteral("7"), QStringLiteral("9")};

class ChipBusWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!ptyAvailable(why)) GTEST_SKIP() << why;
        ASSERT_TRUE(config_.isValid());
        ports_ = (config_.path() + QStringLiteral("/vantrel/ports")).toStdString();
        chip_.setAlias(ports_, 3);
        ASSERT_TRUE(chip_.start(std::chrono::seconds(60))) << chip_.error();
        f_ = std::make_unique<RealLoader>(RealLoader::Pause::Real, aliasFolderResolver(QString::fromStdString(ports_)));
        (*f_)->Option3->setChecked(true);  // 115200
        (*f_)->Check1->setChecked(true);   // Modbus
    }
    void TearDown() override {
        if (f_) (*f_)->BTNCloseCom_Click();
        if (chip_.running()) {
            EXPECT_EQ(chip_.stop(), 0);
        }
    }

    // Opens with `address` in the address box and waits for the probe's
    // answer; with an empty box the search runs on.
    void openAt(const QString& address) {
        RealLoader& f = *f_;
        f->Text1->setText(address);
        f->BTNOpenCom_Click();
        ASSERT_TRUE(f->MSComm1->portOpen()) << f.box->texts().join(u'\n').toStdString();
        if (address.isEmpty()) return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return f->Text8->text().startsWith(QStringLiteral("VER=")); }, 30000))
            << "no answer; address box " << f->Text1->text().toStdString();
    }

    // Waits for the running search to stop: the address it stopped at, or
    // empty when it asked up to 127 and gave up.
    QString searchStop() {
        RealLoader& f = *f_;
        const bool stopped = QTest::qWaitFor([&] { return !f->Timer3->isActive(); }, 60000);
        EXPECT_TRUE(stopped) << "the search still runs at " << f->Text1->text().toStdString();
        return f->Text8->text().startsWith(QStringLiteral("VER=")) ? f->Text1->text() : QString();
    }

    // Presses "Next" until the search stops at `wanted`. The search asks each
    // address once, 200 ms apart: an answer that a busy machine delays past
    // the next ask is a reply from another address, and the search goes on,
    // as it would for a slow board; the operator then presses "Next" again
    // (after giving up, the search starts over at 1). Every stop on the way
    // is at a chip of the bus, each higher than the one before in a round.
    void nextUntil(const QString& wanted, QStringList& stops) {
        RealLoader& f = *f_;
        int last = 0;
        for (int press = 0; press < 6; ++press) {
            const QString at = searchStop();
            stops << (at.isEmpty() ? QStringLiteral("-") : at);
            if (at.isEmpty()) {
                last = 0;
            } else {
                EXPECT_TRUE(kBus.contains(at)) << "the search stopped at " << at.toStdString();
                EXPECT_GT(at.toInt(), last) << stops.join(u' ').toStdString();
                last = at.toInt();
            }
            if (at == wanted) return;
            EXPECT_EQ(f->Command1->text(), QStringLiteral("Next"));
            f->Command1_Click();
        }
        ADD_FAILURE() << "the search never stopped at " << wanted.toStdString() << "; stops "
                      << stops.join(u' ').toStdString();
    }

    // The answer box after "?" at `address`: the version, or empty when no
    // chip answers there.
    QString versionAt(const QString& address, int waitMs) {
        RealLoader& f = *f_;
        f->Text1->setText(address);
        f->Command4_Click();
        // No answer is an answer here: the caller looks at the box.
        (void)QTest::qWaitFor([&] { return f->Text8->text().startsWith(QStringLiteral("VER=")); }, waitMs);
        return f->Text8->text();
    }

    QTemporaryDir config_;
    std::string ports_;
    PicSim chip_{{"--modbus", kBus.join(u',').toStdString()}};
    std::unique_ptr<RealLoader> f_;
};

TEST_F(ChipBusWindowTest, TheSearchFindsEachChipInTurnAndADownloadToTheSecondEndsGreen) {
    RealLoader& f = *f_;
    openAt(QString());
    EXPECT_EQ(f->Command1->text(), QStringLiteral("Next"));
    QStringList stops;
    nextUntil(QStringLiteral("3"), stops);
    f->Command1_Click();  // "Next": the search goes on from 4
    nextUntil(QStringLiteral("7"), stops);
    ASSERT_EQ(f->Text1->text(), QStringLiteral("7")) << stops.join(u' ').toStdString();
    ASSERT_TRUE(f->Text8->text().startsWith(QStringLiteral("VER=")));

    f.dialog->nextPath = QString::fromStdString(PicSim::firmwareDir() + "/example-app-18f452-modbus.hex");
    f->Command3_Click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString t = f->vbalProgressBar1->text();
            return t == QStringLiteral("END") || t == QStringLiteral("ERROR");
        },
        120000))
        << "stuck at line " << f->LineIndex << " with text " << f->vbalProgressBar1->text().toStdString();
    EXPECT_EQ(f->vbalProgressBar1->text(), QStringLiteral("END"));
    EXPECT_EQ(f->vbalProgressBar1->barColor(), color::kGreen);
}

TEST_F(ChipBusWindowTest, SetAddrMovesTheChipAndOnlyTheNewAddressAnswers) {
    RealLoader& f = *f_;
    openAt(QStringLiteral("9"));
    EXPECT_EQ(f->Command1->text(), QStringLiteral("Set Addr"));
    f->Text2->setText(QStringLiteral("12"));
    f->Command1_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->Text8->text().startsWith(QStringLiteral("ADR=0C")); }, kAnswerMs))
        << f->Text8->text().toStdString();

    EXPECT_TRUE(versionAt(QStringLiteral("12"), kAnswerMs).startsWith(QStringLiteral("VER=")));
    // Nothing answers at 9 any more; the others are where they were.
    EXPECT_EQ(versionAt(QStringLiteral("9"), 1000), QString());
    EXPECT_TRUE(versionAt(QStringLiteral("7"), kAnswerMs).startsWith(QStringLiteral("VER=")));
}

}  // namespace
}  // namespace vantrel::testing
