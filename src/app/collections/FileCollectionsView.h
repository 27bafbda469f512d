// The sheet "文件合集": every named folder collection, hand-made and smart collection and organising
// suggestion as tiles in six tabs with a search, the member page of an opened group, and the commands that
// create, rename, remove, favour and edit collections. The catalogue is rebuilt off the main thread whenever
// the model publishes its sources or collections or the source errors change; a newer build cancels the older
// one, whose result is dropped.
// Thread rules: main thread only; the build runs on the pool over copies and comes back through the sheet's
// own watcher.
#pragma once

#include "app/collections/AlbumEditor.h"
#include "app/collections/AlbumTile.h"
#include "app/collections/CollectionForm.h"
#include "app/collections/LibraryMembers.h"
#include "app/collections/LibraryTab.h"
#include "app/kit/SheetDialog.h"
#include "engine/core/CancellationToken.h"
#include "engine/library/LibraryCatalog.h"

#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QMenu;

class QProgressBar;
class QStackedWidget;

namespace veldmark {

class AlbumTileGrid;
class InventoryEmptyState;
class InventoryModel;
class InventorySearchField;
class InventoryStatusBanner;
class KitButton;
class KitSegmentedControl;

class FileCollectionsView : public SheetDialog {
    Q_OBJECT
public:
    // One named folder collection.
    struct Collection {
        QUuid source;
        QString name;
        // The source's identifier text, ":", the name.
        QString id() const;
        friend bool operator==(const Collection&, const Collection&) = default;
    };

    // What the main window hands in. `remove`, `create` and `rename` throw the model's errors; `archive` is
    // empty while the archive sheet is not built, `preview` while the quick look is not.
    struct Actions {
        LibraryMembers::Locate locate;
        std::function<void(const QUuid& source, const QString& name)> open;
        std::function<void(const QUuid& source, const QString& name)> remove;
        std::function<void(const QUuid& source, const QString& name)> create;
        std::function<void(const QUuid& source, const QString& oldName, const QString& newName)> rename;
        std::function<void(const QUuid& source, const QString& name)> archive;
        LibraryMembers::Preview preview;
    };

    // Builds the catalogue on a pool thread, handing the files and groups to `GroupsReady` as soon as they are
    // complete; tests hold it to see what a newer build does meanwhile.
    using GroupsReady = std::function<void(const LibraryCatalog&)>;
    using Build = std::function<LibraryCatalog(const QList<InventorySource>&, const QHash<QUuid, QString>&,
                                               const QList<LibraryAlbum>&, const CancellationToken&,
                                               const GroupsReady&)>;

    static inline const QString kSearchName = QStringLiteral("collections.search");
    static inline const QString kNewMenuButtonName = QStringLiteral("collections.new");
    static inline const QString kNewMenuName = QStringLiteral("collections.newMenu");
    static inline const QString kRefreshName = QStringLiteral("collections.refresh");
    static inline const QString kLoadingName = QStringLiteral("collections.loading");
    static inline const QString kGridName = QStringLiteral("collections.grid");
    static inline const QString kEmptyName = QStringLiteral("collections.empty");
    static inline const QString kMembersName = QStringLiteral("collections.members");
    static inline const QString kErrorName = QStringLiteral("collections.error");
    static inline const QString kMessageName = QStringLiteral("collections.message");
    static inline const QString kCreationName = QStringLiteral("collections.creation");
    static inline const QString kRenameName = QStringLiteral("collections.rename");
    static inline const QString kRemovalName = QStringLiteral("collections.removal");
    // The tab segments are named "collections.tab." followed by the tab's index.
    static QString tabName(LibraryTab tab);

    FileCollectionsView(InventoryModel& model, LibraryTab initialTab, std::optional<LibraryRule> draftRule,
                        Actions actions, QWidget* parent = nullptr, Build build = {});
    ~FileCollectionsView() override;

