/*
 * Writes the bodies of cache entries out as plain files below an extract root, one folder per
 * entry hash, and decodes gzip, zlib or raw deflate when zlib is built in. WriteOutBodies first
 * prunes the folders of entries not asked for. Then, for each entry file, it reads the record,
 * works out the room left and calls ExtractEntryBody. That call opens the entry file without
 * following links and reuses a body whose times match the source. Otherwise it streams the body
 * through writeBody into a temporary file and renames that file into place. NotCopiedMessage turns
 * the entries passed over into the text shown to the user.
 */
#include "core/cache/CacheBodies.h"

#include "core/cache/CacheInternal.h"
#include "core/cache/CacheRemoval.h"
#include "core/files/FileNaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef QUILLAX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace quillax {

using namespace cache_internal;

namespace {

constexpr qint64 kIoChunk = 64 * 1024;

// Nanoseconds are compared too. A written body is given the source's times through futimens, so
// equal times mark a body written from this same entry file.
bool timesEqual(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A folder inside `parent` (resolved) that is a real folder, created when missing.
bool ensurePlainFolder(const QString& path) {
    struct stat st {};
    // lstat does not follow links, so a link at the path, even one to a folder, gives false. A
    // failed mkdir is not checked itself; the second lstat tells whether anything is there now.
    if (!lstatPath(path, &st)) {
        ::mkdir(QFile::encodeName(path).constData(), 0700);
        if (!lstatPath(path, &st)) {
            return false;
        }
    }
    return S_ISDIR(st.st_mode);
}

enum class BodyCoding { Plain, Zlib };

// How a body stored with `encoding` is turned into the plain file; false when it cannot be.
bool codingOf(const QString& encoding, BodyCoding* coding) {
    // An empty or "identity" encoding means the stored bytes already are the plain body.
    if (encoding.isEmpty() || encoding == QLatin1String("identity")) {
        *coding = BodyCoding::Plain;
        return true;
    }
#ifdef QUILLAX_HAVE_ZLIB
    // Only built with zlib. Without it a compressed body has no coding, so HasPlainBody calls it
    // not plain.
    if (encoding == QLatin1String("gzip") || encoding == QLatin1String("x-gzip") ||
        encoding == QLatin1String("deflate")) {
        *coding = BodyCoding::Zlib;
        return true;
    }
#endif
    return false;
}

// Failed is the only result that lets the zlib path try the next framing.
enum class WriteResult { Done, Failed, TooLarge, NoRoom, Cancelled };

// Copies `size` bytes of `in` from `offset` into `out`, decoding when asked, within `limits`.
WriteResult writeBody(QFile& in, qint64 offset, qint64 size, BodyCoding coding, int out,
                      const BodyLimits& limits, const std::atomic<bool>* cancel) {
    // A full disk is said as such, whatever the free-space figure promised.
    auto writeAll = [out](const char* data, qint64 n) {
        // write may take fewer bytes than it was given, so the loop goes on from where it stopped;
        // EINTR retries the same bytes.
        while (n > 0) {
            const ssize_t w = ::write(out, data, static_cast<size_t>(n));
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno == ENOSPC || errno == EDQUOT ? WriteResult::NoRoom
                                                          : WriteResult::Failed;
            }
            data += w;
            n -= w;
        }
        return WriteResult::Done;
    };
    auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    // A negative roomBytes means the room is not known and never limits the write.
    auto overRoom = [&limits](qint64 bytes) {
        return limits.roomBytes >= 0 && bytes > limits.roomBytes;
    };
    if (!in.seek(offset)) {
        return WriteResult::Failed;
    }
    qint64 left = size;
    if (coding == BodyCoding::Plain) {
        // A plain body is written at its stored size, so the room is checked once, before anything
        // is written.
        if (overRoom(size)) {
            return WriteResult::NoRoom;
        }
        while (left > 0) {
            if (cancelled()) {
                return WriteResult::Cancelled;
            }
            const QByteArray chunk = in.read(std::min(left, kIoChunk));
            // An empty read before `size` bytes came means the entry file is shorter than its
            // record says.
            if (chunk.isEmpty()) {
                return WriteResult::Failed;
            }
            if (const WriteResult w = writeAll(chunk.constData(), chunk.size());
                w != WriteResult::Done) {
                return w;
            }
            left -= chunk.size();
        }
        return WriteResult::Done;
    }
#ifdef QUILLAX_HAVE_ZLIB
    // gzip or zlib framing (detected), else raw deflate, which some servers send as "deflate".
    for (const int windowBits : {15 + 32, -15}) {
        // Each pass starts again at the body's offset with an emptied output file, so bytes from a
        // failed first pass are not left in front of the second.
        if (!in.seek(offset) || ::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) != 0) {
            return WriteResult::Failed;
        }
        z_stream z{};
        if (inflateInit2(&z, windowBits) != Z_OK) {
            return WriteResult::Failed;
        }
        // Decoded a chunk at a time, so memory stays small whatever the body grows to; the
        // limits are checked before each chunk is written.
        QByteArray output(kIoChunk, Qt::Uninitialized);
        qint64 produced = 0;
        left = size;
        int rc = Z_OK;
        WriteResult result = WriteResult::Done;
        while (rc != Z_STREAM_END && result == WriteResult::Done) {
            if (left <= 0) {
                result = WriteResult::Failed; // the body ended before the compressed stream did
                break;
            }
            if (cancelled()) {
                result = WriteResult::Cancelled;
                break;
            }
            QByteArray input = in.read(std::min(left, kIoChunk));
            if (input.isEmpty()) {
                result = WriteResult::Failed;
                break;
            }
            left -= input.size();
            z.next_in = reinterpret_cast<Bytef*>(input.data());
            z.avail_in = static_cast<uInt>(input.size());
            // This loop drains the inflater. A full output buffer (avail_out 0) means more output
            // may still be pending for the same input.
            do {
                z.next_out = reinterpret_cast<Bytef*>(output.data());
                z.avail_out = static_cast<uInt>(output.size());
                rc = inflate(&z, Z_NO_FLUSH);
                // Z_BUF_ERROR only says no progress was possible with these buffers, so it is not
                // taken as a failure.
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                    result = WriteResult::Failed;
                    break;
                }
                const qint64 n = output.size() - z.avail_out;
                produced += n;
                // The running total is checked before each chunk is written. With a 256 MiB limit,
                // the chunk that would take the total past 268435456 bytes is never written.
                if (produced > limits.maxDecodedBytes) {
                    result = WriteResult::TooLarge;
                    break;
                }
                if (overRoom(produced)) {
                    result = WriteResult::NoRoom;
                    break;
                }
                result = writeAll(output.constData(), n);
                if (result != WriteResult::Done) {
                    break;
                }
            } while (z.avail_out == 0 && rc != Z_STREAM_END);
        }
        inflateEnd(&z);
        // Done, TooLarge, NoRoom and Cancelled end at once; only Failed goes on to the raw-deflate
        // pass.
        if (result != WriteResult::Failed) {
            return result;
        }
    }
    return WriteResult::Failed;
