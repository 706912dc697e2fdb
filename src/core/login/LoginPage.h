#pragma once
// The page a login run works on: loads an address, is read as a snapshot, carries out the form
// filler's actions. The browser layer implements it; tests fake it.

#include "core/login/LoginForm.h"

#include <QObject>
#include <functional>

namespace quillax {

class LoginPage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Starts loading `address` as the top-level document.
    virtual void load(const QString& address) = 0;
    /// Whether a top-level document is loading.
    virtual bool isLoading() const = 0;
    /// Reads the page; `done` gets an invalid snapshot when the page could not be read. `done`
    /// runs once, from the event loop, and never once `context` is destroyed.
    virtual void read(QObject* context, std::function<void(const LoginPageSnapshot&)> done) = 0;
    /// Carries out `actions` on the document `snapshot` was read from; in another document
    /// nothing is done. `done` gets whether a click went out, under the same terms as `read`.
    virtual void act(const LoginPageSnapshot& snapshot, const QList<LoginAction>& actions,
                     QObject* context, std::function<void(bool clicked)> done) = 0;

Q_SIGNALS:
    /// A top-level document has finished loading, or failed to (`ok` false).
    void documentCompleted(bool ok);
};

} // namespace quillax
