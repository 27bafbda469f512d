// A realistic mix of what a user asks of a loaded source, for the benchmarks that measure what stays resident
// after it: nine queries (Chinese and Latin, one and two terms, a miss) over nine rounds, each round also a
// search by filters alone and two folder views, every step waited for as the window would.
#pragma once

#include "app/model/InventoryModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

namespace bench {

inline const QStringList& mixQueries() {
    static const QStringList queries{
        QStringLiteral("报告"),   QStringLiteral("notes 12"), QStringLiteral("季度"),
        QStringLiteral("合同"),   QStringLiteral("report q3"), QStringLiteral("pdf"),
        QStringLiteral("总结 2"), QStringLiteral("img"),      QStringLiteral("找不到的名字"),
    };
    return queries;
}

// Returns once what the model does a while after its last result has run: the heap's trim, a second later,
// on the global pool. A figure read next is what the user's process holds once the list has stood.
inline void settle() {
    QElapsedTimer stood;
    stood.start();
    while (stood.elapsed() < 1500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    while (QThreadPool::globalInstance()->activeThreadCount() > 0) {
        QThread::msleep(1);
    }
}

// `wait()` returns once the model is idle; `folders` are levels of the source, shown one after another.
template <typename Wait>
void runSearchMix(veldmark::InventoryModel& model, const QStringList& folders, Wait wait) {
    using veldmark::InventoryFileFilters;
    constexpr int kRounds = 9;
    for (int round = 0; round < kRounds; ++round) {
        for (const QString& query : mixQueries()) {
            model.setQuery(query);
            model.updateSearch(false, true);
            wait();
        }
        model.setQuery(QString());
        InventoryFileFilters filters;
        filters.kind = round % 2 == 0 ? InventoryFileFilters::Kind::pdf : InventoryFileFilters::Kind::document;
        filters.sort = round % 3 == 0 ? InventoryFileFilters::Sort::largest : InventoryFileFilters::Sort::newest;
        model.setFileFilters(filters);
        model.updateSearch(false, true);
        wait();
        for (int i = 0; i < 2 && !folders.isEmpty(); ++i) {
            model.showFolder(folders.at((round * 2 + i) % folders.size()));
            wait();
        }
        model.showFolder(QString());
        wait();
    }
}

} // namespace bench