#else
    return WriteResult::Failed;
#endif
}

BodyOutcome outcomeOf(WriteResult written) {
    switch (written) {
    case WriteResult::Done:
        return BodyOutcome::Written;
    case WriteResult::TooLarge:
        return BodyOutcome::TooLarge;
    case WriteResult::NoRoom:
        return BodyOutcome::NoRoom;
    case WriteResult::Cancelled:
        return BodyOutcome::Cancelled;
    case WriteResult::Failed:
        break;
    }
    return BodyOutcome::Failed;
}

} // namespace

QString BodyFileName(const QString& address) {
    const QUrl url(address);
    // Only an address that does not parse as a URL falls back to its last path segment. A valid
    // URL with no file name, such as one ending in "/", takes no segment from the raw text.
    QString name = url.isValid() ? url.fileName(QUrl::FullyDecoded) : QString();
    if (name.isEmpty() && !url.isValid()) {
        name = lastSegment(address);
    }
    name = CleanFileName(name);
    return name.isEmpty() ? QStringLiteral("index") : name;
}

bool HasPlainBody(const CacheEntryRecord& entry) {
    BodyCoding coding = BodyCoding::Plain;
    return entry.framed && entry.bodySize > 0 && codingOf(entry.contentEncoding, &coding);
}

QString ExtractEntryBody(const CacheEntryRecord& entry, const QString& extractRoot,
                         const BodyLimits& limits, BodyOutcome* outcome,
                         const std::atomic<bool>* cancel, qint64* written) {
    BodyOutcome ignored = BodyOutcome::NoPlainBody;
    // Through this reference every return can set the outcome without checking for a null pointer.
    BodyOutcome& result = outcome != nullptr ? *outcome : ignored;
    result = BodyOutcome::NoPlainBody;
    if (written != nullptr) {
        *written = 0;
    }
    BodyCoding coding = BodyCoding::Plain;
    // codingOf runs again to get the coding itself; HasPlainBody only answers yes or no.
    if (!HasPlainBody(entry) || !codingOf(entry.contentEncoding, &coding)) {
        return {};
    }
    // From here on the entry has a body that ought to come out: what stops it is a failure.
    result = BodyOutcome::Failed;
    // The entry file must be named "<hash>_<n>". The captured hash names the entry's folder below
    // the root.
    const QRegularExpressionMatch m = entryFileName().match(QFileInfo(entry.entryFile).fileName());
    if (!m.hasMatch()) {
        return {};
    }
    QFile in;
    // O_NOFOLLOW makes the open fail on a link, so a link among the cache files is never read
    // through.
    const int inFd =
        ::open(QFile::encodeName(entry.entryFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (inFd < 0 || !in.open(inFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (inFd >= 0) {
            ::close(inFd);
        }
        return {};
    }
    struct stat source {};
    // fstat on the open descriptor checks the file actually opened, not whatever stands at the
    // path later.
    if (::fstat(inFd, &source) != 0 || !S_ISREG(source.st_mode)) {
        return {};
    }
    if (!ensurePlainFolder(extractRoot)) {
        return {};
    }
    // The entry folder is built on the resolved root, and each removal below it is bounded by that
    // same root.
    const QString root = resolvedFolder(extractRoot);
    if (root.isEmpty()) {
        return {};
    }
    const QString folder = root + QLatin1Char('/') + m.captured(1);
    if (!ensurePlainFolder(folder)) {
        return {};
    }
    const QString name = BodyFileName(entry.address);
    const QString path = folder + QLatin1Char('/') + name;
    struct stat existing {};
    // A regular file with the source's times is taken as already written. A decoded body must also
    // fit the current limit, so after the limit is lowered an oversized one is decoded again and
    // ends TooLarge. A reused body leaves `written` at 0.
    if (lstatPath(path, &existing) && S_ISREG(existing.st_mode) && timesEqual(existing, source) &&
        (coding == BodyCoding::Plain || existing.st_size <= limits.maxDecodedBytes)) {
        result = BodyOutcome::Written;
        return path;
    }
    // Files of this entry under an earlier name go.
    QStringList old;
    // Every other file in the entry's folder goes, for example a body written under a name from an
    // earlier address.
    ListFilesRecursive(folder, old, false);
    for (const QString& file : std::as_const(old)) {
        if (file != path) {
            forceRemove(file, {root});
        }
    }
    // The temporary file sits in the target folder, so the rename below stays on one file system
    // and the final name never shows a half-written body.
    QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.body-XXXXXX"));
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        return {};
    }
    const WriteResult done =
        writeBody(in, entry.bodyOffset, entry.bodySize, coding, out, limits, cancel);
    bool ok = done == WriteResult::Done;
    ::fchmod(out, 0644);
    // Copying the source's access and modification times is what lets a later call's timesEqual
    // reuse this file.
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    ok = ok && ::futimens(out, times) == 0;
    // The descriptor is closed even after a failure. A failed close fails the body too, since data
    // may not have reached the disk.
    ok = (::close(out) == 0) && ok;
    ok = ok && ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        // When writing succeeded but a later step failed, the outcome is Failed; otherwise it is
        // the writer's own reason.
        result = done == WriteResult::Done ? BodyOutcome::Failed : outcomeOf(done);
        return {};
    }
    result = BodyOutcome::Written;
    if (written != nullptr) {
        struct stat made {};
        *written = lstatPath(path, &made) ? static_cast<qint64>(made.st_size) : 0;
    }
    return path;
}

qint64 FreeSpaceFor(const QString& folder) {
    // The folder may not exist yet: the nearest one that does stands on the same disk.
    QString existing = QDir::cleanPath(folder);
    // Walks up one segment at a time: for "/home/u/x/y" with x missing, the disk of "/home/u" is
    // asked. A leading slash ends at "/"; a relative path with no slash ends empty and gives -1.
    while (!existing.isEmpty() && !QFileInfo(existing).isDir()) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        existing = slash > 0 ? existing.left(slash) : slash == 0 ? QStringLiteral("/") : QString();
    }
    if (existing.isEmpty()) {
        return -1;
    }
    const QStorageInfo storage(existing);
    if (!storage.isValid() || !storage.isReady()) {
        return -1;
    }
    // The reserve is taken off and the result clamped at 0. With 10 MiB available and the 16 MiB
    // reserve the room is 0, so every non-empty body ends NoRoom.
    return std::max<qint64>(0, storage.bytesAvailable() - kFreeSpaceReserveBytes);
}

