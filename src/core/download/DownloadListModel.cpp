/*
 * Holds the download rows in a table model that views and the kept queue watch, and turns each
 * row's progress texts into numbers and notes that the rest of the program decides on. Setters
 * write a row, update the key index and the count of live paths, and send a dataChanged notice
 * with the roles that changed. Size, received and percent writes are stored at once, but their
 * notices are gathered by a single-shot timer and sent together. The live-path counts let the
 * delete rule check a shared file without scanning every row.
 */
#include "core/download/DownloadListModel.h"

#include <QSet>

#include "core/download/StatusIcons.h"
#include "core/files/FileNaming.h"
#include "core/settings/SettingsStore.h"

#include <QNetworkReply>
#include <limits>
#include <utility>

namespace quillax {

namespace {

// Column titles in the order of the Column enum; headerData picks one by section number.
const std::array<QString, DownloadListModel::ColumnCount> kHeaders = {
    QStringLiteral("名称"),     QStringLiteral("类型"),   QStringLiteral("文件大小"),
    QStringLiteral("已下载数"), QStringLiteral("百分比"), QStringLiteral("保存路径"),
};

// Pairs a note with the address of its status word, so both lookups below go through the same
// QString objects the setters write.
struct NoteWord {
    ProgressNote note;
    const QString* text;
};

// Every note except None and Other appears once; NoteOfText searches it by text and
// ProgressNoteText by note, so None and Other get an empty word.
const std::array<NoteWord, 11> kNoteWords = {{
    {ProgressNote::WaitRetry, &status_words::kWaitRetry},
    {ProgressNote::Unknown, &status_words::kUnknown},
    {ProgressNote::Failed, &status_words::kFailed},
    {ProgressNote::Cancelled, &status_words::kCancelled},
    {ProgressNote::BigFileSkipped, &status_words::kBigFileSkipped},
    {ProgressNote::CannotReplace, &status_words::kCannotReplace},
    {ProgressNote::ExistsSkipped, &status_words::kExistsSkipped},
    {ProgressNote::WaitServer, &status_words::kWaitServer},
    {ProgressNote::WaitLogin, &status_words::kWaitLogin},
    {ProgressNote::Missing, &status_words::kMissing},
    {ProgressNote::PdfBroken, &status_words::kPdfBroken},
}};

/// The number a progress text holds ("1,234", "37%" with `percentSign`), or -1 for none.
qint64 NumberOfText(const QString& text, bool percentSign) {
    // Thousands separators are dropped first: "1,234" is read as 1234.
    QString bare = text;
    bare.remove(QLatin1Char(','));
    if (percentSign) {
        // With `percentSign`, a text without a trailing "%" holds no percent: "37" gives -1 while
        // "37%" gives 37.
        if (!bare.endsWith(QLatin1Char('%'))) {
            return -1;
        }
        bare.chop(1);
    }
    double value = 0;
    // The negated comparison also rejects NaN, and the 9.0e18 bound keeps the cast below inside
    // the qint64 range.
    if (bare.trimmed().isEmpty() || !ParseStoredNumber(bare, value) || !(value >= 0) ||
        value > 9.0e18) {
        return -1;
    }
    // The cast drops any fractional part toward zero.
    return static_cast<qint64>(value);
}

/// The note of a progress text: None for an empty text or a number.
ProgressNote NoteOfText(const QString& text, qint64 number) {
    // A number, or nothing at all, carries no note; only a text that failed to parse is looked up.
    if (text.isEmpty() || number >= 0) {
        return ProgressNote::None;
    }
    for (const NoteWord& word : kNoteWords) {
        if (text == *word.text) {
            return word.note;
        }
    }
    // Any text not written by this program, such as words from an old kept queue, falls here
    // rather than being matched loosely.
    return ProgressNote::Other;
}

} // namespace

// Inverse of the table lookup in NoteOfText.
QString ProgressNoteText(ProgressNote note) {
    for (const NoteWord& word : kNoteWords) {
        if (word.note == note) {
            return *word.text;
        }
    }
    return {};
}

void ReadProgressTexts(DownloadItem& item) {
    // The received column gets no note of its own; only its number is kept.
    item.expectedBytes = NumberOfText(item.size, false);
    item.receivedBytes = NumberOfText(item.received, false);
    const qint64 percent = NumberOfText(item.percent, true);
    // A percent too large for an int is treated as no number rather than wrapped.
    item.percentDone = percent > std::numeric_limits<int>::max() ? -1 : static_cast<int>(percent);
    // The note is chosen from the parsed number, so "1,234" gets None and "未知" gets Unknown.
    item.sizeNote = NoteOfText(item.size, item.expectedBytes);
    item.percentNote = NoteOfText(item.percent, item.percentDone);
}

ItemMark MarkOf(const DownloadItem& item) {
    // Marks apply only to finished rows; every other status shows its own picture.
    if (item.status != ItemStatus::Finished) {
        return ItemMark::Status;
    }
    // Skipped is tested before the web-page type, so a skipped row whose type is html still reads
    // as skipped.
    if (item.percentNote == ProgressNote::ExistsSkipped ||
        item.percentNote == ProgressNote::BigFileSkipped) {
        return ItemMark::Skipped;
    }
    // Here xml counts as a web page too.
    if (IsWebPageType(item.type, true)) {
        return ItemMark::WebPage;
    }
    // Only a Mismatch from the PDF check marks a row as suspect; Unknown and Broken do not.
    return item.contentCheck == ContentCheck::Mismatch ? ItemMark::Suspect : ItemMark::Status;
}

// The mark's explanation wins; a row with no mark shows its failure reason when failed, and
// nothing otherwise.
QString ItemToolTip(const DownloadItem& item) {
    switch (MarkOf(item)) {
    case ItemMark::WebPage:
        return QStringLiteral("收到的是网页，不是文档（常见于需要登录的网站）");
    case ItemMark::Skipped:
        return item.percentNote == ProgressNote::BigFileSkipped
                   ? QStringLiteral("文件超过大小限制，已跳过，没有保存")
                   : QStringLiteral("同名文件已存在，已跳过，没有下载");
    case ItemMark::Suspect:
        return QStringLiteral("PDF内容可能与标题不符，可能是别的文献");
    case ItemMark::Status:
        break;
    }
    return item.status == ItemStatus::Failed ? item.reason : QString();
}

namespace reasons {

// 429 and 503 get the wording that asks for a pause; every other code is reported by number alone.
QString HttpStatus(int code) {
    if (code == 429 || code == 503) {
        return QStringLiteral("服务器返回%1，要求暂停下载").arg(code);
    }
    return QStringLiteral("服务器返回%1").arg(code);
}

QString ServerWaitTooLong(qint64 waitMs) {
    // Rounds up to whole minutes: 60 001 ms gives (60 001 + 59 999) / 60 000 = 2.
    const qint64 minutes = (waitMs + 59'999) / 60'000;
    return QStringLiteral("服务器要求等待%1分钟，超过15分钟，已放弃").arg(minutes);
}

QString CutShort(qint64 received, qint64 expected) {
    // Rounds up to whole KB: 1 byte gives 1, 1025 bytes give 2, and 0 gives 0.
    const auto kb = [](qint64 bytes) { return QString::number((bytes + 1023) / 1024); };
    // A total of zero or less means the server announced no length, so only the received amount is
    // shown.
    if (expected > 0) {
        return QStringLiteral("连接中断（已收到%1KB，共%2KB）").arg(kb(received), kb(expected));
    }
    return QStringLiteral("连接中断（已收到%1KB）").arg(kb(received));
}

// The int is read as a QNetworkReply error code.
QString NetworkError(int qtNetworkError) {
    switch (static_cast<QNetworkReply::NetworkError>(qtNetworkError)) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("服务器拒绝连接");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到服务器");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("连接超时");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("安全连接失败（证书无效）");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("连接被服务器关闭");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("网址重定向次数过多");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("网址从https转向了http，已拒绝");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("代理服务器无法连接");
    // A cancelled request reads the same as a stop the user asked for.
    case QNetworkReply::OperationCanceledError:
        return kStopped;
    default:
        return QStringLiteral("网络错误");
    }
}

} // namespace reasons

QString PauseText(qint64 remainingMs) {
    // Rounds up to whole seconds: 1500 ms shows 2 and 1000 ms shows 1.
    return QStringLiteral("服务器要求暂停下载，还需%1秒").arg((remainingMs + 999) / 1000);
}

bool IsWebPageType(const QString& type, bool withXml) {
    // Compared without lower-casing a copy: the list walk calls this for every row.
    return type.compare(QLatin1String("htm"), Qt::CaseInsensitive) == 0 ||
           type.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0 ||
           (withXml && type.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0);
}

// The selection model is built on this model, so views that share it see the same rows.
DownloadListModel::DownloadListModel(QObject* parent)
    : QAbstractTableModel(parent), selection_(this) {
    // Single-shot at kProgressNotifyMs: notifyProgress starts it, and flushProgressNotices sends
    // everything gathered in that window.
    noticeTimer_.setSingleShot(true);
    noticeTimer_.setInterval(kProgressNotifyMs);
    connect(&noticeTimer_, &QTimer::timeout, this, &DownloadListModel::flushProgressNotices);
}

// A flat table: only the invisible root has children.
int DownloadListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int DownloadListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DownloadListModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes from another model, indexes with a parent, and out-of-range cells before
    // items_ is read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const DownloadItem& it = items_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColName:
            return it.name;
        case ColType:
            return it.type;
        case ColSize:
            return it.size;
        case ColReceived:
            return it.received;
        case ColPercent:
            return it.percent;
        case ColFolder:
            return it.folder;
        default:
            return {};
        }
    case Qt::DecorationRole:
        // Only the name cell carries a picture.
        if (index.column() != ColName) {
            return {};
        }
        // A mark replaces the status picture; without one, the status number 1 to 4 picks the
        // icon.
        switch (MarkOf(it)) {
        case ItemMark::WebPage:
            return StatusIcon(kWebPageMark);
        case ItemMark::Skipped:
            return StatusIcon(kSkippedMark);
        case ItemMark::Suspect:
            return StatusIcon(kSuspectMark);
        case ItemMark::Status:
            break;
        }
        return StatusIcon(static_cast<int>(it.status));
    case Qt::ToolTipRole: {
        const QString tip = ItemToolTip(it);
        // An empty tip is returned as an invalid QVariant, so the view shows no tool tip at all.
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case StatusRole:
        return static_cast<int>(it.status);
    case KeyRole:
        return it.key;
    case ReferrerRole:
        return it.referrer;
    default:
        return {};
    }
}

