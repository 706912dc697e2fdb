/*
 * Keeps the two demo ports in a small text file of "site N" and "full-text N" lines, and rewrites
 * stored addresses that still name old ports. ReadKeptPorts and WriteKeptPorts load and save that
 * file. PortMoves compares an earlier pair with a current one and yields an old-to-new port map.
 * FollowMovedPorts takes that map and, only when it can hold the folder's instance lock, applies
 * it through MoveAddresses to every text cell of the SQLite queue and to the login address in the
 * settings file.
 */
#include "KeptPorts.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <atomic>

namespace quillax::demo {

namespace {

// Where the demo program remembers its login address: [登录] 网址 of its settings file.
const QString kLoginAddressKey = QStringLiteral("登录/网址");

// Gives 0 for anything that is not a port: "8080" gives 8080, while "0", "70000" and "80a" all
// give 0.
quint16 portOf(const QString& text) {
    bool ok = false;
    const uint port = text.toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? static_cast<quint16>(port) : 0;
}

// Quotes an SQL identifier by doubling inner quotes, so that my"t becomes "my""t".
QString quoted(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// Every text of every row of every table, moved; in one transaction, so that a failure leaves
// the file as it was. Returns the rows changed, or -1 with `error` set.
int moveRows(QSqlDatabase& db, const QHash<quint16, quint16>& moves, QString* error) {
    // Every failure after the transaction has begun goes through here, so updates already made are
    // rolled back and the file keeps its old contents.
    const auto failed = [&db, error](const QSqlError& e) {
        *error = e.text();
        db.rollback();
        return -1;
    };
    if (!db.transaction()) {
        *error = db.lastError().text();
        return -1;
    }
    // Read here rather than through db.tables(), which takes a file that is no database for
    // one without tables.
    QStringList tables;
    {
        QSqlQuery names(db);
        if (!names.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                       "name NOT LIKE 'sqlite_%'"))) {
            return failed(names.lastError());
        }
        while (names.next()) {
            tables << names.value(0).toString();
        }
    }
    int changedRows = 0;
    for (const QString& table : tables) {
        QSqlQuery rows(db);
        rows.setForwardOnly(true);
        // The rowid comes first, so column 0 is the key and the column loop below starts at 1.
        if (!rows.exec(QStringLiteral("SELECT rowid, * FROM %1").arg(quoted(table)))) {
            return failed(rows.lastError());
        }
        while (rows.next()) {
            const QSqlRecord record = rows.record();
            QStringList assignments;
            QVariantList values;
            for (int i = 1; i < record.count(); ++i) {
                const QVariant value = rows.value(i);
                // Only text values are rewritten; numbers, blobs and nulls stay as they are.
                if (value.typeId() != QMetaType::QString) {
                    continue;
                }
                const QString moved = MoveAddresses(value.toString(), moves);
                if (moved != value.toString()) {
                    // Only the columns whose text changed go into the SET list, so unchanged cells
                    // are never written.
                    assignments << quoted(record.fieldName(i)) + QStringLiteral(" = ?");
                    values << moved;
                }
            }
            if (assignments.isEmpty()) {
                continue;
            }
            QSqlQuery update(db);
            update.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                               .arg(quoted(table), assignments.join(QStringLiteral(", "))));
            for (qsizetype i = 0; i < values.size(); ++i) {
                update.bindValue(static_cast<int>(i), values[i]);
            }
            // The rowid is bound after the SET values, which matches the order of the
            // placeholders.
            update.bindValue(static_cast<int>(values.size()), rows.value(0));
            if (!update.exec()) {
                return failed(update.lastError());
            }
            // Counts rows, not cells: a row with three moved columns adds one.
            ++changedRows;
        }
    }
    if (!db.commit()) {
        return failed(db.lastError());
    }
    return changedRows;
}

int moveQueue(const QString& path, const QHash<quint16, quint16>& moves, QString* error) {
    // Each call gets its own connection name, so calls never share a registered QSqlDatabase
    // connection.
    static std::atomic<int> number{0};
    const QString connection = QStringLiteral("quillax-demo-follow-%1").arg(++number);
    int rows = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            *error = db.lastError().text();
            rows = -1;
        } else {
            rows = moveRows(db, moves, error);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

} // namespace

