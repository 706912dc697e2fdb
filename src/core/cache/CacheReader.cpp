/*
 * Finds the browser profile caches of the users, walks folders below a start folder by descriptor,
 * and parses the browser's simple-cache entry files. ReadCacheFolder lists a cache folder, groups
 * the files whose names match entryFileName() by their hash, and calls ReadCacheEntry for each
 * main "_0" file. When the folder has no main file and no recognised index, it falls back to
 * ListFilesRecursive. ListSubfolders and ListFilesRecursive share readFolder and openSubfolder and
 * stop at kMaxWalkDepth. FindProfileCaches applies the running profile's cache path, relative to
 * its home, to every home found below the homes root.
 */
#include "core/cache/CacheReader.h"

#include "core/cache/CacheInternal.h"
#include "core/files/FileNaming.h"
#include "core/settings/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillax {

using namespace cache_internal;

namespace {

// "pagefile.sys" is skipped in every folder; "RECYCLER" is skipped only when the base text is
// exactly "/". Both comparisons ignore case.
bool isWalkableName(const QString& folder, const QString& name) {
    if (name.compare(QLatin1String("pagefile.sys"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    return !(folder == QLatin1String("/") &&
             name.compare(QLatin1String("RECYCLER"), Qt::CaseInsensitive) == 0);
}

// Unlike the walks, this goes through QDir, so ReadCacheFolder must drop links itself with
// isSymLink.
QFileInfoList folderEntries(const QString& folder) {
    return QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

enum class EntryKind { Folder, File, Other };
struct FolderEntry {
    QString name;
    EntryKind kind;
};

// The entries of the open folder `fd` (hidden ones included), by name; links are files here.
QVector<FolderEntry> readFolder(int fd) {
    QVector<FolderEntry> entries;
    // The descriptor is duplicated because closedir also closes the descriptor that fdopendir took
    // over. The caller's `fd` stays open for the fstatat below and for the openSubfolder calls
    // that follow.
    const int own = ::dup(fd);
    DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
    // When fdopendir fails, no DIR owns the duplicate, so it is closed here and the listing is
    // empty.
    if (dir == nullptr) {
        if (own >= 0) {
            ::close(own);
        }
        return entries;
    }
    while (const dirent* e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            continue;
        }
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW stats the link itself, so a link to a folder counts as File and is
        // never entered. An entry that vanishes between readdir and fstatat is skipped.
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        const EntryKind kind = S_ISDIR(st.st_mode)                          ? EntryKind::Folder
                               : S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? EntryKind::File
                                                                            : EntryKind::Other;
        entries.append({name, kind});
    }
    ::closedir(dir);
    // readdir gives no set order. Sorting with QString's case-sensitive operator< makes the
    // listing repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

// Opens the sub-folder `name` of `parent` for listing, refusing a link.
int openSubfolder(int parent, const QString& name) {
    // O_NOFOLLOW makes openat fail when the name has become a link since readFolder. The callers
    // then get -1 and skip that folder.
    return ::openat(parent, QFile::encodeName(name).constData(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The walks go down by descriptors, so a folder swapped for a link while they run is not
// followed: what they list lies below the folder they started in.
void listSubfolders(int fd, const QString& base, QStringList& list, bool recursive, int depth) {
    // The start folder is depth 0, so at most kMaxWalkDepth + 1 levels are listed.
    if (depth > kMaxWalkDepth) {
        return;
    }
    QStringList found;
    for (const FolderEntry& entry : readFolder(fd)) {
        if (entry.kind == EntryKind::Folder && isWalkableName(base, entry.name)) {
            found << entry.name;
        }
    }
    // All sub-folders of one level are appended before any deeper ones. For base "/c/" holding a/x
    // and b/y, the list is "/c/a", "/c/b", "/c/a/x", "/c/b/y".
    for (const QString& name : std::as_const(found)) {
        list << base + name;
    }
    if (recursive) {
        for (const QString& name : std::as_const(found)) {
            const int sub = openSubfolder(fd, name);
            if (sub >= 0) {
                // Each sub-descriptor is closed as soon as its recursion returns, so open
                // descriptors grow with depth, not with folder count.
                listSubfolders(sub, base + name + QLatin1Char('/'), list, true, depth + 1);
                ::close(sub);
            }
        }
    }
}

// The files of a level come first, then each sub-folder's files in name order. Entries of kind
// Other are neither listed nor entered, and isWalkableName filters files and folders alike.
void listFiles(int fd, const QString& base, QStringList& list, bool recursive, int depth) {
    if (depth > kMaxWalkDepth) {
        return;
    }
    QStringList subfolders;
    for (const FolderEntry& entry : readFolder(fd)) {
        if (!isWalkableName(base, entry.name)) {
            continue;
        }
        if (entry.kind == EntryKind::File) {
            list << base + entry.name;
        } else if (entry.kind == EntryKind::Folder) {
            subfolders << entry.name;
        }
    }
    if (recursive) {
        for (const QString& name : std::as_const(subfolders)) {
            const int sub = openSubfolder(fd, name);
            if (sub >= 0) {
                listFiles(sub, base + name + QLatin1Char('/'), list, true, depth + 1);
                ::close(sub);
            }
        }
    }
}

// Walks `folder` (absolute; a link naming the folder itself is followed, none below it).
template <typename Walk> void walkFrom(const QString& folder, Walk walk) {
    // A relative folder text is refused and nothing is appended.
    if (!folder.startsWith(QLatin1Char('/'))) {
        return;
    }
    // This open lacks O_NOFOLLOW, so a link naming the start folder is followed. Only the levels
    // below go through openSubfolder.
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // Names are appended directly to the base, so base "/c/" and entry "a" give "/c/a".
        walk(fd, WithTrailingSlash(folder));
        ::close(fd);
    }
}

// The on-disk framing of the browser's "simple" cache entries: a header with the key, the body
// (stream 1), an end record, the response headers (stream 0), an optional key digest and a last
// end record that gives the size of stream 0.
constexpr quint64 kEntryMagic = 0xfcfb6d1ba7725c30ULL;
constexpr quint64 kEndMagic = 0xf4fa6f45970d41d8ULL;
constexpr quint32 kEntryVersion = 5;
// An entry header holds the magic at byte 0, the version at byte 8 and the key length at byte 12.
// An end record holds its magic at 0, its flags at 8 and its stream size at 16. All values are
// little-endian.
constexpr qint64 kEntryHeaderSize = 24;
constexpr qint64 kEndRecordSize = 24;
constexpr qint64 kKeyDigestSize = 32;
constexpr quint32 kEndHasKeyDigest = 2;
// These caps keep a damaged length field from making readAt allocate a huge buffer.
constexpr qint64 kMaxKeyBytes = 4 * 1024 * 1024;
constexpr qint64 kMaxResponseInfoBytes = 1024 * 1024;

struct EndRecord {
    quint64 magic = 0;
    quint32 flags = 0;
    quint32 streamSize = 0;
};

// Fails on a negative offset or size, a failed seek, or a short read. For example, asking for 24
// bytes that start 10 bytes before the end returns only 10 bytes and fails.
bool readAt(QFile& file, qint64 offset, qint64 size, QByteArray* out) {
    if (offset < 0 || size < 0 || !file.seek(offset)) {
        return false;
    }
    *out = file.read(size);
    return out->size() == size;
}

bool readEndRecord(QFile& file, qint64 offset, EndRecord* end) {
    QByteArray raw;
    if (!readAt(file, offset, kEndRecordSize, &raw)) {
        return false;
    }
    end->magic = qFromLittleEndian<quint64>(raw.constData());
    end->flags = qFromLittleEndian<quint32>(raw.constData() + 8);
    end->streamSize = qFromLittleEndian<quint32>(raw.constData() + 16);
    // The fields are filled even when the magic does not match; only the return value tells the
    // record is valid.
    return end->magic == kEndMagic;
}

// The Content-Encoding of the stored response: its header lines are NUL-separated after the
// status line and end with an empty line.
QString contentEncodingOf(const QByteArray& responseInfo) {
    static const QByteArray kStatus = "HTTP/";
    const qsizetype start = responseInfo.indexOf(kStatus);
    if (start < 0) {
        return {};
    }
    // The block runs from the first "HTTP/" to the first double NUL (the empty line), or to the
    // end of the data.
    const qsizetype end = responseInfo.indexOf(QByteArray("\0\0", 2), start);
    const QByteArray block =
        responseInfo.mid(start, end < 0 ? responseInfo.size() - start : end - start);
    for (const QByteArray& line : block.split('\0')) {
        const qsizetype colon = line.indexOf(':');
        // colon > 0 requires a non-empty header name. The first matching header wins, and its
        // value is trimmed and lowercased: "Content-Encoding: GZIP" gives "gzip". No status text
        // or no such header gives an empty string.
        if (colon > 0 &&
            line.left(colon).trimmed().compare("content-encoding", Qt::CaseInsensitive) == 0) {
            return QString::fromLatin1(line.mid(colon + 1).trimmed()).toLower();
        }
    }
    return {};
}

} // namespace

// ---------------------------------------------------------------------------------------------

CacheLocations DefaultCacheLocations(const QString& profileCachePath) {
    CacheLocations where;
    // cleanPath drops a trailing slash, so "/home/a/q/" gives the cache folder
    // "/home/a/q/Cache/Cache_Data".
    const QString base = QDir::cleanPath(profileCachePath);
    where.cacheFolder = base + QLatin1Char('/') + QLatin1String(kHttpCacheSubfolder);
    where.extractFolder = base + QLatin1Char('/') + QLatin1String(kExtractedSubfolder);
    where.home = QDir::homePath();
    const QString overridden = qEnvironmentVariable(kEnvUserHomesRoot);
    // When the homes root comes from the environment, rootHome stays empty, and the root home is
    // neither searched nor accepted as a home.
    if (!overridden.isEmpty()) {
        where.homesRoot = overridden;
    } else {
        where.homesRoot = QString::fromLatin1(kDefaultUserHomesRoot);
        where.rootHome = QString::fromLatin1(kRootUserHome);
    }
    return where;
}

QVector<ProfileCache> FindProfileCaches(const CacheLocations& where) {
    QVector<ProfileCache> result;
    const QString ownCache = resolvedFolder(where.cacheFolder);
    QVector<ProfileCache> ownOnly;
    if (!ownCache.isEmpty()) {
        ownOnly.append({lastSegment(where.home), ownCache});
    }
    const QString home = resolvedFolder(where.home);
    // The own cache must lie below the own home. With home "/home/a" and cache
    // "/home/a/q/Cache/Cache_Data", the relative part is "q/Cache/Cache_Data".
    if (ownCache.isEmpty() || home.isEmpty() || !ownCache.startsWith(home + QLatin1Char('/'))) {
        return ownOnly;
    }
    const QString relative = ownCache.mid(home.size() + 1);
    // Other users are looked for only beside a home that is itself in the homes root.
    const bool inRoot = resolvedFolder(QFileInfo(home).path()) == resolvedFolder(where.homesRoot) ||
                        (!where.rootHome.isEmpty() && home == resolvedFolder(where.rootHome));
    if (!inRoot) {
        return ownOnly;
    }
    QStringList homes;
    // Only direct sub-folders of the homes root are taken, and a home that is itself a link is not
    // among them, because readFolder counts links as files.
    ListSubfolders(where.homesRoot, homes, false);
    if (!where.rootHome.isEmpty() && FolderExists(where.rootHome)) {
        homes << where.rootHome;
    }
    // Resolved forms are compared, so the own home matches however its path is spelled.
    const bool ownHomeListed = std::any_of(
        homes.cbegin(), homes.cend(), [&](const QString& h) { return resolvedFolder(h) == home; });
    if (!ownHomeListed) {
        return ownOnly;
    }
    for (const QString& h : std::as_const(homes)) {
        const QString resolvedHome = resolvedFolder(h);
        const QString cache = resolvedFolder(h + QLatin1Char('/') + relative);
        // A link in someone's home must not lead the walk (and the deletes) elsewhere.
        if (resolvedHome.isEmpty() || cache.isEmpty() ||
            !cache.startsWith(resolvedHome + QLatin1Char('/'))) {
            continue;
        }
        // The user name is the last segment of the listed, unresolved home path.
        result.append({lastSegment(h), cache});
    }
    return result;
}

// ---------------------------------------------------------------------------------------------

QString FileTypeFromAddress(const QString& text) {
    QString t = text;
    const QString scheme = QStringLiteral("://");
    const qsizetype first = t.indexOf(scheme);
    if (first >= 0) {
        const qsizetype second = t.indexOf(scheme, first + scheme.size());
        if (second >= 0) {
            t = t.mid(first + scheme.size(), second - first - scheme.size());
        }
    }
    // Slashes become backslashes, so either separator ends the last segment.
    t.replace(QLatin1Char('/'), QLatin1Char('\\'));
    t = t.mid(t.lastIndexOf(QLatin1Char('\\')) + 1);
    static const std::array<QChar, 15> cuts = {u'#', u'\b', u'\t', u'\n', u'\r', u':', u'*', u'<',
                                               u'>', u'|',  u'"',  u'\'', u'=',  u'?', u'\0'};
    // Each cut keeps a prefix, so the result is the text before the earliest of these characters,
    // whatever their order here.
    for (const QChar c : cuts) {
        const qsizetype at = t.indexOf(c);
        if (at >= 0) {
            t.truncate(at);
        }
    }
    const qsizetype dot = t.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return {};
    }
    const QString type = TrimSpaces(t.mid(dot + 1));
    // The type is kept only up to 6 characters: "a.jpeg" gives "jpeg", while "a.longext" gives an
    // empty string.
    return type.size() < 7 ? type : QString();
}

void ListSubfolders(const QString& folder, QStringList& list, bool recursive) {
    walkFrom(folder,
             [&](int fd, const QString& base) { listSubfolders(fd, base, list, recursive, 0); });
}

void ListFilesRecursive(const QString& folder, QStringList& list, bool recursive) {
    walkFrom(folder, [&](int fd, const QString& base) { listFiles(fd, base, list, recursive, 0); });
}

// ---------------------------------------------------------------------------------------------

QString AddressFromCacheKey(const QByteArray& key) {
    QString k = QString::fromUtf8(key);
    // "<credentials>/<upload id>/" in front of the address.
    static const QRegularExpression prefix(QStringLiteral("^[0-9]+/"));
    for (int i = 0; i < 2; ++i) {
        const QRegularExpressionMatch m = prefix.match(k);
        if (!m.hasMatch()) {
            break;
        }
        k = k.mid(m.capturedLength());
    }
    // A key split by site: "_dk_<top site> <frame site> <address>"; addresses hold no spaces.
    if (k.startsWith(QLatin1String("_dk_"))) {
        k = k.mid(k.lastIndexOf(QLatin1Char(' ')) + 1);
    }
    return k;
}

// The record starts with the file path as its address and as its only file. Each failed check
// returns what has been set so far.
CacheEntryRecord ReadCacheEntry(const QString& entryFile) {
    CacheEntryRecord record;
    record.entryFile = entryFile;
    record.entryFiles << entryFile;
    record.address = entryFile;
    QFile file(entryFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return record;
    }
    const qint64 size = file.size();
    QByteArray header;
    // The smallest acceptable file holds a header and two end records: 72 bytes.
    if (size < kEntryHeaderSize + 2 * kEndRecordSize ||
        !readAt(file, 0, kEntryHeaderSize, &header)) {
        return record;
    }
    const quint64 magic = qFromLittleEndian<quint64>(header.constData());
    const quint32 version = qFromLittleEndian<quint32>(header.constData() + 8);
    const qint64 keyLength = qFromLittleEndian<quint32>(header.constData() + 12);
    QByteArray key;
    // The key must be 1 byte to kMaxKeyBytes long and must leave room for both end records.
    if (magic != kEntryMagic || keyLength <= 0 || keyLength > kMaxKeyBytes ||
        kEntryHeaderSize + keyLength + 2 * kEndRecordSize > size ||
        !readAt(file, kEntryHeaderSize, keyLength, &key)) {
        return record;
    }
    // The key is taken before the version check, so an entry of another version still shows its
    // address.
    record.keyRead = true;
    record.address = AddressFromCacheKey(key);
    if (version != kEntryVersion) {
        return record;
    }
    EndRecord last;
    if (!readEndRecord(file, size - kEndRecordSize, &last)) {
        return record; // still being written, or cut short
    }
    // The layout is read backwards from the end. With size 1000, a key of 50, the digest flag and
    // a stream size of 200: infoStart is 1000-24-32-200 = 744, bodyEnd is 720, bodyStart is 74 and
    // bodySize is 646.
    const qint64 digest = (last.flags & kEndHasKeyDigest) != 0 ? kKeyDigestSize : 0;
    const qint64 infoSize = last.streamSize;
    const qint64 infoStart = size - kEndRecordSize - digest - infoSize;
    const qint64 bodyEnd = infoStart - kEndRecordSize;
    const qint64 bodyStart = kEntryHeaderSize + keyLength;
    EndRecord bodyEndRecord;
    // The body's end record must carry the end magic; its other fields are not used.
    if (infoSize > kMaxResponseInfoBytes || bodyEnd < bodyStart ||
        !readEndRecord(file, bodyEnd, &bodyEndRecord)) {
        return record;
    }
    QByteArray info;
    if (!readAt(file, infoStart, infoSize, &info)) {
        return record;
    }
    record.contentEncoding = contentEncodingOf(info);
    record.bodyOffset = bodyStart;
    record.bodySize = bodyEnd - bodyStart;
    record.framed = true;
    return record;
}

CacheFolderListing ReadCacheFolder(const QString& folder) {
    CacheFolderListing listing;
    const QFileInfo info(folder);
    // A missing folder returns ok with no entries, that is, an empty cache.
    if (!info.exists()) {
        return listing;
    }
    const QString root = resolvedFolder(folder);
    // A folder that exists but cannot be resolved or read is reported with ok false.
    if (root.isEmpty() || !QDir(root).isReadable()) {
        listing.ok = false;
        return listing;
    }
    const QFileInfoList entries = folderEntries(root);
    QHash<QString, QStringList> partsByHash;
    QStringList hashes;
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile()) {
            continue;
        }
        const QRegularExpressionMatch m = entryFileName().match(entry.fileName());
        if (!m.hasMatch()) {
            continue;
        }
        const QString hash = m.captured(1);
        // Only a file whose second group is "0" starts a record. Parts of a hash with no "_0" file
        // are grouped but never used.
        if (m.captured(2) == QLatin1String("0")) {
            hashes << hash;
        }
        partsByHash[hash] << root + QLatin1Char('/') + entry.fileName();
    }
    bool indexKnown = false;
    // An index file that begins with the entry magic marks the entry format even when the folder
    // holds no entries.
    QFile index(root + QStringLiteral("/index"));
    if (index.open(QIODevice::ReadOnly)) {
        const QByteArray head = index.read(8);
        indexKnown =
            head.size() == 8 && qFromLittleEndian<quint64>(head.constData()) == kEntryMagic;
    }
    // With neither sign of the format, every file below the folder is listed instead.
    if (hashes.isEmpty() && !indexKnown) {
        ListFilesRecursive(root, listing.files, true);
        return listing;
    }
    listing.entries = true;
    for (const QString& hash : std::as_const(hashes)) {
        CacheEntryRecord record =
            ReadCacheEntry(root + QLatin1Char('/') + hash + QLatin1String("_0"));
        // The entry's main file first: the others belong to it.
        record.entryFiles = QStringList{record.entryFile};
        for (const QString& part : partsByHash.value(hash)) {
            if (part != record.entryFile) {
                record.entryFiles << part;
            }
        }
        listing.records.append(record);
    }
    return listing;
}

} // namespace quillax