QVariant DownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Sections outside the column range fall back to the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount) {
        return kHeaders.at(static_cast<std::size_t>(section));
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DownloadListModel::flags(const QModelIndex& index) const {
    // Names are never edited in place.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

bool DownloadListModel::addItem(const QString& key, const QString& name, const QString& type,
                                const QString& folder, const QString& referrer,
                                const Citation& citation) {
    // Keys are unique: a second row with the same address list is refused.
    if (keyIndex_.contains(key)) {
        return false;
    }
    // A new row is Waiting with empty progress texts, so it adds nothing to the live paths and
    // needs no parsing.
    const int row = count();
    beginInsertRows({}, row, row);
    DownloadItem item;
    item.key = key;
    item.name = name;
    item.type = type;
    item.folder = folder;
    item.referrer = referrer;
    item.citation = citation;
    items_.append(std::move(item));
    keyIndex_.insert(key, row);
    endInsertRows();
    return true;
}

int DownloadListModel::appendItems(const QList<DownloadItem>& items) {
    QList<DownloadItem> fresh;
    QSet<QString> keys;
    for (const DownloadItem& item : items) {
        // The first row with a given key wins, both against the list and within this batch.
        if (!keyIndex_.contains(item.key) && !keys.contains(item.key)) {
            keys.insert(item.key);
            fresh.append(item);
        }
    }
    if (fresh.isEmpty()) {
        return 0;
    }
    // An all-duplicate batch returns before any insert notice is sent.
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
    for (DownloadItem& item : fresh) {
        ReadProgressTexts(item); // kept rows bring texts only
        // count() is read before the append, so it is the index the row is about to get.
        keyIndex_.insert(item.key, count());
        countLive(item, +1);
        items_.append(std::move(item));
    }
    endInsertRows();
    return static_cast<int>(fresh.size());
}

void DownloadListModel::clear() {
    // Clearing an empty list changes nothing; a reset here would tell the queue keeper to empty
    // the kept table while it still holds the rows a restore is about to bring back.
    if (items_.isEmpty()) {
        // Side tables are emptied even here, so they never outlive the rows they describe.
        keyIndex_.clear();
        heldBack_.clear();
        livePaths_.clear();
        return;
    }
    beginResetModel();
    items_.clear();
    keyIndex_.clear();
    heldBack_.clear();
    livePaths_.clear();
    endResetModel();
}

// The predicate sees the original row numbers, and every call happens before anything is removed.
int DownloadListModel::removeRowsWhere(const std::function<bool(int row)>& remove) {
    QVector<int> kept;
    kept.reserve(count());
    for (int row = 0; row < count(); ++row) {
        if (!remove(row)) {
            kept.append(row);
        }
    }
    const int removed = count() - static_cast<int>(kept.size());
    if (removed > 0) {
        // reorder drops any row missing from `order`, so passing only the kept rows removes the
        // rest in one reset.
        reorder(kept);
    }
    return removed;
}

void DownloadListModel::reorder(const QVector<int>& order) {
    beginResetModel();
    QVector<DownloadItem> items;
    items.reserve(order.size());
    for (int row : order) {
        // Row numbers out of range are skipped rather than trusted.
        if (validRow(row)) {
            items.append(std::move(items_[row]));
        }
    }
    items_ = std::move(items);
    // Row numbers change, so the key index is rebuilt from the new order.
    keyIndex_.clear();
    for (int row = 0; row < count(); ++row) {
        keyIndex_.insert(items_[row].key, row);
    }
    // Held-back notices name old row numbers; they are dropped, and the reset repaints every row
    // anyway.
    heldBack_.clear();
    rebuildLivePaths();
    endResetModel();
}

void DownloadListModel::setReferrer(int row, const QString& referrer) {
    if (validRow(row)) {
        // The referrer is stored without any dataChanged notice.
        items_[row].referrer = referrer;
    }
}

void DownloadListModel::notifyRow(int row, const QList<int>& roles) {
    // Covers every column of the row.
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1), roles);
}

