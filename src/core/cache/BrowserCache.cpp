/*
 * Fills a row list from a browser cache folder, either as the own profile's entries (showMyCache,
 * which reads entry records and their stored body sizes) or as every profile's raw files
 * (showAllUsersCache). tag_ remembers which view was filled last, so refresh, called after each
 * deletion, fills the same view again. Deletion walks the selected rows through forceRemove, each
 * bounded by that row's root folder, then prunes empty folders. Copying runs on one worker thread
 * at a time: entry bodies are written out into the extract folder there, and the finished handler
 * merges them with the plain files and emits copyFinished.
 */
#include "core/cache/BrowserCache.h"

#include "core/cache/CacheInternal.h"

#include <QThread>
#include <QVector>

#include <algorithm>
#include <sys/stat.h>
#include <utility>

namespace quillax {

using namespace cache_internal;

BrowserCacheViewer::BrowserCacheViewer(CacheLocations where, QObject* parent)
    : QObject(parent), where_(std::move(where)) {}

BrowserCacheViewer::~BrowserCacheViewer() {
    // Cancel is raised before the wait so the worker can stop early instead of finishing every
    // body; the finished handler, tied to this object, is not run after destruction.
    if (copyThread_ != nullptr) {
        copyCancel_->store(true);
        copyThread_->wait();
        delete copyThread_;
        // Bodies of a copy that will never reach the copy dialog.
        discardCopiedBodies();
    }
}

void BrowserCacheViewer::setLabel(const QString& text) {
    label_ = text;
    Q_EMIT labelChanged(text);
}

bool BrowserCacheViewer::GetCacheURLList() {
    // Both lists are emptied first, so a failed listing leaves no rows or records from an earlier
    // fill.
    cacheList_.clear();
    records_.clear();
    const CacheFolderListing listing = ReadCacheFolder(where_.cacheFolder);
    const QString root = resolvedFolder(where_.cacheFolder);
    QVector<CacheRow> rows;
    if (listing.entries) {
        for (const CacheEntryRecord& record : listing.records) {
            CacheRow row;
            row.address = record.address;
            row.type = FileTypeFromAddress(record.address);
            row.entryFiles = record.entryFiles;
            row.entryRoot = root;
            rows.append(row);
            // Keyed by entry file so locateCacheFiles can reuse the record already parsed instead
            // of reading the entry again.
            records_.insert(record.entryFile, record);
        }
    } else {
        // A cache in a form this reader does not know: its files stand for its entries.
        for (const QString& file : listing.files) {
            CacheRow row;
            row.address = file;
            row.type = FileTypeFromAddress(file);
            row.filePath = file;
            row.fileRoot = root;
            struct stat st {};
            row.size = lstatPath(file, &st) ? static_cast<qint64>(st.st_size) : -1;
            rows.append(row);
        }
    }
    cacheList_.setRows(rows);
    const QString count = QString::number(cacheList_.count()) + QStringLiteral(" 个文件");
    // On a failed listing the rows read so far are still shown, but locateCacheFiles is skipped,
    // so none of them gets a local file.
    if (!listing.ok) {
        setLabel(QStringLiteral("出错!!!共有") + count);
        return false;
    }
    setLabel(QStringLiteral("共有") + count);
    locateCacheFiles();
    return true;
}

void BrowserCacheViewer::locateCacheFiles() {
    for (int i = 0; i < cacheList_.count(); ++i) {
        const CacheRow& row = cacheList_.row(i);
        if (row.entryFiles.isEmpty()) {
            continue;
        }
        // A missing key gives a default record whose entryFile is empty, which is the sign to read
        // the entry from disk.
        CacheEntryRecord record = records_.value(row.entryFiles.first());
        if (record.entryFile.isEmpty()) {
            record = ReadCacheEntry(row.entryFiles.first());
        }
        // The stored size: the body is written out only when it is copied.
        if (HasPlainBody(record)) {
            cacheList_.setLocalFile(i, record.entryFile, record.bodySize, row.entryRoot);
        }
    }
    // The records are only needed between listing and locating; clearing them keeps no stale
    // entries for the next fill.
    records_.clear();
}

bool BrowserCacheViewer::showMyCache() {
    const bool ok = GetCacheURLList();
    tag_ = kMyCacheTag;
    Q_EMIT listsFilled();
    return ok;
}

void BrowserCacheViewer::showAllUsersCache() {
    cacheList_.clear();
    userList_.clear();
    folderList_.clear();
    // The list starts with one empty entry; that entry is skipped both when filling folderList_
    // and when removing empty folders.
    cacheFolders_ = QStringList{QString()};
    cacheFolderRoots_.clear();

    const QVector<ProfileCache> profiles = FindProfileCaches(where_);
    for (const ProfileCache& profile : profiles) {
        userList_.append({profile.user, profile.folder});
        cacheFolderRoots_ << profile.folder;
        ListSubfolders(profile.folder, cacheFolders_, true);
    }
    for (const QString& folder : std::as_const(cacheFolders_)) {
        if (!folder.isEmpty()) {
            folderList_.append({folder});
        }
    }
    QVector<CacheRow> rows;
    for (const ProfileCache& profile : profiles) {
        QStringList files;
        ListFilesRecursive(profile.folder, files, true);
        for (const QString& file : std::as_const(files)) {
            CacheRow row;
            // Every row of this view carries the user prefix in its address, which is how
            // deleteRow tells it from an entry row.
            row.address = kUserRowPrefix + profile.user;
            row.type = FileTypeFromAddress(file);
            struct stat st {};
            row.size = lstatPath(file, &st) ? static_cast<qint64>(st.st_size) : -1;
            row.filePath = file;
            row.fileRoot = profile.folder;
            rows.append(row);
        }
    }
    cacheList_.setRows(rows);
    setLabel(QStringLiteral("共有") + QString::number(cacheList_.count()) +
             QStringLiteral(" 个文件"));
    tag_ = kAllCachesTag;
    Q_EMIT listsFilled();
}

void BrowserCacheViewer::deleteRow(const CacheRow& row) {
    // Rows of the all-profiles view remove only their own file, and never one of type txt.
    if (row.address.startsWith(kUserRowPrefix)) {
        if (!row.filePath.isEmpty() && row.type.toLower() != QLatin1String("txt")) {
            forceRemove(row.filePath, {row.fileRoot});
        }
        return;
    }
    // Entry rows with no address, or whose address mentions cookie, are left in place.
    if (row.address.isEmpty() ||
        row.address.contains(QLatin1String("cookie"), Qt::CaseInsensitive)) {
        return;
    }
    for (const QString& file : row.entryFiles) {
        forceRemove(file, {row.entryRoot});
    }
    // The row's file is removed separately only when it is not one of the entry files already
    // removed above.
    if (!row.filePath.isEmpty() && !row.entryFiles.contains(row.filePath)) {
        forceRemove(row.filePath, {row.fileRoot});
    }
}

void BrowserCacheViewer::removeSelected(const QList<int>& rows) {
    // Sorting and dropping duplicates deletes each row once; indices out of range are ignored. The
    // rows stay valid during the loop because cacheList_ changes only in the refresh at the end.
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (const int r : std::as_const(sorted)) {
        if (r >= 0 && r < cacheList_.count()) {
            deleteRow(cacheList_.row(r));
        }
    }
    removeEmptyFolders();
    refresh();
}

void BrowserCacheViewer::removeAllEntries() {
    for (int r = 0; r < cacheList_.count(); ++r) {
        deleteRow(cacheList_.row(r));
    }
    removeEmptyFolders();
    refresh();
}

void BrowserCacheViewer::removeEmptyFolders() {
    for (qsizetype i = cacheFolders_.size() - 1; i >= 0; --i) {
        const QString& folder = cacheFolders_.at(i);
        if (!folder.isEmpty()) {
            RemoveEmptyFolder(folder, cacheFolderRoots_);
        }
    }
}

void BrowserCacheViewer::refresh() {
    // With neither view filled yet, refresh does nothing.
    if (tag_ == kMyCacheTag) {
        showMyCache();
    } else if (tag_ == kAllCachesTag) {
        showAllUsersCache();
    }
}

QStringList BrowserCacheViewer::filePaths(const QList<int>& rows) const {
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QStringList paths;
    for (const int r : std::as_const(sorted)) {
        if (r >= 0 && r < cacheList_.count() && !cacheList_.row(r).filePath.isEmpty()) {
            paths << cacheList_.row(r).filePath;
        }
    }
    return paths;
}

bool BrowserCacheViewer::copySelected(const QList<int>& rows) {
    // Only one copy runs at a time; a second request while the thread exists is refused with
    // false.
    if (copyThread_ != nullptr) {
        return false;
    }
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // In list order: a plain file is copied as it is, an entry's body is written out first.
    QStringList plainFiles;
    QStringList entryFiles;
    QStringList entryAddresses;
    QVector<int> entrySlot; // per row taken: index into entryFiles, or -1 for plainFiles
    for (const int r : std::as_const(sorted)) {
        // Rows without a file path are skipped, even when they have entry files.
        if (r < 0 || r >= cacheList_.count() || cacheList_.row(r).filePath.isEmpty()) {
            continue;
        }
        const CacheRow& row = cacheList_.row(r);
        if (row.entryFiles.isEmpty()) {
            entrySlot << -1;
            plainFiles << row.filePath;
        } else {
            // Example: selected rows 3 (plain file a), 5 (entry) and 7 (plain file c) give
            // entrySlot [-1, 0, -1], plainFiles [a, c] and entryFiles [the entry of row 5].
            entrySlot << static_cast<int>(entryFiles.size());
            entryFiles << row.entryFiles.first();
            entryAddresses << row.address;
        }
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<WrittenBodies>();
    const QString extractRoot = where_.extractFolder;
    // Members are copied into locals so the worker lambda reads no member of this object while the
    // window thread may change them.
    const qint64 limit = bodyLimit_;
    const FreeSpaceProbe freeSpace = freeSpace_;
    copyCancel_ = cancel;
    // Decoding and writing take long for large bodies: the window must not wait on them.
    copyThread_ = QThread::create([entryFiles, extractRoot, limit, freeSpace, cancel, result] {
        if (!entryFiles.isEmpty()) {
            *result = WriteOutBodies(entryFiles, extractRoot, limit, freeSpace, cancel.get());
        }
    });
    // The handler runs on this object's thread; the thread object is released with deleteLater and
    // the pointer cleared, which allows the next copy.
    connect(copyThread_, &QThread::finished, this,
            [this, result, limit, entrySlot, plainFiles, entryAddresses] {
                copyThread_->deleteLater();
                copyThread_ = nullptr;
                // What fits is copied; the rest is named with its reason.
                QStringList paths;
                QList<NotCopied> left;
                int plain = 0;
                for (const int slot : entrySlot) {
                    // Plain files are taken in turn as their slots come up, so the example gives
                    // paths [a, body of row 5, c]. A body with no written path falls to the
                    // not-copied list, its outcome defaulting to Failed.
                    const QString path =
                        slot < 0 ? plainFiles.at(plain++) : result->paths.value(slot);
                    if (!path.isEmpty()) {
                        paths << path;
                    } else if (slot >= 0) {
                        left.append({entryAddresses.at(slot),
                                     result->outcomes.value(slot, BodyOutcome::Failed)});
                    }
                }
                Q_EMIT copyFinished(paths, NotCopiedMessage(left, limit));
            });
    copyThread_->start();
    return true;
}

void BrowserCacheViewer::discardCopiedBodies() {
    // Called from the destructor with an empty list, for bodies the copy dialog will never
    // receive.
    PruneExtractedBodies(where_.extractFolder, {});
}

} // namespace quillax
