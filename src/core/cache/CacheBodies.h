#pragma once
// Writing the bodies of cache entries out as plain files, decoded, each within a size limit and
// the room the disk has.

#include "core/cache/CacheReader.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace quillax {

/// A body stored compressed is decoded to at most this many bytes: a small body can grow a
/// thousandfold when decoded, and one that would grow further is left out of the copy.
inline constexpr qint64 kMaxDecodedBodyBytes = 256LL * 1024 * 1024;
/// Kept free on the disk that takes the written-out bodies.
inline constexpr qint64 kFreeSpaceReserveBytes = 16LL * 1024 * 1024;

/// How many bytes may still be written in `folder`: what its file system has free for this
/// user, less the reserve; -1 when that cannot be told.
using FreeSpaceProbe = std::function<qint64(const QString& folder)>;
qint64 FreeSpaceFor(const QString& folder);

/// True when the entry's body can be given as a plain file: its place is known, it is not empty
/// and its content encoding is one this reader undoes.
bool HasPlainBody(const CacheEntryRecord& entry);
/// The name a written-out body gets: the address's last path segment, cleaned, or "index".
QString BodyFileName(const QString& address);

enum class BodyOutcome {
    Written,
    NoPlainBody, ///< no body that can be given as a plain file
    TooLarge,    ///< it would decode to more than the limit
    NoRoom,      ///< the disk has not enough room for it
    Failed,      ///< it could not be read, decoded or written
    Cancelled,
};
struct BodyLimits {
    qint64 maxDecodedBytes = kMaxDecodedBodyBytes; ///< per body, for bodies stored compressed
    qint64 roomBytes = -1;                         ///< what may be written; -1: not known
};
/// Writes the entry's body, decoded from gzip or deflate when it was stored so, to
/// "<extractRoot>/<entry hash>/<BodyFileName>", and returns that path; an unchanged entry
/// reuses the file written before. Empty when the body cannot be given as a plain file, goes
/// past `limits`, or `cancel` was set; `outcome` says which, and nothing of it is left then.
/// `written` receives the bytes newly written.
QString ExtractEntryBody(const CacheEntryRecord& entry, const QString& extractRoot,
                         const BodyLimits& limits = {}, BodyOutcome* outcome = nullptr,
                         const std::atomic<bool>* cancel = nullptr, qint64* written = nullptr);
/// Removes the folders below `extractRoot` whose entry is not among `keepEntryFiles`.
void PruneExtractedBodies(const QString& extractRoot, const QStringList& keepEntryFiles);

struct WrittenBodies {
    QStringList paths;           ///< one per entry file asked for, empty where none was written
    QList<BodyOutcome> outcomes; ///< one per entry file asked for
    bool cancelled = false;      ///< stopped: nothing of this run is left on disk
};
/// Writes out the bodies of the entries whose main files are `entryFiles`, in order, below
/// `extractRoot`: each compressed body decodes to at most `maxDecodedBytes`, and each is written
/// only when what is left of the room `freeSpace` reports takes it; the others are passed over
/// and the copy goes on. Bodies of earlier runs go. Runs on any thread: it touches nothing but
/// the files.
WrittenBodies WriteOutBodies(const QStringList& entryFiles, const QString& extractRoot,
                             qint64 maxDecodedBytes = kMaxDecodedBodyBytes,
                             const FreeSpaceProbe& freeSpace = FreeSpaceFor,
                             const std::atomic<bool>* cancel = nullptr);

/// An entry of a copy that was not written out, and why.
struct NotCopied {
    QString address;
    BodyOutcome why;
};
/// The message naming the entries left out of a copy; empty when there are none.
QString NotCopiedMessage(const QList<NotCopied>& entries, qint64 maxDecodedBytes);

} // namespace quillax
