// Measures content-based type recognition on a 1 KB file and on a 1 GB sparse file. The cost
// must not grow with the file size. Goal: both under 1 ms per file on a warm cache.

#include "core/files/TypeRecognition.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

double medianMicroseconds(const QString& path, int runs) {
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const QString type = quillax::typeFromFileContent(path);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (i == 0) {
            std::printf("  %s -> \"%s\"\n", qPrintable(path.section(QLatin1Char('/'), -1)),
                        qPrintable(type));
        }
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString small = tmp.path() + QStringLiteral("/small.htm");
    const QString huge = tmp.path() + QStringLiteral("/huge.bin");
    {
        QFile f(small);
        if (!f.open(QIODevice::WriteOnly)) {
            return 1;
        }
        QByteArray page = "<html><head><title>Login</title></head><body>";
        page.append(QByteArray(1024 - page.size(), ' '));
        f.write(page);
    }
    {
        QFile f(huge);
        // A sparse gigabyte: no signature matches, so the tail is read too.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(1) << 30)) {
            return 1;
        }
    }
    const int runs = 2000;
    const double smallUs = medianMicroseconds(small, runs);
    const double hugeUs = medianMicroseconds(huge, runs);
    std::printf("%-22s %12s\n", "file", "median (us)");
    std::printf("%-22s %12.1f\n", "1 KB page", smallUs);
    std::printf("%-22s %12.1f\n", "1 GB sparse file", hugeUs);
    return 0;
}
