#pragma once
// What the scheduler asks of a download method and hears from it. Both methods are engines:
// one transfer at a time in the window's thread, or up to six on a network thread.

#include <QObject>
#include <QString>

namespace quillax {

class TransferEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// How a row's transfer came out, as the user is told it.
    enum class Outcome { Finished, Failed };
    Q_ENUM(Outcome)

    /// Starts the download of the list's `row`; false when the engine has no room for it.
    virtual bool startRow(int row) = 0;
    /// Whether another row could start now.
    virtual bool hasRoom() const = 0;
    /// True while a transfer is in progress.
    virtual bool isBusy() const = 0;
    /// Ends every transfer in progress, as Stop does.
    virtual void cancelAll() = 0;

Q_SIGNALS:
    /// The row's outcome is settled: told before `transferEnded` lets anyone act on it.
    /// `reason`: why a failed row failed; empty for a finished row and for a failure that
    /// gives none.
    void transferOutcome(int row, TransferEngine::Outcome outcome, const QString& reason);
    void soundRequested(int number);
    /// The server answered "come back later" for the row: nothing was stored, and the row is
    /// the scheduler's to put back.
    void comeBackLater(int row, int httpStatus, qint64 waitMs);
    /// The row's transfer ended with a result (stored, skipped or failed).
    void transferEnded(int row);
    /// Room for another row has come free.
    void freed();
};

} // namespace quillax
