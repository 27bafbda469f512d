// Hands the result of a background job back to a main-thread object.
// Thread rules: call on the receiver's thread; `apply` runs there, from the event loop, and never once the
// receiver is gone.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <utility>

namespace veldmark {

// The watcher belongs to `receiver`, so a destroyed receiver takes the pending delivery with it. `apply` is
// always called from the event loop, even for a job that finished at once, so the caller's own state is
// complete before any result arrives.
template <typename T, typename F>
void whenFinished(QObject* receiver, QFuture<T> future, F&& apply) {
    auto* watcher = new QFutureWatcher<T>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver,
                     [watcher, apply = std::forward<F>(apply)]() mutable {
                         watcher->deleteLater();
                         apply(watcher->result());
                     });
    watcher->setFuture(std::move(future));
}

} // namespace veldmark
