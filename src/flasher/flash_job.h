#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include "connection/ports/port_choice.h"
#include "flasher/board_result.h"
#include "flasher/exit_codes.h"
#include "flasher/plan.h"
#include "flasher/terminal/console.h"
#include "session/session.h"

namespace vantrel::flasher {

// One board of the flasher: a session on its port, and what the user is told
// of it. The job chooses the session's work from the plan, turns what the
// session reports into console lines, and its outcome into an exit code and
// the board's result.
class FlashJob : public QObject {
    Q_OBJECT
  public:
    struct Setup {
        FlashPlan plan;
        // The board: the plan's first when not given.
        std::optional<Target> target;
        // What to do with it: the plan's action when not given.
        std::optional<Action> action;
        // The speed a search found the board at: no speed search again.
        std::optional<Speed> speed;
        PortAccess port;
        std::unique_ptr<Sleeper> sleeper;
    };

    FlashJob(Setup setup, Console& console, QObject* parent = nullptr);
    ~FlashJob() override;

    // Starts the run; finished() follows from the event loop, never from
    // within start().
    void start();

    bool isFinished() const { return finished_; }
    ExitCode exitCode() const { return code_; }
    const QString& exitMessage() const { return message_; }

    // The session the job runs.
    Session& session() const { return *session_; }

    // What happened to the board, for the summary and the report (file
    // details are the run's to fill in).
    BoardResult result() const;
    // The Modbus addresses a search found, in the order they answered.
    const QList<int>& found() const { return session_->found(); }
    // The speed the port is set to (with --speed auto, the one that answered
    // once a board has).
    Speed speed() const { return session_->speed(); }
    // File lines written again for want of a reply.
    int retries() const { return session_->retries(); }

  signals:
    void finished(int exitCode);

  private:
    void runAction();
    void onEnded(const SessionOutcome& outcome);

    // What the session reports, as console lines.
    void onOpening();
    void onBoardFound(int address, const QByteArray& reply);
    void onWritingAgain(int count, const WireLine& line, const QByteArray& damaged);

    QString fileName() const;
    int fileLines() const { return plan_.file ? plan_.file->lineCount() : 0; }
    QString openFailureText(const SessionOutcome& o) const;
    QString noBoardText(const SessionOutcome& o) const;
    QString noReplyText(const SessionOutcome& o) const;
    QString noEndOfFileText(const SessionOutcome& o) const;
    QString endText(const SessionOutcome& o) const;
    QString describeLocation() const;
    void finish(ExitCode code, const QString& message);
    void finishLater(ExitCode code, const QString& message);

    FlashPlan plan_;
    Target target_;
    Action action_;
    Console& console_;
    std::unique_ptr<Session> session_;
    QDateTime started_;
    QElapsedTimer elapsed_;
    double seconds_ = 0.0;

    bool finished_ = false;
    ExitCode code_ = ExitCode::Internal;
    QString message_;
};

}  // namespace vantrel::flasher
