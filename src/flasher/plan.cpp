/*
 * Turns the checked command-line options into a FlashPlan by copying the run-wide settings,
 * expanding the speed choice into the list of speeds to try, and building one PortPlan per port
 * with the boards it will reach. The file is not read here. A caller runs planOf first and then
 * readPlannedFile, which fills plan.file. firstTarget expects the plan to hold at least one port.
 */
#include "flasher/plan.h"

#include <iterator>

namespace vantrel::flasher {

FlashPlan planOf(const FlashOptions& options) {
    FlashPlan plan;
    plan.action = options.action;
    plan.filePath = options.file;
    plan.check = options.checkFile ? HexImageCheck::Records : HexImageCheck::None;
    plan.limits.replyMs = options.timeoutMs;
    plan.line.speeds =
        options.autoSpeed ? QList<Speed>(std::begin(kAutoSpeeds), std::end(kAutoSpeeds)) : QList<Speed>{options.speed};
    plan.line.modbus = options.modbus;
    plan.line.retries = options.retries;
    plan.line.fast = options.fast;
    plan.installAfter = options.installAfter;
    plan.newAddress = options.newAddress;
    plan.severalBoards = options.severalBoards();
    plan.quiet = options.quiet;
    plan.reportPath = options.reportPath;
    for (const PortName& name : options.ports) {
        PortPlan p;
        p.port = name;
        p.searchFirst = options.modbusAll;
        if (options.modbusAll) {
            // The boards are those the search finds.
        } else if (options.modbus && !options.modbusSearch && options.action != Action::Search &&
                   !options.modbusAddresses.isEmpty()) {
            // One Address target per listed address, in the given order; for example, addresses
            // {3, 7} on a port give two targets there.
            for (int a : options.modbusAddresses) p.boards.append(Target{name, Target::Kind::Address, a});
        } else {
            Target t;
            t.port = name;
            // Any other plain line keeps the default Target, Kind::Plain with address 0.
            if (options.modbus && (options.modbusSearch || options.action == Action::Search)) {
                t.kind = Target::Kind::Search;
            } else if (options.modbus) {
                t.kind = Target::Kind::Address;
                t.address = options.modbusAddress;
            }
            p.boards.append(t);
        }
        plan.ports.append(p);
    }
    return plan;
}

bool readPlannedFile(FlashPlan& plan, QString* why) {
    // The limit is kMaxFileLines and the checking is the plan's; a null image means failure, and
    // the reason comes back through why.
    plan.file = readHexImage(plan.filePath, kMaxFileLines, why, plan.check);
    return plan.file != nullptr;
}

Target firstTarget(const FlashPlan& plan) {
    const PortPlan& p = plan.ports.front();
    // Before a search, the bus stands for its one unknown board.
    if (p.searchFirst || p.boards.isEmpty()) return Target{p.port, Target::Kind::Search, 0};
    return p.boards.front();
}

}  // namespace vantrel::flasher