DemoPorts ReadKeptPorts(const QString& path, bool* unreadable) {
    if (unreadable != nullptr) {
        *unreadable = false;
    }
    QFile file(path);
    DemoPorts ports;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // A missing file is not unreadable and only gives empty ports; a file that exists but will
        // not open is unreadable.
        if (unreadable != nullptr) {
            *unreadable = file.exists();
        }
        return ports;
    }
    // A few short lines; anything longer is not ours.
    const QString text = QString::fromUtf8(file.read(1024));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // simplified trims and collapses whitespace, so "  site   8080 " splits into exactly
        // "site" and "8080".
        const QStringList parts = line.simplified().split(QLatin1Char(' '));
        if (parts.size() != 2) {
            continue;
        }
        if (parts[0] == QLatin1String("site")) {
            ports.site = portOf(parts[1]);
        } else if (parts[0] == QLatin1String("full-text")) {
            ports.fullText = portOf(parts[1]);
        }
    }
    // A file that yields no valid pair, such as one with a "site" line only, counts as unreadable
    // and gives a default DemoPorts.
    if (!ports.isValid()) {
        if (unreadable != nullptr) {
            *unreadable = true;
        }
        return {};
    }
    return ports;
}

bool WriteKeptPorts(const QString& path, const DemoPorts& ports) {
    // QSaveFile replaces the old file only on commit, so a failed write leaves the previous ports
    // in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    file.write(
        QStringLiteral("site %1\nfull-text %2\n").arg(ports.site).arg(ports.fullText).toUtf8());
    return file.commit();
}

QHash<quint16, quint16> PortMoves(const DemoPorts& before, const DemoPorts& now) {
    QHash<quint16, quint16> moves;
    // Without a valid earlier pair there is nothing to follow. Example: before 8080/8081, now
    // 8080/9000, gives {8081 → 9000}.
    if (!before.isValid()) {
        return moves;
    }
    if (before.site != now.site) {
        moves.insert(before.site, now.site);
    }
    if (before.fullText != now.fullText) {
        moves.insert(before.fullText, now.fullText);
    }
    return moves;
}

QString MoveAddresses(const QString& text, const QHash<quint16, quint16>& moves) {
    // The host stands alone (not the end of a longer name or number) and the port ends where
    // its digits end.
    static const QRegularExpression address(
        QStringLiteral(R"((?<![\w.-])(127\.0\.0\.1|localhost):(\d{1,5})(?!\d))"),
        QRegularExpression::CaseInsensitiveOption);
    if (moves.isEmpty()) {
        return text;
    }
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = address.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const quint16 port = portOf(m.captured(2));
        // `from` is left where it was, so an address whose port is not in the map is copied
        // unchanged with the next piece.
        if (!moves.contains(port)) {
            continue;
        }
        out += QStringView(text).mid(from, m.capturedStart(2) - from);
        out += QString::number(moves.value(port));
        from = m.capturedEnd(2);
    }
    out += QStringView(text).mid(from);
    return out;
}

FollowResult FollowMovedPorts(const QString& queuePath, const QString& settingsPath,
                              const QHash<quint16, quint16>& moves) {
    FollowResult result;
    if (moves.isEmpty()) {
        return result;
    }
    // The program's own lock: while a demo program runs on this folder, nothing is touched. A
    // folder that is not there holds no queue and no running program.
    const QString folder = QFileInfo(queuePath).absolutePath();
    QLockFile lock(folder + QStringLiteral("/instance.lock"));
    lock.setStaleLockTime(0); // only a holder that has ended leaves a stale lock
    // When the folder is missing, no lock is taken and the existence checks below find nothing to
    // change. LockFailedError means another holder has the lock; any other lock error is reported
    // as a failure.
    if (QFileInfo::exists(folder) && !lock.tryLock(0)) {
        if (lock.error() == QLockFile::LockFailedError) {
            result.outcome = FollowResult::Outcome::Running;
        } else {
            result.outcome = FollowResult::Outcome::Failed;
            result.error = QStringLiteral("cannot take the lock in ") + folder;
        }
        return result;
    }
    if (QFileInfo::exists(queuePath)) {
        // moveQueue's error text goes straight into the result; on failure the queue's transaction
        // has already been rolled back.
        const int rows = moveQueue(queuePath, moves, &result.error);
        if (rows < 0) {
            result.outcome = FollowResult::Outcome::Failed;
            return result;
        }
        result.rows = rows;
    }
    if (QFileInfo::exists(settingsPath)) {
        QSettings settings(settingsPath, QSettings::IniFormat);
        const QVariant login = settings.value(kLoginAddressKey);
        // The value is written and synced only when it is text and one of its ports moved;
        // loginAddress reports whether that sync succeeded.
        if (login.typeId() == QMetaType::QString) {
            const QString moved = MoveAddresses(login.toString(), moves);
            if (moved != login.toString()) {
                settings.setValue(kLoginAddressKey, moved);
                settings.sync();
                result.loginAddress = settings.status() == QSettings::NoError;
            }
        }
    }
    return result;
}

} // namespace quillax::demo