WrittenBodies WriteOutBodies(const QStringList& entryFiles, const QString& extractRoot,
                             qint64 maxDecodedBytes, const FreeSpaceProbe& freeSpace,
                             const std::atomic<bool>* cancel) {
    WrittenBodies written;
    // Bodies of earlier copies go; those asked for again may be reused.
    PruneExtractedBodies(extractRoot, entryFiles);
    // The room is asked for before each body; what this copy wrote counts against the first
    // answer as well, as a file system may report its free space late.
    const qint64 firstRoom = freeSpace ? freeSpace(extractRoot) : -1;
    qint64 writtenSoFar = 0;
    for (const QString& file : entryFiles) {
        if (cancel != nullptr && cancel->load()) {
            written.cancelled = true;
            break;
        }
        BodyLimits limits;
        limits.maxDecodedBytes = maxDecodedBytes;
        if (firstRoom >= 0) {
            // With firstRoom at 100 MB and 30 MB written so far, the room is 70 MB. If the probe
            // now says 60 MB, the smaller 60 MB applies.
            limits.roomBytes = std::max<qint64>(0, firstRoom - writtenSoFar);
        }
        // The probe is asked again only once something was written; for the first body firstRoom
        // is already fresh.
        if (const qint64 now = freeSpace && writtenSoFar > 0 ? freeSpace(extractRoot) : -1;
            now >= 0) {
            limits.roomBytes = limits.roomBytes >= 0 ? std::min(limits.roomBytes, now) : now;
        }
        BodyOutcome outcome = BodyOutcome::NoPlainBody;
        qint64 bytes = 0;
        const QString path =
            ExtractEntryBody(ReadCacheEntry(file), extractRoot, limits, &outcome, cancel, &bytes);
        if (outcome == BodyOutcome::Cancelled) {
            written.cancelled = true;
            break;
        }
        // Entries passed over still add an empty path, so paths and outcomes stay index for index
        // with entryFiles.
        writtenSoFar += bytes;
        written.paths << path;
        written.outcomes << outcome;
    }
    // After a cancel, pruning with an empty keep list removes every entry folder, including bodies
    // reused from earlier runs.
    if (written.cancelled) {
        written.paths.clear();
        written.outcomes.clear();
        PruneExtractedBodies(extractRoot, {});
    }
    return written;
}

