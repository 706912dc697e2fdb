#pragma once
// The search window's runs go on from the event loop; the benchmarks start one and wait for its
// end with these.

#include "ui/search/SearchWindow.h"

#include <QSignalSpy>

namespace quillax::bench {

inline void TakeThisPage(quillax::SearchWindow& w) {
    QSignalSpy done(&w, &quillax::SearchWindow::takeFinished);
    w.addThisPage();
    if (done.isEmpty()) {
        done.wait(60'000);
    }
}

inline void AnalyseAll(quillax::SearchWindow& w) {
    QSignalSpy done(&w, &quillax::SearchWindow::analysisFinished);
    w.runAnalysis(quillax::AnalysisRun::All);
    if (done.isEmpty()) {
        done.wait(600'000);
    }
}

} // namespace quillax::bench
