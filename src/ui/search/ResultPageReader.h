#pragma once
// The browser's page as the search runs see it: result entries and footers read in one pass
// of the document, the footer's link clicked, addresses opened.

#include "core/search/ResultPageView.h"

#include <QPointer>
#include <functional>

class QWebEnginePage;

namespace quillax {

class AnalysisListModel;
class WebBrowser;

/// Reads the entries and footers of `page` in one pass of its document; `done` as for
/// `ResultPageView::read`.
void ReadResultPage(QWebEnginePage* page, QObject* context,
                    std::function<void(const ResultPageSnapshot&)> done);

/// Reads the page and adds its usable entries to `list` (see `AddResultEntries`); `done` gets
/// how many were usable, as for `ResultPageView::read`.
void ExtractResultPage(QWebEnginePage* page, AnalysisListModel& list, const QString& saveFolder,
                       QObject* context, std::function<void(int)> done);

class BrowserResultPage final : public ResultPageView {
public:
    explicit BrowserResultPage(WebBrowser* browser, QObject* parent = nullptr);

    void read(QObject* context, std::function<void(const ResultPageSnapshot&)> done) override;
    void followFooterLink(int link, QObject* context, std::function<void(bool)> done) override;
    void load(const QString& address) override;

private:
    QPointer<WebBrowser> browser_;
    quint64 loadsStarted_ = 0;
};

} // namespace quillax