void DownloadListModel::notifyProgress(int row) {
    // Progress notices of all rows go out together from one timer, so views repaint at most
    // about ten times a second however many transfers write their rows.
    heldBack_.insert(row);
    // A running timer is not restarted, so the first write in a window fixes when the batch is
    // sent.
    if (!noticeTimer_.isActive()) {
        noticeTimer_.start();
    }
}

void DownloadListModel::flushProgressNotices() {
    // Stopped in case the flush is called directly, before the timer fires.
    noticeTimer_.stop();
    // The set is emptied before notices go out, so rows held back while they are sent wait for the
    // next window.
    const QSet<int> rows = std::exchange(heldBack_, {});
    for (int row : rows) {
        // Rows that no longer exist are skipped.
        if (validRow(row)) {
            notifyRow(row, {Qt::DisplayRole});
        }
    }
}

void DownloadListModel::setText(int row, Column column, const QString& text) {
    if (!validRow(row)) {
        return;
    }
    DownloadItem& it = items_[row];
    QString* field = nullptr;
    switch (column) {
    case ColName:
        field = &it.name;
        break;
    case ColType:
        field = &it.type;
        break;
    case ColSize:
        field = &it.size;
        break;
    case ColReceived:
        field = &it.received;
        break;
    case ColPercent:
        field = &it.percent;
        break;
    case ColFolder:
        field = &it.folder;
        break;
    default:
        return;
    }
    // An unchanged text sends no notice and leaves the file flags alone.
    if (*field == text) {
        return;
    }
    // Name, type and folder together make the row's file path, so the live count is moved from the
    // old path to the new one around the write.
    if (column == ColName || column == ColType || column == ColFolder) {
        const QString before = ItemFilePath(it.folder, it.name, it.type);
        countLive(it, -1);
        *field = text;
        countLive(it, +1);
        // The file the row created stays where it was; the new path is not the row's file.
        if (ItemFilePath(it.folder, it.name, it.type) != before) {
            // A path that ends up unchanged keeps both flags; a real move leaves the old file
            // unowned by the row.
            it.createdFile = false;
            it.adoptedFile = false;
        }
    }
    *field = text;
    // Progress texts are parsed into the typed fields at once; only their notice is delayed.
    if (column == ColSize || column == ColReceived || column == ColPercent) {
        ReadProgressTexts(it);
        notifyProgress(row);
        return;
    }
    // Name, type and folder changes repaint their single cell at once.
    const QModelIndex cell = index(row, column);
    Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
}

