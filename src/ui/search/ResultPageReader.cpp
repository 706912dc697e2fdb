/*
 * Reads the browser's search result page and acts on it through injected scripts. ReadResultPage
 * runs one snapshot script and turns its nested lists and maps into a ResultPageSnapshot through
 * readSnapshot and readLinks. ExtractResultPage hands that snapshot to AddResultEntries.
 * BrowserResultPage wraps a WebBrowser: it passes on document completion as loaded, counts every
 * load start, and uses that count when following a footer link. Once the browser is destroyed its
 * guarded pointer reads null, and calls pass a null page.
 */
#include "ui/search/ResultPageReader.h"

#include "platform/PageScript.h"
#include "platform/WebBrowser.h"

#include <QVariantMap>
#include <QWebEnginePage>

namespace quillax {

namespace {

// One pass over the document: every entry's links with their class, text and address, and the
// footers' links. Reading them call by call would cost a round trip each.
const char* const kSnapshotScript = R"JS(
(function(){
  function linksOf(element) {
    var anchors = element.getElementsByTagName('A');
    var links = [];
    for (var j = 0; j < anchors.length; j++) {
      var a = anchors[j];
      links.push([String(a.className || ''), String(a.innerText || ''), String(a.href || '')]);
    }
    return links;
  }
  try {
    var out = { has: false, url: document.URL, entries: [], footers: [] };
    var footers = document.getElementsByClassName('content-footer');
    for (var f = 0; f < footers.length; f++) {
      out.footers.push(linksOf(footers[f]));
    }
    var list = document.getElementById('resultListControl');
    if (!list) return out;
    out.has = true;
    var items = list.getElementsByClassName('result-list-li');
    for (var i = 0; i < items.length; i++) {
      var links = linksOf(items[i]);
      var info = items[i].getElementsByClassName('display-info');
      var lines = [];
      for (var k = 0; k < info.length; k++) lines.push(String(info[k].innerText || ''));
      out.entries.push({ links: links, info: lines.join('\n') });
    }
    return out;
  } catch (err) { return null; }
})()
)JS";

// Clicks link %1 of the first footer just after answering, so the navigation the click starts
// cannot swallow the answer.
const char* const kFollowScript = R"JS(
(function(){
  try {
    var footer = document.getElementsByClassName('content-footer')[0];
    var a = footer ? footer.getElementsByTagName('A')[%1] : null;
    if (!a || !a.click) return false;
    setTimeout(function(){ a.click(); }, 0);
    return true;
  } catch (err) { return false; }
})()
)JS";

// Each link arrives as a three-item list of class, text and address; a missing item comes back
// from value() as an empty string, so a short list still yields a link.
QVector<EntryLink> readLinks(const QVariant& value) {
    QVector<EntryLink> links;
    for (const QVariant& l : value.toList()) {
        const QVariantList fields = l.toList();
        links.append(EntryLink{fields.value(0).toString(), fields.value(1).toString(),
                               fields.value(2).toString()});
    }
    return links;
}

ResultPageSnapshot readSnapshot(const QVariantMap& map) {
    ResultPageSnapshot snapshot;
    // The script returns null when it throws, and toMap turns that into an empty map, so the
    // snapshot stays default, with no result list, entries or footers.
    if (map.isEmpty()) {
        return snapshot;
    }
    // "has" is false when the page has no resultListControl element; footers are still present in
    // that case because the script collects them first.
    snapshot.hasResultList = map.value(QStringLiteral("has")).toBool();
    snapshot.url = map.value(QStringLiteral("url")).toString();
    for (const QVariant& e : map.value(QStringLiteral("entries")).toList()) {
        const QVariantMap fields = e.toMap();
        ResultEntry entry;
        entry.infoText = fields.value(QStringLiteral("info")).toString();
        entry.links = readLinks(fields.value(QStringLiteral("links")));
        snapshot.entries.append(entry);
    }
    for (const QVariant& f : map.value(QStringLiteral("footers")).toList()) {
        snapshot.footers.append(readLinks(f));
    }
    return snapshot;
}

} // namespace

void ReadResultPage(QWebEnginePage* page, QObject* context,
                    std::function<void(const ResultPageSnapshot&)> done) {
    RunJavaScriptAsync(
        page, QString::fromUtf8(kSnapshotScript), context,
        [done = std::move(done)](const QVariant& value) { done(readSnapshot(value.toMap())); });
}

void ExtractResultPage(QWebEnginePage* page, AnalysisListModel& list, const QString& saveFolder,
                       QObject* context, std::function<void(int)> done) {
    // The list is captured by reference and so must outlive the read; the save folder is copied.
    ReadResultPage(page, context,
                   [&list, saveFolder, done = std::move(done)](const ResultPageSnapshot& snapshot) {
                       done(AddResultEntries(snapshot, saveFolder, list));
                   });
}

BrowserResultPage::BrowserResultPage(WebBrowser* browser, QObject* parent)
    : ResultPageView(parent), browser_(browser) {
    connect(browser, &WebBrowser::documentCompleted, this,
            [this](const QString&, bool ok) { Q_EMIT loaded(ok); });
    // Any load start raises this, whatever started it; followFooterLink compares it before and
    // after its script.
    connect(browser->page(), &QWebEnginePage::loadStarted, this, [this] { ++loadsStarted_; });
}

void BrowserResultPage::read(QObject* context,
                             std::function<void(const ResultPageSnapshot&)> done) {
    ReadResultPage(browser_ ? browser_->page() : nullptr, context, std::move(done));
}

void BrowserResultPage::followFooterLink(int link, QObject* context,
                                         std::function<void(bool)> done) {
    // Taken before the script runs. For example, with before = 4, if the click's navigation starts
    // a load so the count is 5 when the answer arrives, done gets true even though the lost answer
    // reads as false.
    const quint64 before = loadsStarted_;
    // The callback can run after this object is gone; the guarded pointer then reads null and only
    // the script's own answer counts.
    QPointer<BrowserResultPage> self(this);
    // The link index fills %1 of the script, which answers false when there is no first footer or
    // no link at that index.
    RunJavaScriptAsync(browser_ ? browser_->page() : nullptr,
                       QString::fromUtf8(kFollowScript).arg(link), context,
                       [self, before, done = std::move(done)](const QVariant& value) {
                           // A load that starts before the answer comes swallows the answer:
                           // the click was made.
                           done(value.toBool() || (self && self->loadsStarted_ != before));
                       });
}

void BrowserResultPage::load(const QString& address) {
    // With the browser gone the address is dropped without notice.
    if (browser_) {
        browser_->navigate(address);
    }
}

} // namespace quillax
