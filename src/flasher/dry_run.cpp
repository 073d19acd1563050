/*
 * Rehearses a flash against simulated boards. SimulatedBoards keeps one SimulatedPort per port
 * name, created on first use from that port's configured option text or from the default text. Its
 * factory hands each job a new SharedPort in front of that simulator. Option texts are parsed when
 * stored, so that later creation can take the parse result as given. The factory uses
 * shared_from_this, so the boards must be owned by the shared_ptr that make returns.
 */
#include "flasher/dry_run.h"

#include <QStringList>

#include "boardsim/simulated_port.h"

namespace vantrel::flasher {
namespace {

// Returns the parsed options, or nullopt with the parse error written to *error when error is not
// null.
std::optional<boardsim::Options> boardOptionsOf(const QString& text, QString* error) {
    const boardsim::ParseResult parsed = boardsim::parseOptionText(text.toStdString());
    if (!parsed.error.empty()) {
        if (error != nullptr) *error = QString::fromStdString(parsed.error);
        return std::nullopt;
    }
    return parsed.options;
}

// A job's own port component in front of the port's one simulator, so that
// what one job's loader leaves behind is what the next job's loader finds.
// Its receive event dies with it, even while the simulator lives on for the
// next board.
class SharedPort final : public SerialComponent {
  public:
    SharedPort(std::shared_ptr<boardsim::SimulatedPort> inner, QString label)
        : inner_(std::move(inner)), label_(std::move(label)) {}
    SharedPort(const SharedPort&) = delete;
    SharedPort& operator=(const SharedPort&) = delete;
    void setSettings(const QString& settings) override { inner_->setSettings(settings); }
    void setCommPort(qint16 number) override { inner_->setCommPort(number); }
    void setPortOpen(bool open) override { inner_->setPortOpen(open); }
    bool portOpen() const override { return inner_->portOpen(); }
    void setOutput(const QByteArray& data) override { inner_->setOutput(data); }
    qint16 inBufferCount() override { return inner_->inBufferCount(); }
    QByteArray input() override { return inner_->input(); }
    // Every port number leads to the simulated board, named as the user named the port.
    PortLocation location(qint16) const override { return {QStringLiteral("(simulated board)"), label_}; }
    // An empty callback clears the simulator's event. Otherwise the callback is wrapped so that it
    // runs only while alive_ can still be locked, which is only while this SharedPort exists.
    void setReceiveEvent(std::function<void()> onReceive) override {
        if (!onReceive) {
            inner_->setReceiveEvent({});
            return;
        }
        inner_->setReceiveEvent([alive = std::weak_ptr<bool>(alive_), onReceive = std::move(onReceive)] {
            if (alive.lock()) onReceive();
        });
    }

  private:
    std::shared_ptr<boardsim::SimulatedPort> inner_;
    QString label_;
    // Only its lifetime matters; the stored bool is never read.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

// An explicit board text wins. Otherwise, for example, Modbus addresses 3 and 7 with a verify-only
// action of x.hex give "--modbus 3,7 --flashed x.hex". A search, all addresses or no address list
// gives "--modbus 1". Without Modbus or verify the text is empty.
QString dryRunBoardOptions(const FlashOptions& options) {
    if (!options.dryRunBoard.isEmpty()) return options.dryRunBoard;
    QStringList words;
    if (options.modbus) {
        if (options.modbusSearch || options.modbusAll || options.modbusAddresses.isEmpty()) {
            words << QStringLiteral("--modbus 1");
        } else {
            QStringList addresses;
            for (int a : options.modbusAddresses) addresses << QString::number(a);
            words << QStringLiteral("--modbus ") + addresses.join(u',');
        }
    }
    // A verify alone rehearses against boards that hold the file already.
    if (options.action == Action::VerifyOnly) words << QStringLiteral("--flashed ") + options.file;
    return words.join(u' ');
}

// An unparsable default text yields null, with the error reported through error.
std::shared_ptr<SimulatedBoards> SimulatedBoards::make(const QString& boardOptions, QString* error) {
    if (!boardOptionsOf(boardOptions, error)) return nullptr;
    std::shared_ptr<SimulatedBoards> boards(new SimulatedBoards);
    boards->defaultOptions_ = boardOptions;
    return boards;
}

// A later call for the same port replaces the text, but only ports whose simulator does not exist
// yet are affected.
bool SimulatedBoards::configure(const QString& port, const QString& boardOptions, QString* error) {
    if (!boardOptionsOf(boardOptions, error)) return false;
    portOptions_[port] = boardOptions;
    return true;
}

boardsim::SimulatedPort& SimulatedBoards::simulatorFor(const QString& name) {
    // operator[] inserts an empty pointer for a new name, which is filled just below; an existing
    // simulator is returned unchanged.
    auto& port = ports_[name];
    if (!port) {
        const auto it = portOptions_.find(name);
        const QString text = it != portOptions_.end() ? it->second : defaultOptions_;
        // Each text was parsed once already in make or configure, so this parse is taken to
        // succeed.
        port = std::make_shared<boardsim::SimulatedPort>(*boardOptionsOf(text, nullptr), boardsim::steadyClock());
    }
    return *port;
}

PortFactory SimulatedBoards::factory() {
    // The lambda keeps the boards alive. Each call creates a new SharedPort, but every call for
    // the same name shares that name's simulator.
    return [self = shared_from_this()](const PortName& name) {
        self->simulatorFor(name.text);
        PortAccess access;
        access.portBoxText = name.isPortOne() ? QStringLiteral("COM1") : name.text;
        access.port = std::make_unique<SharedPort>(self->ports_.at(name.text), name.text);
        return access;
    };
}

// Null for a name that no job has asked the factory for yet.
const boardsim::SimulatedPort* SimulatedBoards::port(const QString& name) const {
    const auto it = ports_.find(name);
    return it == ports_.end() ? nullptr : it->second.get();
}

}  // namespace vantrel::flasher