void DownloadListModel::setStatus(int row, ItemStatus status) {
    // Setting the same status does nothing, so repeated calls send no notices.
    if (!validRow(row) || items_[row].status == status) {
        return;
    }
    // Moving between live states (Downloading, Finished) and the others adds the row's path to, or
    // removes it from, the live counts: Waiting to Downloading adds 1, Finished to Failed removes
    // 1.
    countLive(items_[row], -1);
    items_[row].status = status;
    countLive(items_[row], +1);
    // A status change shows at once, with any progress text still held back for the row.
    if (heldBack_.remove(row)) {
        // A held-back progress notice is sent together with the status, so the row's texts and
        // picture change in one repaint.
        notifyRow(row, {Qt::DisplayRole, Qt::DecorationRole, StatusRole});
        return;
    }
    const QModelIndex cell = index(row, ColName);
    // Otherwise only the name cell, which carries the picture, is repainted.
    Q_EMIT dataChanged(cell, cell, {Qt::DecorationRole, StatusRole});
}

void DownloadListModel::startRow(int row) {
    // The status is set before the progress texts are emptied; those three writes then go out with
    // the next timer batch.
    setReason(row, QString());
    setContentCheck(row, ContentCheck::None);
    setStatus(row, ItemStatus::Downloading);
    setText(row, ColSize, QString());
    setText(row, ColReceived, QString());
    setText(row, ColPercent, QString());
}

