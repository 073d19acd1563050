#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "flasher/options.h"
#include "session/session.h"
#include "transfer/hex_image.h"

namespace vantrel::flasher {

// One board to reach: on a port, the one board of a plain line, the board at
// a Modbus address, or whichever answers an address search.
struct Target {
    using Kind = Board::Kind;
    PortName port;
    Kind kind = Kind::Plain;
    int address = 0;  // Kind::Address: 1..247
    bool operator==(const Target&) const = default;

    // The board as a session knows it (the port is the session's already).
    Board board() const { return Board{kind, address}; }
};

// A port of a run: its boards one after the other; with `searchFirst` they
// are the ones a search of the bus finds.
struct PortPlan {
    PortName port;
    bool searchFirst = false;
    QList<Target> boards;  // empty until the search when searchFirst
};

// How long the run waits.
struct TimeLimits {
    int replyMs = 5000;  // for a reply, from the last write
};

// How every board's line is spoken.
struct LinePlan {
    QList<Speed> speeds{Speed::B115200};  // one, or those --speed auto tries in turn
    bool modbus = false;
    int retries = 0;    // writes again of a file line unanswered or answered damaged
    bool fast = false;  // replies taken as they arrive
    // The port appears only once the board is powered (--speed usb).
    bool waitsForPort() const { return speeds.size() == 1 && speeds.front() == Speed::Usb; }
    bool speedSearch() const { return speeds.size() > 1; }
};

// The command line, checked, before anything runs: what to do, the file,
// every target, the time limits and how the line is spoken, and how the run
// reports.
struct FlashPlan {
    Action action = Action::DownloadVerify;
    QString filePath;  // as given
    HexImageCheck check = HexImageCheck::Records;
    std::shared_ptr<const HexImage> file;  // for a download or a verify, once read
    QList<PortPlan> ports;
    TimeLimits limits;
    LinePlan line;
    bool installAfter = false;   // Install once the transfer ended with "END"
    int newAddress = 0;          // SetAddress: 1..247
    bool severalBoards = false;  // lanes and a summary
    bool quiet = false;
    QString reportPath;

    bool needsFile() const { return action == Action::DownloadVerify || action == Action::VerifyOnly; }
    // Lines a board is sent: every line once per pass.
    qint64 linesPerBoard() const {
        if (!needsFile() || !file) return 0;
        return static_cast<qint64>(file->lineCount()) * (action == Action::VerifyOnly ? 1 : 2);
    }
};

// The plan of `options` without its file (readPlannedFile reads it).
FlashPlan planOf(const FlashOptions& options);

// Reads the plan's file once; false, with the reason, when it cannot be used.
bool readPlannedFile(FlashPlan& plan, QString* why);

// The first board of the plan's first port (a job run on its own).
Target firstTarget(const FlashPlan& plan);

}  // namespace vantrel::flasher
