// The member page of the collections window: the files of one group (a collection, a suggestion or the shelf)
// with their pictures, dates, quick look and "定位", and what can be done with the chosen ones: put them on the
// shelf, add them to a hand-made collection or prepare a new one, save a suggestion as a smart collection, and
// remove a reference from a hand-made collection or the shelf (the file itself stays where it is).
// Thread rules: main thread only; collection writes go through the model on this thread.
#pragma once

#include "app/kit/KitCardList.h"
#include "app/kit/ThumbnailService.h"
#include "engine/library/LibraryCatalog.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QListView;
class QMenu;
class QStackedWidget;

namespace veldmark {

class InventoryModel;
class InventoryStatusBanner;
class KitButton;
class KitLabel;
class KitSymbolButton;

class LibraryMembers : public QWidget {
    Q_OBJECT
public:
    using Locate = std::function<void(const QUuid& source, const FileEntry& entry)>;
    using Edit = std::function<void(const LibraryAlbum& album)>;
    // Opens the quick look on one file (a path); `closed` runs once it has closed. Empty while there is none.
    using Preview = std::function<void(const QString& path, std::function<void()> closed)>;

    static inline const QString kBackName = QStringLiteral("members.back");
    static inline const QString kTitleName = QStringLiteral("members.title");
    static inline const QString kSaveSmartName = QStringLiteral("members.saveSmart");
    static inline const QString kShelfName = QStringLiteral("members.shelf");
    static inline const QString kClearShelfName = QStringLiteral("members.clearShelf");
    static inline const QString kAttachTargetName = QStringLiteral("members.attachTarget");
    static inline const QString kSaveName = QStringLiteral("members.save");
    static inline const QString kSaveMenuName = QStringLiteral("members.saveMenu");
    static inline const QString kListName = QStringLiteral("members.list");
    static inline const QString kEmptyName = QStringLiteral("members.empty");
    static inline const QString kErrorName = QStringLiteral("members.error");

    // The row buttons, drawn by the list's delegate and pressed by a click, the keyboard (Return; the focus follows
    // the current row, Left and Right move between them) or a screen reader: where each sits in a row.
    enum class RowButton { preview, locate, remove };
    static QRect buttonRect(RowButton button, const QRect& row, bool removable);
    static constexpr int kRowHeight = 48;

    LibraryMembers(InventoryModel& model, LibraryGroup group, LibraryFiles files, Locate locate,
                   std::function<void()> back, Edit edit, Preview preview, QWidget* parent = nullptr,
                   ThumbnailService* thumbnails = nullptr);
    ~LibraryMembers() override;

    // The rebuilt group of the same identity; the selection stays where its rows still are.
    void setGroup(LibraryGroup group, LibraryFiles files);
    const LibraryGroup& group() const { return m_group; }
    const LibraryFiles& files() const { return m_files; }
    bool isShelf() const;
    // Whether the group's references can be removed here: the shelf and hand-made collections.
    bool removable() const;

    // The picked rows that are still members of the group.
    QSet<LibraryReference> selected() const;
    // What the actions work on: the selection, or every member when nothing is selected.
    QSet<LibraryReference> chosen() const;
    const std::optional<QString>& error() const { return m_error; }
    // The file shown in the quick look, while it is open.
    const std::optional<QString>& previewing() const { return m_preview; }
    QListView* list() const { return m_list; }
    QMenu* saveMenu() const { return m_saveMenu; }

    // The row actions, as the row buttons run them.
    void previewFile(const FileEntry& entry);
    void locate(const LibraryReference& reference);
    void remove(const LibraryReference& reference);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildSaveMenu();
    void setError(const std::optional<QString>& error);
    void pickedFromSelection();
    void selectionFromPicked();
    void attach(const QUuid& album, bool thenBack);

    InventoryModel& m_model;
    LibraryGroup m_group;
    LibraryFiles m_files;
    QSet<LibraryReference> m_members;
    Locate m_locate;
    std::function<void()> m_back;
    Edit m_edit;
    Preview m_openPreview;
    QSet<LibraryReference> m_picked;
    std::optional<QString> m_preview;
    std::optional<QString> m_error;
    bool m_syncingSelection = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    KitSymbolButton* m_backButton = nullptr;
    KitLabel* m_title = nullptr;
    KitLabel* m_detail = nullptr;
    KitButton* m_saveSmart = nullptr;
    KitButton* m_shelf = nullptr;
    KitButton* m_clearShelf = nullptr;
    KitButton* m_attachTarget = nullptr;
    KitButton* m_save = nullptr;
    QMenu* m_saveMenu = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_empty = nullptr;
    KitCardList* m_list = nullptr;
    QAbstractListModel* m_rows = nullptr;
    InventoryStatusBanner* m_banner = nullptr;
    ThumbnailRequests* m_thumbnails = nullptr;
};

} // namespace veldmark