bool DownloadListModel::setKey(int row, const QString& key) {
    if (!validRow(row)) {
        return false;
    }
    const int holder = rowOfKey(key);
    // Setting a row's own key again succeeds without any notice.
    if (holder == row) {
        return true;
    }
    if (holder >= 0) {
        return false;
    }
    // The old key's index entry is removed, so only the new key finds the row.
    keyIndex_.remove(items_[row].key);
    items_[row].key = key;
    keyIndex_.insert(key, row);
    // Watchers of the list (the kept queue) learn of an address change like any other.
    notifyRow(row, {KeyRole});
    return true;
}

void DownloadListModel::setCreatedFile(int row, bool created) {
    setField(row, &DownloadItem::createdFile, created, {FileOwnerRole});
}

void DownloadListModel::setContentCheck(int row, ContentCheck check) {
    setField(row, &DownloadItem::contentCheck, check, {Qt::DecorationRole, Qt::ToolTipRole});
}

void DownloadListModel::setCitation(int row, const Citation& citation) {
    setField(row, &DownloadItem::citation, citation, {CitationRole});
}

void DownloadListModel::setReason(int row, const QString& reason) {
    setField(row, &DownloadItem::reason, reason, {Qt::ToolTipRole});
}

void DownloadListModel::setAutoAttempts(int row, int attempts) {
    setField(row, &DownloadItem::autoAttempts, attempts, {StatusRole});
}

void DownloadListModel::setNotBefore(int row, qint64 epochMs) {
    setField(row, &DownloadItem::notBefore, epochMs, {StatusRole});
}

void DownloadListModel::setComeBack(int row, const ComeBackStreak& streak) {
    setField(row, &DownloadItem::comeBack, streak, {StatusRole});
}

void DownloadListModel::setAdoptedFile(int row, bool adopted) {
    setField(row, &DownloadItem::adoptedFile, adopted, {FileOwnerRole});
}

void DownloadListModel::setReplacesPath(int row, const QString& path) {
    setField(row, &DownloadItem::replacesPath, path, {FileOwnerRole});
}

bool DownloadListModel::mayDeleteFileOf(int row, bool explicitRequest) const {
    // A row that neither created its file nor adopted it under an explicit request never deletes
    // it.
    if (!validRow(row) ||
        !(items_[row].createdFile || (explicitRequest && items_[row].adoptedFile))) {
        return false;
    }
    const DownloadItem& mine = items_[row];
    // The row's own contribution is left out, so only other live rows naming the same path block
    // the delete.
    return !isLivePath(ItemFilePath(mine.folder, mine.name, mine.type), row);
}

bool DownloadListModel::isLivePath(const QString& path, int exceptRow) const {
    // Paths no live row names are absent from the hash and count as zero.
    int n = livePaths_.value(path, 0);
    if (validRow(exceptRow)) {
        const DownloadItem& own = items_[exceptRow];
        const bool live =
            own.status == ItemStatus::Downloading || own.status == ItemStatus::Finished;
        // Subtracts what countLive added for the excluded row: one, and only when that row is live
        // and names this exact path.
        n -= live && ItemFilePath(own.folder, own.name, own.type) == path ? 1 : 0;
    }
    return n > 0;
}

