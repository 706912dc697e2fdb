#pragma once
// The keeper of the program's lists while it runs: the download session's list is handed to it
// for the run, a search window hands it its list when it is made, and closing windows have it
// write what is pending. None in tests of single windows.
// Also the start of a run's kept queue: opening it, saying what became of the file, and the
// kept analysis records that wait for the first search window.

#include "core/store/ListStore.h"

namespace quillax {

class DownloadSession;
class QueueKeeper;

/// The keeper the program set, or nullptr. While set, a write it cannot make is said once.
QueueKeeper* ActiveQueueKeeper();
void SetActiveQueueKeeper(QueueKeeper* keeper);

/// Keeps the session's list through `keeper` as it changes, so that a crash loses nothing;
/// nullptr keeps it nowhere.
void KeepSessionWith(DownloadSession& session, QueueKeeper* keeper);
/// Puts the download items kept by the last run into the session's list; no window is needed.
/// Returns how many came back.
int RestoreKeptDownloads(DownloadSession& session, const QList<DownloadItem>& items);

/// Opens the kept queue at `path` and says what became of it: moved aside (and where), or not
/// readable for now (left where it is; nothing is kept this run). Returns what it holds.
/// Without the SQLite driver (`driverAvailable` false) it says that the lists will not be kept
/// and leaves the file and `store` alone.
KeptQueue OpenKeptQueue(ListStore& store, const QString& path,
                        bool driverAvailable = SqliteDriverAvailable());

/// Asks whether the `unfinished` items of the last run come back: true for 是, the default
/// button, since 否 throws the kept lists away.
bool AskToRestoreKeptQueue(int unfinished);

/// The kept analysis records, for the first search window of the run.
void SetRecordsToRestore(const QList<AnalysisRecord>& records);
/// Puts the records set before into `list`, once; returns how many.
int RestoreRecordsInto(AnalysisListModel& list);

} // namespace quillax
