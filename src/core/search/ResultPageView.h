#pragma once
// The result page as the search runs see it: a snapshot of what it shows comes in, actions go
// out, and a signal says when a document has loaded. The browser implements it; the runs'
// tests drive a stand-in.

#include "core/search/ResultExtraction.h"

#include <QObject>
#include <functional>

namespace quillax {

class ResultPageView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Reads the page in one pass. `done` gets the snapshot from the event loop, once, and
    /// never after `context` is destroyed; a page that cannot be read (none yet, a document
    /// being replaced) gives the empty snapshot.
    virtual void read(QObject* context, std::function<void(const ResultPageSnapshot&)> done) = 0;
    /// Clicks link `link` of the page's first footer as a user would. `done` as for `read`:
    /// true when the link was there and was clicked.
    virtual void followFooterLink(int link, QObject* context, std::function<void(bool)> done) = 0;
    /// Opens `address`.
    virtual void load(const QString& address) = 0;

Q_SIGNALS:
    /// A top-level document has finished loading; `ok` false when it failed.
    void loaded(bool ok);
};

} // namespace quillax
