// The inspector's content for one selected file: its thumbnail, name and availability, open / reveal / copy the
// path, its collections, the start of its text, its metadata and place, the search hit in it, and the file
// operations (verified copy, comparison, Trash). A view over the values it is given.
// Thread rules: main thread only.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QScrollArea>
#include <QStringList>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace veldmark {

class ThumbnailService;
class Workspace;

class FileDetail : public QScrollArea {
    Q_OBJECT
public:
    struct Values {
        FileEntry entry;
        QStringList memberships;
        std::optional<DocumentMatch> match;
        bool isComparisonBase = false;
        std::optional<QString> comparisonBaseName;
        bool canArchiveCopy = false; // the file is a document
        bool archiveCopyBuilt = true;
        bool compareBuilt = true;
        bool canTrash = true;

        bool operator==(const Values& other) const;
    };
    struct Actions {
        std::function<void()> selectComparisonBase;
        std::function<void()> compareWithBase;
        std::function<void()> archiveCopy;
        std::function<void()> moveToTrash;
    };

    static inline const QString kName = QStringLiteral("fileDetail");
    static inline const QString kFileNameName = QStringLiteral("fileDetail.name");
    static inline const QString kAvailabilityName = QStringLiteral("fileDetail.availability");
    static inline const QString kExtensionName = QStringLiteral("fileDetail.extension");
    static inline const QString kOpenName = QStringLiteral("fileDetail.open");
    static inline const QString kRevealName = QStringLiteral("fileDetail.reveal");
    static inline const QString kCopyPathName = QStringLiteral("fileDetail.copyPath");
    static inline const QString kMembershipsName = QStringLiteral("fileDetail.memberships");
    static inline const QString kExcerptName = QStringLiteral("fileDetail.excerpt");
    static inline const QString kIndexStatusName = QStringLiteral("fileDetail.indexStatus");
    static inline const QString kLocationName = QStringLiteral("fileDetail.location");
    static inline const QString kHitName = QStringLiteral("fileDetail.hit");
    static inline const QString kHitPillName = QStringLiteral("fileDetail.hitPill");
    static inline const QString kArchiveCopyName = QStringLiteral("fileDetail.archiveCopy");
    static inline const QString kBaseName = QStringLiteral("fileDetail.comparisonBase");
    static inline const QString kCompareName = QStringLiteral("fileDetail.compare");
    static inline const QString kTrashName = QStringLiteral("fileDetail.trash");

    // The pill of the hit: its place when it has one, else its page, else none.
    static std::optional<QString> hitPill(const DocumentMatch& match);

    FileDetail(Workspace& workspace, Actions actions, QWidget* parent = nullptr, ThumbnailService* thumbnails = nullptr);

    // Builds the content again when the values differ from those shown.
    void setValues(const Values& values);
    const Values& values() const { return m_values; }

private:
    void rebuild();

    Workspace& m_workspace;
    Actions m_actions;
    ThumbnailService* m_thumbnails;
    Values m_values;
    bool m_built = false;
    QWidget* m_content = nullptr;
};

} // namespace veldmark
