// The section "应用数据" of a selected application: its data folders with their sizes, the progress while
// they are measured, or why they could not be.
// Thread rules: main thread only.
#pragma once

#include "engine/navigation/ApplicationStorage.h"

#include <QList>
#include <QWidget>
#include <optional>

namespace veldmark {

class Workspace;

class ApplicationStorageSection : public QWidget {
    Q_OBJECT
public:
    static inline const QString kProgressName = QStringLiteral("applicationStorageProgress");
    static inline const QString kErrorName = QStringLiteral("applicationStorageError");
    static inline const QString kNoneName = QStringLiteral("applicationStorageNone");
    static inline const QString kSharedName = QStringLiteral("applicationStorageShared");
    static inline const QString kPartialName = QStringLiteral("applicationStoragePartial");

    // The kind's label ("应用数据", "缓存", "容器数据", "可能包含数据库").
    static QString label(ApplicationStorage::Kind kind);

    // Shows `error` when set, else the progress while `storage` is none, else the folders.
    ApplicationStorageSection(const std::optional<QList<ApplicationStorage>>& storage,
                              const std::optional<QString>& error, Workspace* workspace, QWidget* parent = nullptr);
};

} // namespace veldmark