void DownloadListModel::countLive(const DownloadItem& item, int delta) {
    // Waiting and Failed rows never hold a path.
    if (item.status != ItemStatus::Downloading && item.status != ItemStatus::Finished) {
        return;
    }
    const QString path = ItemFilePath(item.folder, item.name, item.type);
    const int n = livePaths_.value(path, 0) + delta;
    // A count at zero or below removes the entry, so the hash keeps only paths some live row
    // names.
    if (n > 0) {
        livePaths_.insert(path, n);
    } else {
        livePaths_.remove(path);
    }
}

void DownloadListModel::rebuildLivePaths() {
    livePaths_.clear();
    for (const DownloadItem& item : items_) {
        countLive(item, +1);
    }
}

void DownloadListModel::selectAll() {
    // An empty list has no valid corner index, so nothing is selected.
    if (count() > 0) {
        selection_.select(QItemSelection(index(0, 0), index(count() - 1, ColumnCount - 1)),
                          QItemSelectionModel::Select);
    }
}

bool DownloadListModel::isSelected(int row) const {
    // Counts a row as selected only when every cell of it is selected, as setSelected and
    // selectAll select whole rows.
    return validRow(row) && selection_.isRowSelected(row, {});
}

void DownloadListModel::setSelected(int row, bool selected) {
    if (!validRow(row)) {
        return;
    }
    // The Rows flag widens the name cell to the whole row.
    selection_.select(index(row, 0),
                      (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                          QItemSelectionModel::Rows);
}

int DownloadListModel::untouchedCount() const {
    int n = 0;
    for (const DownloadItem& it : items_) {
        // Status is not looked at: a failed row whose texts are all empty counts too.
        if (it.size.isEmpty() && it.received.isEmpty() && it.percent.isEmpty()) {
            ++n;
        }
    }
    return n;
}

bool DownloadListModel::isListFinished() const {
    for (const DownloadItem& it : items_) {
        // Waiting or Downloading rows keep the list unfinished.
        if (it.status != ItemStatus::Finished && it.status != ItemStatus::Failed) {
            return false;
        }
    }
    return true;
}

int DownloadListModel::failedAndWebPageCount() const {
    int n = 0;
    for (const DownloadItem& it : items_) {
        // Uses the test without xml, and a failed web-page row is counted once.
        if (IsWebPageType(it.type) || it.status == ItemStatus::Failed) {
            ++n;
        }
    }
    return n;
}

StatusCounts DownloadListModel::statusCounts() const {
    StatusCounts counts;
    counts.total = count();
    for (const DownloadItem& it : items_) {
        switch (it.status) {
        case ItemStatus::Waiting:
            ++counts.waiting;
            break;
        case ItemStatus::Downloading:
            ++counts.downloading;
            break;
        case ItemStatus::Finished:
            ++counts.finished;
            // Marks are counted only among finished rows, where MarkOf can give one.
            switch (MarkOf(it)) {
            case ItemMark::WebPage:
                ++counts.webPages;
                break;
            case ItemMark::Skipped:
                ++counts.skipped;
                break;
            case ItemMark::Suspect:
                ++counts.suspect;
                break;
            case ItemMark::Status:
                break;
            }
            break;
        case ItemStatus::Failed:
            ++counts.failed;
            break;
        }
    }
    return counts;
}

QString DownloadListModel::summaryText() const {
    const StatusCounts c = statusCounts();
    // Each arg fills the lowest remaining placeholder, so the order of the calls matches %1 to %5.
    QString text = QStringLiteral("总数:%1 正在下载:%2 等待:%3 已完成:%4 失败:%5")
                       .arg(c.total)
                       .arg(c.downloading)
                       .arg(c.waiting)
                       .arg(c.finished)
                       .arg(c.failed);
    // Finished rows that are no document are counted apart, so the finished count is not read
    // as the number of papers.
    if (c.webPages > 0 || c.skipped > 0) {
        text += QStringLiteral("（其中网页:%1 跳过:%2）").arg(c.webPages).arg(c.skipped);
    }
    if (c.suspect > 0) {
        // Suspect rows stay in the finished count and are shown apart only when there is at least
        // one.
        text += QStringLiteral(" 内容可疑:%1").arg(c.suspect);
    }
    return text;
}

QString DownloadListModel::rowCountText() const {
    // The bare row count followed by "条".
    return QString::number(count()) + QStringLiteral("条");
}

} // namespace quillax
