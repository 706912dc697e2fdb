/*
 * Holds the program-wide queue keeper and the records waiting to be restored in file-scope
 * globals, and ties them to the download session and to message boxes. SetActiveQueueKeeper
 * replaces the keeper together with its one failure connection. KeepSessionWith hands the
 * session's list and a flush callback to a keeper. OpenKeptQueue opens the store and reports what
 * went wrong before loading it.
 */
#include "ui/shell/QueueKeeping.h"

#include "core/download/DownloadSession.h"
#include "core/store/QueueKeeper.h"
#include "platform/MessageBoxes.h"

#include <QFileInfo>
#include <QPointer>
#include <utility>

namespace quillax {

namespace {
QueueKeeper* g_keeper = nullptr;
// The single keepingFailed connection of the current keeper, replaced on each set so that only the
// active keeper's failures are shown.
QMetaObject::Connection g_told;
QList<AnalysisRecord> g_records;
} // namespace

QueueKeeper* ActiveQueueKeeper() {
    return g_keeper;
}

void SetActiveQueueKeeper(QueueKeeper* keeper) {
    QObject::disconnect(g_told);
    g_keeper = keeper;
    if (keeper != nullptr) {
        // The keeper is also the context object, so the connection goes away with it.
        g_told =
            QObject::connect(keeper, &QueueKeeper::keepingFailed, keeper, [](const QString& why) {
                ShowMessage(QStringLiteral("下载列表暂时无法保存：%1\n"
                                           "程序会继续尝试保存。")
                                .arg(why),
                            MsgIcon::Warning);
            });
    }
}

void KeepSessionWith(DownloadSession& session, QueueKeeper* keeper) {
    if (keeper == nullptr) {
        session.setKeptQueueFlush({});
        return;
    }
    keeper->attachDownloads(&session.list());
    // A QPointer lets the flush callback outlive the keeper: once the keeper is destroyed, the
    // call does nothing.
    session.setKeptQueueFlush([keeper = QPointer<QueueKeeper>(keeper)] {
        if (keeper != nullptr) {
            keeper->flushNow();
        }
    });
}

int RestoreKeptDownloads(DownloadSession& session, const QList<DownloadItem>& items) {
    // An empty list returns 0 without touching the session's list.
    return items.isEmpty() ? 0 : RestoreKeptQueue({items, {}}, &session.list(), nullptr);
}

KeptQueue OpenKeptQueue(ListStore& store, const QString& path, bool driverAvailable) {
    if (!driverAvailable) {
        // Said plainly, with the package to install: without it the run keeps nothing.
        ShowMessage(
            QStringLiteral("缺少SQLite数据库驱动（libqt6sql6-sqlite），下载列表将不会保存。"),
            MsgIcon::Warning);
        return {};
    }
    const StoreOpenResult opened = store.open(path);
    const QString notKept = QStringLiteral("本次运行不保存下载列表。");
    QString text;
    if (!opened.movedTo.isEmpty()) {
        text = QStringLiteral("保存的下载列表无法读取，已移到：%1").arg(opened.movedTo);
        if (opened.status == StoreOpen::Failed) {
            text += QStringLiteral("\n新的下载列表无法建立：%1\n").arg(opened.error) + notKept;
        }
    } else if (opened.status == StoreOpen::Failed) {
        text = QFileInfo::exists(path)
                   ? QStringLiteral("保存的下载列表暂时无法读取：%1\n文件留在原处：%2\n")
                             .arg(opened.error, path) +
                         notKept
                   : QStringLiteral("下载列表无法保存：%1\n").arg(opened.error) + notKept;
    }
    if (!text.isEmpty()) {
        ShowMessage(text, MsgIcon::Warning);
    }
    // The store is loaded after every open attempt, failed or not, and any message comes first.
    return store.load();
}

bool AskToRestoreKeptQueue(int unfinished) {
    return ShowMessage(QStringLiteral("上次有%1项没有完成，要恢复吗？").arg(unfinished),
                       MsgIcon::Question, MsgButtons::YesNoDefaultYes) == MsgResult::Yes;
}

void SetRecordsToRestore(const QList<AnalysisRecord>& records) {
    g_records = records;
}

int RestoreRecordsInto(AnalysisListModel& list) {
    // std::exchange empties the stored records, so a second call, for example from a later search
    // window, gets 0.
    const QList<AnalysisRecord> records = std::exchange(g_records, {});
    return records.isEmpty() ? 0 : RestoreKeptQueue({{}, records}, nullptr, &list);
}

} // namespace quillax
