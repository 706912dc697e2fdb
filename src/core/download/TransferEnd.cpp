/*
 * Decides how a row's transfer ends: NoticeOfEnd turns the item's status into the outcome, reason
 * and sounds to announce, and SettleEndedBody gives the stored body its last look.
 */
#include "core/download/TransferEnd.h"

#include "core/download/ListOperations.h"
#include "core/download/StoredTypeCorrection.h"
#include "platform/SoundPlayer.h"

namespace quillax {

bool EndedAsWebPage(const DownloadItem& item) {
    return IsWebPageType(item.type, true);
}

TransferEndNotice NoticeOfEnd(const DownloadItem& item, bool sounds) {
    TransferEndNotice notice;
    const bool failed = item.status == ItemStatus::Failed;
    // A failure is never announced as a finished download.
    notice.outcome = failed ? TransferEngine::Outcome::Failed : TransferEngine::Outcome::Finished;
    if (failed) {
        notice.reason = item.reason;
    }
    // A failed web page gets both sounds, the web-page sound first; with sounds off the list stays
    // empty.
    if (sounds) {
        if (EndedAsWebPage(item)) {
            notice.sounds << kSoundWebPageDone;
        }
        if (failed) {
            notice.sounds << kSoundFailed;
        }
    }
    return notice;
}

void SettleEndedBody(DownloadListModel& list, int row) {
    correctItemType(list, row);
    SettleReplacedFile(list, row);
}

} // namespace quillax
