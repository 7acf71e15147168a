// The Qt backend's side of the message queue: delivering window-system events and waiting.
#include "platform/ui/qt/QtBackend.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace ui {

namespace {

/// Passes over the pending events before the queue is looked at: enough for chains of posted
/// events, bounded so that a busy timer cannot hold the program.
constexpr int MAX_EVENT_PASSES = 32;

QAbstractEventDispatcher* Dispatcher() {
    return QThread::currentThread()->eventDispatcher();
}

} // namespace

void tcQtBackend::ProcessPendingEvents() {
    // From the start: what arrives while the handlers run is asked for a millisecond later at
    // the latest, however long they take.
    m_polled.start();
    QAbstractEventDispatcher* dispatcher = Dispatcher();
    for (int pass = 0; pass < MAX_EVENT_PASSES; ++pass) {
        QCoreApplication::sendPostedEvents();
        if (dispatcher == nullptr || !dispatcher->processEvents(QEventLoop::AllEvents)) {
            break;
        }
    }
}

void tcQtBackend::WaitForEvents() {
    // Idle: what the bars and texts show is final until something happens.
    ShowStale();
    if (QAbstractEventDispatcher* dispatcher = Dispatcher()) {
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    ProcessPendingEvents();
}

void tcQtBackend::Deliver() {
    ShowStaleWhenDue();
    if (m_polled.isValid() && m_polled.nsecsElapsed() < POLL_INTERVAL_NS) {
        // Asked a moment ago: only what the program posted since.
        QCoreApplication::sendPostedEvents();
        return;
    }
    ProcessPendingEvents();
}

bool tcQtBackend::WaitForInput() {
    // A person is there: input may always come.
    WaitForEvents();
    return true;
}

void tcQtBackend::Wake() {
    if (QAbstractEventDispatcher* dispatcher = Dispatcher()) {
        dispatcher->wakeUp();
    }
}

void tcQtBackend::WaitForMessage(int milliseconds) {
    ShowStale();
    ProcessPendingEvents();
    if (!Queue().empty() || milliseconds <= 0) {
        return;
    }
    const QDeadlineTimer deadline(milliseconds);
    QTimer wake; // its expiry ends the wait for events
    wake.setSingleShot(true);
    wake.start(milliseconds);
    while (Queue().empty() && !deadline.hasExpired()) {
        WaitForEvents();
    }
}

} // namespace ui
