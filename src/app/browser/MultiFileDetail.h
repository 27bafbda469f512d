// The inspector's content for several selected files: their count, total size and documents, the batch actions
// (archive the documents, collections, reveal, Trash, clear the selection) and the first eight of them.
// A view over the values it is given.
// Thread rules: main thread only.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QScrollArea>
#include <QStringList>
#include <functional>

class QMenu;

namespace veldmark {

class MultiFileDetail : public QScrollArea {
    Q_OBJECT
public:
    struct Values {
        QList<FileEntry> files;
        QStringList collections;
        QString currentCollection;
        bool canMutate = true;
        bool archiveBuilt = true;
        bool createBuilt = true; // the prompt for a new collection's name
    };
    struct Actions {
        std::function<void()> showInFileManager;
        std::function<void(const QList<FileEntry>&)> archive;
        std::function<void(const QString&)> addToCollection;
        std::function<void()> createCollection;
        std::function<void()> removeFromCurrentCollection;
        std::function<void()> moveToTrash;
        std::function<void()> clearSelection;
    };

    static constexpr int kListedFiles = 8;

    static inline const QString kName = QStringLiteral("multiFileDetail");
    static inline const QString kCountName = QStringLiteral("multiFileDetail.count");
    static inline const QString kTotalName = QStringLiteral("multiFileDetail.total");
    static inline const QString kDocumentsName = QStringLiteral("multiFileDetail.documents");
    static inline const QString kOthersName = QStringLiteral("multiFileDetail.others");
    static inline const QString kArchiveName = QStringLiteral("multiFileDetail.archive");
    static inline const QString kAddName = QStringLiteral("multiFileDetail.addToCollection");
    static inline const QString kRemoveName = QStringLiteral("multiFileDetail.remove");
    static inline const QString kRevealName = QStringLiteral("multiFileDetail.reveal");
    static inline const QString kTrashName = QStringLiteral("multiFileDetail.trash");
    static inline const QString kClearName = QStringLiteral("multiFileDetail.clear");
    static inline const QString kRowName = QStringLiteral("multiFileDetail.row");
    static inline const QString kMoreName = QStringLiteral("multiFileDetail.more");

    // The sum of the files' sizes; a file without one counts 0.
    static qint64 totalBytes(const QList<FileEntry>& files);

    explicit MultiFileDetail(Actions actions, QWidget* parent = nullptr);

    void setValues(const Values& values);
    const Values& values() const { return m_values; }
    // The menu of "加入合集" (the caller owns it).
    QMenu* collectionMenu();

private:
    void rebuild();

    Actions m_actions;
    Values m_values;
    QWidget* m_content = nullptr;
};

} // namespace veldmark