QString NotCopiedMessage(const QList<NotCopied>& entries, qint64 maxDecodedBytes) {
    constexpr qint64 kMiB = 1024 * 1024;
    constexpr qsizetype kMaxNamed = 10;
    if (entries.isEmpty()) {
        return {};
    }
    QStringList lines;
    lines << QStringLiteral("以下%1个文件无法复制：").arg(entries.size());
    for (qsizetype i = 0; i < entries.size() && i < kMaxNamed; ++i) {
        QString why;
        switch (entries.at(i).why) {
        case BodyOutcome::TooLarge:
            // The limit is shown rounded up to whole MiB: 256 MiB shows as "256MB", and 256 MiB
            // plus one byte as "257MB".
            why = QStringLiteral("解压后超过%1MB").arg((maxDecodedBytes + kMiB - 1) / kMiB);
            break;
        case BodyOutcome::NoRoom:
            why = QStringLiteral("磁盘空间不足");
            break;
        default:
            // Every other outcome, Failed and NoPlainBody among them, is given as unreadable cache
            // content.
            why = QStringLiteral("缓存内容无法读出");
            break;
        }
        lines << entries.at(i).address + QStringLiteral("（") + why + QStringLiteral("）");
    }
    // With 13 entries, the first line counts 13, ten are named, and the last line counts the other
    // 3.
    if (entries.size() > kMaxNamed) {
        lines << QStringLiteral("……另有%1个").arg(entries.size() - kMaxNamed);
    }
    return lines.join(QLatin1Char('\n'));
}

void PruneExtractedBodies(const QString& extractRoot, const QStringList& keepEntryFiles) {
    const QString root = resolvedFolder(extractRoot);
    if (root.isEmpty()) {
        return;
    }
    QStringList keep;
    for (const QString& file : keepEntryFiles) {
        // Only the hash part of each entry file name is kept, since the folders below the root are
        // named by hash.
        const QRegularExpressionMatch m = entryFileName().match(QFileInfo(file).fileName());
        if (m.hasMatch()) {
            keep << m.captured(1);
        }
    }
    QStringList folders;
    ListSubfolders(root, folders, false);
    // A subfolder whose name is a kept hash is left whole. Any other loses its files and then,
    // through RemoveEmptyFolder, itself, each removal bounded by the resolved root.
    for (const QString& folder : std::as_const(folders)) {
        if (keep.contains(lastSegment(folder))) {
            continue;
        }
        QStringList files;
        ListFilesRecursive(folder, files, false);
        for (const QString& file : std::as_const(files)) {
            forceRemove(file, {root});
        }
        RemoveEmptyFolder(folder, {root});
    }
}

} // namespace quillax
