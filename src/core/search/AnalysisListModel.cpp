/*
 * Keeps the records in a vector with a hash from each link to its row, so a link is held at most
 * once, and serves them to views through the Qt table model calls. addRecord and appendRecords add
 * at the end and enter each new row in the hash. removeRowsWhere and clear reset the model and
 * rebuild or empty the hash, so it keeps matching the row numbers. setStatus and setCitation
 * change one row and tell views which cells and roles changed.
 */
#include "core/search/AnalysisListModel.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace quillax {

QString RecordStatusText(RecordStatus status) {
    switch (status) {
    case RecordStatus::NotAnalysed:
        return {};
    case RecordStatus::Succeeded:
        return QStringLiteral("成功");
    case RecordStatus::Failed:
        return QStringLiteral("失败");
    }
    return {};
}

AnalysisListModel::AnalysisListModel(QObject* parent)
    : QAbstractTableModel(parent), selection_(this) {}

int AnalysisListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int AnalysisListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AnalysisListModel::data(const QModelIndex& index, int role) const {
    // checkIndex turns away an index of another model, one out of range and one with a valid
    // parent, so records_.at below stays in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const AnalysisRecord& r = records_.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case ColTitle:
            return r.title;
        case ColType:
            return r.type;
        case ColStatus:
            return RecordStatusText(r.status);
        case ColFolder:
            return r.folder;
        default:
            return {};
        }
    }
    // Long titles and folders are cut short in their columns; the tip shows them whole.
    if (role == Qt::ToolTipRole && (index.column() == ColTitle || index.column() == ColFolder)) {
        const QString& text = index.column() == ColTitle ? r.title : r.folder;
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    if (role == LinkRole) {
        return r.link;
    }
    if (role == PageUrlRole) {
        return r.pageUrl;
    }
    return {};
}

QVariant AnalysisListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Built on the first call; the order follows the Column enum, so section 0 (ColTitle) is "标题".
    static const std::array<QString, ColumnCount> headers = {
        QStringLiteral("标题"), QStringLiteral("类型"), QStringLiteral("分析状态"),
        QStringLiteral("保存路径")};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount) {
        return headers.at(static_cast<std::size_t>(section));
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags AnalysisListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

bool AnalysisListModel::addRecord(const QString& title, const QString& link, const QString& pageUrl,
                                  const QString& type, const QString& folder,
                                  const Citation& citation) {
    // A link already held changes nothing; only the signal tells of it.
    if (keyIndex_.contains(link)) {
        Q_EMIT addRefused(link);
        return false;
    }
    // The new row is the count before the append: with 3 records the link is entered as row 3.
    const int row = count();
    beginInsertRows({}, row, row);
    records_.append(
        AnalysisRecord{title, link, type, RecordStatus::NotAnalysed, folder, pageUrl, citation});
    keyIndex_.insert(link, row);
    endInsertRows();
    return true;
}

int AnalysisListModel::appendRecords(const QList<AnalysisRecord>& records) {
    // Links are checked against the list and against the batch itself: for links A, B, A with A
    // already held, only B is added.
    QList<AnalysisRecord> fresh;
    QSet<QString> links;
    for (const AnalysisRecord& record : records) {
        if (!keyIndex_.contains(record.link) && !links.contains(record.link)) {
            links.insert(record.link);
            fresh.append(record);
        }
    }
    if (fresh.isEmpty()) {
        return 0;
    }
    const int first = count();
    // The span is first to first + n - 1: with 5 rows and 2 fresh records, rows 5 and 6.
    beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
    for (AnalysisRecord& record : fresh) {
        // count() before the append is the row the record lands on.
        keyIndex_.insert(record.link, count());
        records_.append(std::move(record));
    }
    endInsertRows();
    return static_cast<int>(fresh.size());
}

void AnalysisListModel::setStatus(int row, RecordStatus status) {
    // A row out of range or a status already set gives no change and no signal.
    if (row < 0 || row >= count() || records_[row].status == status) {
        return;
    }
    records_[row].status = status;
    const QModelIndex cell = index(row, ColStatus);
    Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
}

void AnalysisListModel::setCitation(int row, const Citation& citation) {
    // A row out of range or an equal citation gives no change and no signal.
    if (row < 0 || row >= count() || records_[row].citation == citation) {
        return;
    }
    records_[row].citation = citation;
    // Not shown in a column; the kept queue hears of it.
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1), {CitationRole});
}

int AnalysisListModel::removeRowsWhere(const std::function<bool(int row)>& remove) {
    // The predicate is asked of every row before anything moves, so remove(row) always sees the
    // rows as they were.
    QVector<bool> gone(count(), false);
    int removed = 0;
    for (int row = 0; row < count(); ++row) {
        gone[row] = remove(row);
        removed += gone[row] ? 1 : 0;
    }
    if (removed == 0) {
        return 0;
    }
    // One reset covers any number of scattered rows instead of one removal per range.
    beginResetModel();
    QVector<AnalysisRecord> kept;
    kept.reserve(count() - removed);
    for (int row = 0; row < count(); ++row) {
        if (!gone[row]) {
            kept.append(std::move(records_[row]));
        }
    }
    records_ = std::move(kept);
    // Rows after a removed one move up, so the hash is rebuilt: removing row 1 of 3 makes the old
    // row 2 row 1.
    keyIndex_.clear();
    for (int row = 0; row < count(); ++row) {
        keyIndex_.insert(records_[row].link, row);
    }
    endResetModel();
    return removed;
}

int AnalysisListModel::unanalysedCount() const {
    // Counted by a scan of every record at each call.
    return static_cast<int>(
        std::count_if(records_.cbegin(), records_.cend(), [](const AnalysisRecord& r) {
            return r.status == RecordStatus::NotAnalysed;
        }));
}

void AnalysisListModel::clear() {
    // Nothing to clear: no reset, so the kept table is not emptied before a restore fills it.
    if (records_.isEmpty()) {
        return;
    }
    beginResetModel();
    records_.clear();
    keyIndex_.clear();
    endResetModel();
}

} // namespace quillax
