/*
 * Runs every pending event, then blocks until one more arrives, which the 10 ms timer guarantees.
 */
#include "platform/EventLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace quillax {

void YieldOnce() {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    loop.processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace quillax
