// PtyBoard in the test's own process, on a clock the test moves: the port
// an unplug record takes away stays until the host has read the reply, or
// until the drain limit, however the host's reading and the time fall.
#include "boardsim/pty_board.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <ostream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "boardsim/options.h"
#include "boardsim/port_lifecycle.h"
#include "boardsim/simulator.h"
#include "pseudo_terminal.h"

namespace {

using namespace vantrel::boardsim;
namespace fs = std::filesystem;

// One way the host treats the reply before the unplug: how far the clock moves while the reply
// sits unread, and whether the port must be gone by then.
struct UnplugCase {
    const char* name;
    Micros heldUnread;    // how long the host leaves the reply waiting
    bool goneBeforeRead;  // the port goes all the same
};

void PrintTo(const UnplugCase& c, std::ostream* out) {
    *out << c.name;
}

class PtyBoardUnplug : public ::testing::TestWithParam<UnplugCase> {
  protected:
    void SetUp() override {
        std::string why;
        // Without pseudo-terminals the board cannot run, so the case is skipped with the reason
        // the helper gave.
        if (!vantrel::testing::ptyAvailable(why)) GTEST_SKIP() << why;
        // mkdtemp fills in the X's in place, giving each case its own ports folder, which TearDown
        // removes.
        char pattern[] = "/tmp/vantrel-ptyboard-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (host_ >= 0) close(host_);
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Turns the board, none of them waiting long, until `done` holds.
    static bool turnUntil(PtyBoard& board, const std::function<bool()>& done) {
        // Bounded at 1000 turns; the check after the loop still counts a condition that came true
        // on the last turn.
        for (int turns = 0; turns < 1000; ++turns) {
            if (done()) return true;
            board.turn(-1, 10'000);
        }
        return done();
    }
    bool replyWaiting() const {
        // A zero timeout makes poll only look: the reply is seen waiting without being read.
        pollfd fd{host_, POLLIN, 0};
        return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN);
    }

    std::string dir_;
    int host_ = -1;
};

TEST_P(PtyBoardUnplug, WaitsForTheHostToReadTheReply) {
    const UnplugCase& c = GetParam();
    Options options;
    // The board unplugs after its first record, so the single record written below sets off the
    // unplug.
    options.sim.faults.unplugAfterRecord = 1;
    options.com = 7;
    options.portsDir = dir_;
    // Port 7 in the ports folder appears as the com7 alias, which the checks below test as a
    // symlink.
    const std::string alias = dir_ + "/com7";
    Simulator sim(options.sim);
    Micros clock = 0;
    std::vector<std::string> announced;
    std::vector<std::string> complaints;
    auto collect = [](std::vector<std::string>& into) {
        return [&into](const std::string& line) { into.push_back(line); };
    };
    // The board's clock is the test's variable, so time moves only where the test adds to it.
    PtyBoard board(sim, options, [&clock] { return clock; },
                   {.announce = collect(announced), .complain = collect(complaints)});
    ASSERT_TRUE(board.start());
    host_ = open(alias.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(host_, 0);

    const std::string record = "BOOT:0400000020EF00F0FD\r\n";
    ASSERT_EQ(write(host_, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    // The reply is left unread here; only its arrival is awaited.
    ASSERT_TRUE(turnUntil(board, [this] { return replyWaiting(); }));

    clock += c.heldUnread;
    // A single turn with no wait lets the board judge the moved clock while the reply is still
    // unread.
    board.turn(-1, 0);
    if (c.goneBeforeRead) {
        EXPECT_EQ(announced, std::vector<std::string>{"UNPLUGGED"});
        EXPECT_FALSE(fs::is_symlink(alias));
        EXPECT_TRUE(complaints.empty());
        return;
    }
    EXPECT_TRUE(announced.empty());
    ASSERT_TRUE(fs::is_symlink(alias));

    char reply[16] = {};
    const ssize_t got = read(host_, reply, sizeof reply);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(reply, static_cast<std::size_t>(got)), "OK\r\n");
    // After the read the clock moves on by one, so the board sees time pass once the reply has
    // been drained.
    clock += 1;
    ASSERT_TRUE(turnUntil(board, [&announced] { return !announced.empty(); }));
    EXPECT_EQ(announced, std::vector<std::string>{"UNPLUGGED"});
    EXPECT_FALSE(fs::is_symlink(alias));
    EXPECT_TRUE(complaints.empty());
}

// Held 0, held four settle periods (port still kept), and held to the drain limit (port gone
// unread).
INSTANTIATE_TEST_SUITE_P(Cases, PtyBoardUnplug,
                         ::testing::Values(UnplugCase{"ReadAtOnce", 0, false},
                                           UnplugCase{"UnreadPastTheSettleTime", 4 * PtyDrainWatch::kSettle, false},
                                           UnplugCase{"UnreadToTheDrainLimit", PortLifecycle::kDrainLimit, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
