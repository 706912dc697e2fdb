// Measures the work windows as a user meets them:
// - the search window taking a 50-entry result page with its list shown (goal: under 200 ms);
// - an analysis run over 300 records of the demo site: the worst gap of a 10 ms timer on the
//   window thread (goal: at most 100 ms), and the CPU used while the run waits on a slow
//   record page (goal: under 5 % of one core);
// - sorting, shuffling and clearing a 10,000-row download list (goal: each under 100 ms).

#include "core/download/DownloadListModel.h"
#include "core/download/DownloadSession.h"
#include "core/download/ListOperations.h"
#include "core/settings/AppValues.h"
#include "core/settings/SettingsStore.h"
#include "platform/WebBrowser.h"
#include "ui/download/DownloadWindow.h"
#include "ui/download/DownloadWindowHost.h"
#include "ui/search/SearchWindow.h"
#include "ui/shell/SaveFolderDialog.h"

#include "DemoSite.h"
#include "ResultPageFixture.h"
#include "TestHttpServer.h"

#include "BenchSupport.h"
#include "SearchWindowRuns.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace quillax;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

/// The worst interval between ticks of a 10 ms timer while it runs.
class GapMeter {
public:
    GapMeter() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    qint64 worst() const { return worst_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

bool load(SearchWindow& w, const QString& url) {
    QSignalSpy done(w.browser(), &WebBrowser::documentCompleted);
    w.browser()->navigate(url);
    return done.wait(20000) || !done.isEmpty();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking");
    QTemporaryDir home;
    bench::PrepareWindowProcess(home.path());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillax"));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Any save-folder chooser that opens is confirmed with the folder it shows.
    QTimer chooserWatch;
    chooserWatch.setInterval(50);
    QObject::connect(&chooserWatch, &QTimer::timeout, [] {
        if (auto* chooser = qobject_cast<SaveFolderDialog*>(QApplication::activeModalWidget())) {
            chooser->confirmChoice();
        }
    });
    chooserWatch.start();
    SettingsStore settings(home.path() + QStringLiteral("/bench.ini"));
    settings.write(QStringLiteral("设置"), QStringLiteral("提取网页信息时提示下载保存路径"),
                   QStringLiteral("0"));
    Values().SaveFolder = home.path() + QStringLiteral("/papers/");

    // 1. A 50-entry result page through the window, the list shown.
    {
        test::TestHttpServer server;
        QVector<test::FixtureEntry> entries;
        for (int i = 1; i <= 50; ++i) {
            entries << test::NormalEntry(i);
        }
        server.route("/results",
                     test::Serve(test::ResultPage(entries), "text/html; charset=utf-8"));
        SearchWindow w(settings, Values());
        w.resize(1200, 800);
        w.show();
        if (!load(w, server.url(QStringLiteral("/results")))) {
            std::printf("result page did not load\n");
            return 1;
        }
        std::vector<double> ms;
        for (int run = 0; run < 15; ++run) {
            w.list().clear();
            QElapsedTimer t;
            t.start();
            bench::TakeThisPage(w);
            QCoreApplication::processEvents();
            ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        std::printf(
            "search window, take a 50-entry page: median %.1f ms, worst %.1f ms (%d rows)\n",
            median(ms), *std::max_element(ms.begin(), ms.end()), w.list().count());
    }

    // 2. Analysing 300 records of the demo site; one record page answers slowly.
    {
        demo::DemoOptions options;
        options.records = 300;
        options.perPage = 300;
        options.slowRecordMs = 10000;
        demo::DemoSite site(options);
        site.start();
        SearchWindow w(settings, Values());
        w.resize(1200, 800);
        w.show();
        load(w, site.baseUrl() + QStringLiteral("results?q=x&page=1"));
        bench::TakeThisPage(w);
        const int rows = w.list().count();
        GapMeter gaps;
        double slowCpu = -1;
        // While the slow record page is awaited, measure the CPU for 5 s of its 10.
        QTimer probe;
        probe.setInterval(50);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (slowCpu >= 0 || site.requestLog().isEmpty() ||
                !site.requestLog().last().contains(QStringLiteral("rec=18"))) {
                return;
            }
            probe.stop();
            // Five seconds of the wait, measured without a loop of our own that could spin.
            const double cpu0 = bench::CpuSeconds();
            QEventLoop wait;
            QTimer::singleShot(5000, &wait, &QEventLoop::quit);
            wait.exec();
            slowCpu = (bench::CpuSeconds() - cpu0) / 5.0 * 100.0;
        });
        probe.start();
        QElapsedTimer t;
        t.start();
        bench::AnalyseAll(w);
        const double seconds = static_cast<double>(t.elapsed()) / 1000.0;
        std::printf("analysis of %d records (one record page 10 s slow): %.1f s, worst 10 ms-timer "
                    "gap %lld ms, CPU while waiting on the slow page %.2f %% of one core\n",
                    rows, seconds, static_cast<long long>(gaps.worst()), slowCpu);
        if (DownloadSession* d = DownloadSessionForWindows(false)) {
            std::printf("  download items handed over: %d\n", d->list().count());
        }
    }

    // 3. List operations on 10,000 rows, with the model tester watching.
    {
        DownloadListModel list;
        QTreeView view;
        view.setModel(&list);
        view.resize(900, 600);
        view.show();
        const auto refill = [&list] {
            list.clear();
            for (int i = 0; i < 10000; ++i) {
                list.addItem(QStringLiteral("http://x/%1.pdf").arg(i),
                             QStringLiteral("Title %1").arg(i * 7919 % 10000),
                             QStringLiteral("pdf"), QStringLiteral("/f/"), {});
                list.setStatus(i, i % 3 == 0 ? ItemStatus::Failed : ItemStatus::Finished);
                list.setText(i, DownloadListModel::ColSize,
                             i % 50 == 0 ? QStringLiteral("未知")
                                         : QString::number(i * 37 % 100000));
            }
            list.flushProgressNotices();
        };
        const auto time = [](const std::function<void()>& op) {
            QElapsedTimer t;
            t.start();
            op();
            QCoreApplication::processEvents();
            return static_cast<double>(t.nsecsElapsed()) / 1e6;
        };
        refill();
        // Watches the operations, not the filling, which it would make quadratic.
        QAbstractItemModelTester tester(&list,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        const double sortName =
            time([&] { SortDownloadList(list, DownloadListModel::ColName, false); });
        const double sortSize =
            time([&] { SortDownloadList(list, DownloadListModel::ColSize, true); });
        const double shuffle = time([&] {
            shuffleList(list, [](int n) {
                return static_cast<int>(QRandomGenerator::global()->bounded(n));
            });
        });
        const double clearFailed = time([&] { ClearListItems(list, ListClear::Failed); });
        std::printf("10,000 rows: sort by name %.1f ms, sort by size %.1f ms, shuffle %.1f ms, "
                    "clear the failed third %.1f ms\n",
                    sortName, sortSize, shuffle, clearFailed);
    }
    return 0;
}
