/*
 * Implements the helpers declared with it: hex SHA-256 digests, whole-file reads and writes, and
 * two scoped guards that change process-wide state. FileSizeLimit and AsUnprivileged each change
 * something in their constructor and put it back in their destructor.
 */
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QEvent>

#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quillax::test {

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray FileSha256(const QString& path) {
    QFile f(path);
    // An unreadable file hashes to the literal "missing", so two missing files compare equal.
    return f.open(QIODevice::ReadOnly) ? Sha256(f.readAll()) : QByteArray("missing");
}

namespace {
constexpr uid_t kNobody = 65534;
} // namespace

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return;
    }
    previousLimit_ = static_cast<qint64>(limit.rlim_cur);
    // Only the soft limit changes. If setrlimit refuses, set_ stays false and the destructor
    // restores nothing.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (set_) {
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(previousLimit_);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
}

AsUnprivileged::AsUnprivileged(const QStringList& paths) {
    // A caller that is not root keeps its identity, and switched_ stays false.
    if (geteuid() != 0) {
        return;
    }
    for (const QString& path : paths) {
        EXPECT_EQ(chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0)
            << path.toStdString();
    }
    setfsgid(kNobody);
    setfsuid(kNobody);
    // setfsuid answers with the previous identity: the new one is read back to be sure.
    switched_ = setfsuid(kNobody) == static_cast<int>(kNobody);
    EXPECT_TRUE(switched_) << "the file-system identity did not change";
}

AsUnprivileged::~AsUnprivileged() {
    if (geteuid() == 0) {
        setfsuid(0);
        setfsgid(0);
    }
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // A failed open gives an empty array, the same result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool PaintCounter::eventFilter(QObject* watched, QEvent* event) {
    paints += event->type() == QEvent::Paint ? 1 : 0;
    return QObject::eventFilter(watched, event);
}

} // namespace quillax::test
