// The shaping of folder events into the monitor's reports: a list of changed paths, or "look at everything".
// Thread rules: pure functions and plain values; safe on any thread.
#pragma once

#include "engine/core/Error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veldmark {

// One file-system event: the absolute path it concerns and its flags.
struct FolderEvent {
    // Stream-level flags (any of the first five bits forces a report without a list).
    static constexpr quint32 kMustScanSubDirs = 0x01; // the queue overflowed: events were lost
    static constexpr quint32 kUserDropped = 0x02;
    static constexpr quint32 kKernelDropped = 0x04;
    static constexpr quint32 kEventIdsWrapped = 0x08;
    static constexpr quint32 kHistoryDone = 0x10;
    static constexpr quint32 kRootChanged = 0x20; // the watched folder itself was deleted, moved or replaced
    static constexpr quint32 kMount = 0x40;
    static constexpr quint32 kUnmount = 0x80;
    static constexpr quint32 kWholeFolderMask =
        kMustScanSubDirs | kEventIdsWrapped | kRootChanged | kMount | kUnmount;
    // Item-level flags.
    static constexpr quint32 kItemCreated = 0x100;
    static constexpr quint32 kItemRemoved = 0x200;
    static constexpr quint32 kItemInodeMetaMod = 0x400;
    static constexpr quint32 kItemRenamed = 0x800;
    static constexpr quint32 kItemModified = 0x1000;
    static constexpr quint32 kItemIsFile = 0x10000;
    static constexpr quint32 kItemIsDir = 0x20000;

    QString path;
    quint32 flags = 0;
};

// What one batch tells the receiver: `paths` absent means "something changed anywhere in the folder".
struct FolderReport {
    std::optional<QStringList> paths;
};

// Shapes one batch: nothing for an empty batch or one holding only history-done markers; one report without a
// list when any event carries a whole-folder flag; otherwise every other event's path, in order, duplicates
// kept.
std::optional<FolderReport> shapeFolderEvents(const QList<FolderEvent>& events);

// The folder could not be watched (or no longer completely).
class MonitoringError : public Error {
public:
    explicit MonitoringError(const QString& directory);
    QString directory() const { return m_directory; }

private:
    QString m_directory;
};

} // namespace veldmark