    // --- view state ---
    LibraryTab tab() const { return m_tab; }
    void setTab(LibraryTab tab);
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    const LibraryCatalog& catalog() const { return m_catalog; }
    const std::optional<QString>& focus() const { return m_focus; }
    const QSet<QString>& ignored() const { return m_ignored; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& actionError() const { return m_actionError; }
    const std::optional<LibraryAlbum>& editing() const { return m_editing; }
    const std::optional<Collection>& pendingRemoval() const { return m_pendingRemoval; }
    const std::optional<LibraryAlbum>& deleting() const { return m_deleting; }
    const std::optional<Collection>& pendingRename() const { return m_pendingRename; }
    // How many builds have started; each renewal of the refresh token starts one.
    int reloads() const { return m_reloads; }

    // --- derived values ---
    // The groups of the current tab that pass the search text.
    QList<LibraryGroup> groups() const;
    // The shelf as a group, made from the model's shelf.
    LibraryGroup trayGroup() const;
    // The folders offered for a new named folder collection.
    QList<InventorySource> availableSources() const;

    // --- what the user does ---
    // Opens the group: a folder collection in the browser, anything else as its member page.
    void enter(const LibraryGroup& group);
    // A new menu of the group's operations.
    QMenu* operations(const LibraryGroup& group, QWidget* parent);
    // Changes one library collection with `change` and saves the list; failures go to the error banner.
    void update(const QUuid& album, const std::function<void(LibraryAlbum&)>& change);
    // Renews the refresh token: the running build is cancelled and a new one starts.
    void refresh();
    void beginCreation();
    void beginRename(const Collection& collection);
    void edit(const LibraryAlbum& album);
    void confirmRemoval(const std::optional<Collection>& folder, const std::optional<LibraryAlbum>& album);

    // --- what is shown ---
    AlbumTileGrid* grid() const { return m_grid; }
    // The member page on screen, if one is.
    LibraryMembers* members() const;
    QWidget* content() const;
    InventoryEmptyState* emptyState() const { return m_empty; }
    QMenu* newMenu() const { return m_newMenu; }
    AlbumEditor* editor() const { return m_editor; }
    CollectionForm* creationForm() const { return m_creationForm; }
    CollectionForm* renameForm() const { return m_renameForm; }
    QMessageBox* removalAlert() const { return m_removalAlert; }

    // The creation form's choice and the hint it shows.
    std::optional<InventorySource> creationSource() const;
    bool nameExists() const;

signals:
    // A build's result or failure was applied (never one that a newer build replaced).
    void reloaded();

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildNewMenu();
    void firstAppearance();
    void reload();
    void render();
    void renderContent();
    void renderEmptyState();
    void setActionError(const std::optional<QString>& error);
    void sourcesPublished();
    void libraryPublished();
    void errorsPublished();
    void createCollection();
    void saveRename();
    void removeConfirmed(const std::optional<Collection>& folder, const std::optional<LibraryAlbum>& album);
    QList<AlbumTile::Item> tiles(const QList<LibraryGroup>& groups) const;

    InventoryModel& m_model;
    LibraryTab m_initialTab;
    std::optional<LibraryRule> m_draftRule;
    Actions m_actions;
    Build m_build;

    std::optional<Collection> m_pendingRemoval;
    std::optional<Collection> m_pendingRename;
    QString m_renameDraft;
    std::optional<QString> m_renameError;
    std::optional<QString> m_actionError;
    QString m_query;
    bool m_showsCreation = false;
    std::optional<QUuid> m_creationSourceID;
    QString m_creationName;
    std::optional<QString> m_creationError;
    LibraryTab m_tab = LibraryTab::all;
    LibraryCatalog m_catalog;
    int m_catalogVersion = 0;
    std::optional<QString> m_focus;
    QSet<QString> m_ignored;
    std::optional<LibraryAlbum> m_editing;
    std::optional<LibraryAlbum> m_deleting;
    bool m_loading = false;
    bool m_opened = false;
    QUuid m_refresh;

    CancellationToken m_buildToken;
    int m_reloads = 0;
    QList<InventorySource> m_seenSources;
    QList<LibraryAlbum> m_seenAlbums;
    QHash<QUuid, QString> m_seenErrors;

    InventorySearchField* m_search = nullptr;
    KitButton* m_newButton = nullptr;
    QMenu* m_newMenu = nullptr;
    KitSegmentedControl* m_tabs = nullptr;
    QProgressBar* m_progress = nullptr;
    QStackedWidget* m_stack = nullptr;
    AlbumTileGrid* m_grid = nullptr;
    InventoryEmptyState* m_empty = nullptr;
    QPointer<LibraryMembers> m_members;
    int m_membersVersion = -1;
    InventoryStatusBanner* m_errorBanner = nullptr;
    InventoryStatusBanner* m_messageBanner = nullptr;
    QPointer<AlbumEditor> m_editor;
    QPointer<CollectionForm> m_creationForm;
    QPointer<CollectionForm> m_renameForm;
    QPointer<QMessageBox> m_removalAlert;
};

} // namespace veldmark
