#pragma once
// The demo's two ports from one start to the next. The demo program keeps addresses of the site
// in its kept queue and its login address: as long as the site comes back on the same ports
// they stay good. When a kept port is taken and the site moves, the addresses of the old ports
// in the demo program's own files are moved to the new ones before the program starts, so a
// restored run finishes where it left off.

#include <QHash>
#include <QString>

namespace quillax::demo {

struct DemoPorts {
    quint16 site = 0;
    quint16 fullText = 0;
    /// Two ports, and two different ones: the servers cannot share one.
    bool isValid() const { return site != 0 && fullText != 0 && site != fullText; }
    friend bool operator==(const DemoPorts&, const DemoPorts&) = default;
};

/// The ports kept in `path` ("site PORT" and "full-text PORT" lines); invalid when the file is
/// missing or does not hold two valid ports. `unreadable`, when given, tells a file that is
/// there but cannot be read or does not hold them from one that is not there.
DemoPorts ReadKeptPorts(const QString& path, bool* unreadable = nullptr);
/// Keeps `ports` in `path`, replacing the file whole; false when it cannot.
bool WriteKeptPorts(const QString& path, const DemoPorts& ports);

/// Old port → new port for each port that changed; empty when nothing was kept before.
QHash<quint16, quint16> PortMoves(const DemoPorts& before, const DemoPorts& now);

/// `text` with every address of this machine (127.0.0.1 or localhost) on a moved port put on
/// its new port; ports are swapped in one pass, so a new port that was another's old one is
/// not moved twice.
QString MoveAddresses(const QString& text, const QHash<quint16, quint16>& moves);

/// What became of the demo program's files when the ports moved.
struct FollowResult {
    enum class Outcome {
        Moved,   ///< the files now name the new ports (or there was nothing to move)
        Running, ///< the demo program holds its data folder: nothing was touched
        Failed,  ///< the kept queue could not be changed: nothing in it was touched
    };
    Outcome outcome = Outcome::Moved;
    int rows = 0;              ///< rows of the kept queue that changed
    bool loginAddress = false; ///< the remembered login address changed
    QString error;             ///< Failed: why
};

/// Moves the addresses of the moved ports in the demo program's kept queue `queuePath` (every
/// text of every row) and in the login address remembered in its settings file `settingsPath`.
/// Works only while it holds the program's own lock ("instance.lock" beside the queue), so a
/// running demo program is never written under; a file that is not there is not made.
FollowResult FollowMovedPorts(const QString& queuePath, const QString& settingsPath,
                              const QHash<quint16, quint16>& moves);

} // namespace quillax::demo
