#pragma once
// How a row's transfer ends, decided once for both download methods: the last look at a stored
// body (its type from its content, the file it replaced) and what is told of the outcome
// (finished or failed, why, and the sounds).

#include "core/download/DownloadListModel.h"
#include "core/download/TransferEngine.h"

#include <QList>
#include <QString>

namespace quillax {

/// Whether the row ended with a web page instead of a document. An xml body counts: it is no
/// document either, and the list marks it, re-downloads it and logs in for it as a page.
bool EndedAsWebPage(const DownloadItem& item);

/// What is told of a row whose transfer has ended.
struct TransferEndNotice {
    TransferEngine::Outcome outcome = TransferEngine::Outcome::Finished;
    QString reason;    ///< a failed row's reason; empty for a finished row
    QList<int> sounds; ///< in order; none when sounds are off
};

/// The notice of the row's end as it stands now; `sounds`: whether sounds are on.
TransferEndNotice NoticeOfEnd(const DownloadItem& item, bool sounds);

/// The last look at the row's file once its transfer has ended: the type follows a stored
/// body's content, and a file the row was to replace is settled.
void SettleEndedBody(DownloadListModel& list, int row);

} // namespace quillax
