// The collections window's commands: the new-collection menu, the operations of a group, opening a group,
// saving one library collection, the creation and rename forms of folder collections and the removal
// confirmation for both kinds of collection.
#include "app/collections/AlbumEditor.h"
#include "app/collections/CollectionForm.h"
#include "app/collections/FileCollectionsView.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitAlert.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/model/InventoryModel.h"
#include "engine/core/Error.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace veldmark {

namespace {

QIcon menuIcon(const char* symbol) {
    return SymbolTable::icon(QString::fromLatin1(symbol), InventoryAppearance::primary.color(), 16);
}

QAction* addEntry(QMenu* menu, const QString& text, const char* symbol, const QString& name = {}) {
    QAction* action = menu->addAction(menuIcon(symbol), text);
    action->setObjectName(name);
    return action;
}

} // namespace

void FileCollectionsView::buildNewMenu() {
    m_newMenu->setToolTipsVisible(true);
    connect(addEntry(m_newMenu, QStringLiteral("跨目录合集"), "square.stack", QStringLiteral("collections.new.handMade")),
            &QAction::triggered, this, [this] { edit(LibraryAlbum::make(QString(), {})); });
    connect(addEntry(m_newMenu, QStringLiteral("智能合集"), "sparkles", QStringLiteral("collections.new.smart")),
            &QAction::triggered, this, [this] { edit(LibraryAlbum::make(QString(), {}, LibraryRule{})); });
    connect(addEntry(m_newMenu, QStringLiteral("目录合集"), "folder", QStringLiteral("collections.new.folder")),
            &QAction::triggered, this, &FileCollectionsView::beginCreation);
}

QMenu* FileCollectionsView::operations(const LibraryGroup& group, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    if (group.folder) {
        const Collection collection{*group.folder, group.title};
        QAction* archive = addEntry(menu, QStringLiteral("归档…"), "archivebox");
        archive->setEnabled(!group.unavailable && !group.refs.isEmpty() && m_actions.archive);
        if (!m_actions.archive)
            archive->setToolTip(notYetAvailableText());
        connect(archive, &QAction::triggered, this, [this, collection] {
            if (m_actions.archive)
                m_actions.archive(collection.source, collection.name);
        });
        QAction* rename = addEntry(menu, QStringLiteral("重命名…"), "pencil");
        rename->setEnabled(!group.unavailable);
        connect(rename, &QAction::triggered, this, [this, collection] { beginRename(collection); });
        connect(addEntry(menu, QStringLiteral("删除合集…"), "trash"), &QAction::triggered, this,
                [this, collection] { confirmRemoval(collection, std::nullopt); });
    } else if (group.album) {
        const LibraryAlbum album = *group.album;
        QAction* favorite =
            addEntry(menu, album.favorite ? QStringLiteral("取消收藏") : QStringLiteral("收藏"), "star");
        connect(favorite, &QAction::triggered, this,
                [this, id = album.id] { update(id, [](LibraryAlbum& changed) { changed.favorite = !changed.favorite; }); });
        connect(addEntry(menu, QStringLiteral("编辑合集…"), "pencil"), &QAction::triggered, this,
                [this, album] { edit(album); });
        connect(addEntry(menu, QStringLiteral("删除合集…"), "trash"), &QAction::triggered, this,
                [this, album] { confirmRemoval(std::nullopt, album); });
    } else {
        connect(addEntry(menu, QStringLiteral("本次忽略"), "eye.slash"), &QAction::triggered, this, [this, id = group.id] {
            m_ignored.insert(id);
            render();
        });
    }
    return menu;
}

void FileCollectionsView::update(const QUuid& album, const std::function<void(LibraryAlbum&)>& change) {
    QList<LibraryAlbum> albums = m_model.albums();
    for (LibraryAlbum& candidate : albums) {
        if (candidate.id == album) {
            change(candidate);
            break;
        }
    }
    // Written even when no collection had the identifier: the list stays exactly what is stored.
    try {
        m_model.saveAlbums(albums);
    } catch (const std::exception& failure) {
        setActionError(errorMessage(failure));
    }
}

void FileCollectionsView::enter(const LibraryGroup& group) {
    if (group.folder) {
        if (m_actions.open)
            m_actions.open(*group.folder, group.title);
        return;
    }
    if (group.album)
        update(group.album->id, [](LibraryAlbum& opened) { opened.lastOpened = Date::now(); });
    m_focus = group.id;
    render();
}

void FileCollectionsView::edit(const LibraryAlbum& album) {
    if (m_editor)
        return;
    m_editing = album;
    auto* editor = new AlbumEditor(m_model, album, [this] {
        m_tab = LibraryTab::all;
        m_focus.reset();
        m_query.clear();
    }, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    connect(editor, &QDialog::finished, this, [this] {
        m_editing.reset();
        render();
    });
    m_editor = editor;
    editor->open();
}

// --- folder collections: creation ---

QList<InventorySource> FileCollectionsView::availableSources() const {
    QList<InventorySource> available;
    for (const InventorySource& source : m_model.sources()) {
        if (!m_model.sourceErrors().contains(source.id))
            available.append(source);
    }
    return available;
}

std::optional<InventorySource> FileCollectionsView::creationSource() const {
    if (!m_creationSourceID)
        return std::nullopt;
    for (const InventorySource& source : availableSources()) {
        if (source.id == *m_creationSourceID)
            return source;
    }
    return std::nullopt;
}

bool FileCollectionsView::nameExists() const {
    const std::optional<InventorySource> source = creationSource();
    if (!source || !source->collections || source->collections->isEmpty())
        return false;
    return source->collections->contains(m_creationName.trimmed());
}

void FileCollectionsView::beginCreation() {
    const QList<InventorySource> available = availableSources();
    m_creationSourceID.reset();
    for (const InventorySource& source : available) {
        if (source.id == m_model.sourceID()) {
            m_creationSourceID = source.id;
            break;
        }
    }
    if (!m_creationSourceID && !available.isEmpty())
        m_creationSourceID = available.first().id;
    m_creationName.clear();
    m_creationError.reset();
    m_showsCreation = true;
    if (m_creationForm)
        return;

    auto* form = new CollectionForm(QStringLiteral("新建合集"), QStringLiteral("folder.badge.plus"),
                                    QStringLiteral("创建"), QStringLiteral("collections.creation.create"), this);
    form->setObjectName(kCreationName);
    form->setFixedWidth(440);
    auto* picker = new QComboBox(form);
    picker->setObjectName(QStringLiteral("collections.creation.source"));
    for (const InventorySource& source : available)
        picker->addItem(Formatting::tildePath(source.directory), source.id.toString());
    picker->setCurrentIndex(m_creationSourceID ? picker->findData(m_creationSourceID->toString()) : -1);
    auto* name = new QLineEdit(form);
    name->setObjectName(QStringLiteral("collections.creation.name"));
    auto* hint = CollectionForm::line(InventoryAppearance::secondary, form);
    hint->setObjectName(QStringLiteral("collections.creation.hint"));
    form->form()->addRow(QStringLiteral("扫描目录"), picker);
    form->form()->addRow(QStringLiteral("合集名称"), name);
    form->form()->addRow(QString(), hint);
    auto* banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(), {}, form);
    banner->setObjectName(QStringLiteral("collections.creation.error"));
    form->foot()->addWidget(banner);

    const auto show = [this, form, hint, banner] {
        if (nameExists()) {
            hint->setColor(InventoryAppearance::warning);
            hint->setFullText(QStringLiteral("此目录已有同名合集。"));
        } else if (!creationSource()) {
            hint->setColor(InventoryAppearance::secondary);
            hint->setFullText(QStringLiteral("扫描目录不可用。"));
        } else {
            hint->setFullText(QString());
        }
        hint->setVisible(!hint->fullText().isEmpty());
        form->action()->setEnabled(creationSource() && !m_creationName.trimmed().isEmpty() && !nameExists());
        banner->setVisible(m_creationError.has_value());
        banner->setMessage(m_creationError.value_or(QString()));
    };
    banner->setOnDismiss([this, show] {
        m_creationError.reset();
        show();
    });
    connect(picker, &QComboBox::currentIndexChanged, form, [this, picker, show] {
        const QString id = picker->currentData().toString();
        m_creationSourceID = id.isEmpty() ? std::nullopt : std::optional(QUuid(id));
        show();
    });
    connect(name, &QLineEdit::textEdited, form, [this, show](const QString& text) {
        m_creationName = text;
        show();
    });
    // The folders may change while the form is up; the choice and the hint follow.
    connect(&m_model, &InventoryModel::sourcesChanged, form, show);
    connect(&m_model, &InventoryModel::messagesChanged, form, show);
    connect(form->action(), &QAbstractButton::clicked, this, [this, show] {
        createCollection();
        if (m_showsCreation)
            show();
    });
    connect(form, &QDialog::finished, this, [this] { m_showsCreation = false; });
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowModality(Qt::WindowModal);
    m_creationForm = form;
    show();
    form->open();
}

void FileCollectionsView::createCollection() {
    const std::optional<InventorySource> source = creationSource();
    if (!source)
        return;
    const QString name = m_creationName.trimmed();
    if (name.isEmpty() || nameExists())
        return;
    try {
        if (m_actions.create)
            m_actions.create(source->id, name);
    } catch (const std::exception& failure) {
        m_creationError = errorMessage(failure);
        return;
    }
    m_showsCreation = false;
    setTab(LibraryTab::all);
    setQuery(QString());
    if (m_creationForm)
        m_creationForm->accept();
}

// --- folder collections: rename ---

void FileCollectionsView::beginRename(const Collection& collection) {
    m_renameDraft = collection.name;
    m_renameError.reset();
    m_pendingRename = collection;
    if (m_renameForm)
        return;
    auto* form = new CollectionForm(QStringLiteral("重命名合集"), QStringLiteral("pencil"), QStringLiteral("保存"),
                                    QStringLiteral("collections.rename.save"), this);
    form->setObjectName(kRenameName);
    form->setFixedWidth(440);
    auto* original = CollectionForm::line(InventoryAppearance::primary, form);
    original->setObjectName(QStringLiteral("collections.rename.original"));
    original->setFullText(collection.name);
    auto* draft = new QLineEdit(collection.name, form);
    draft->setObjectName(QStringLiteral("collections.rename.name"));
    auto* hint = CollectionForm::line(InventoryAppearance::warning, form);
    hint->setObjectName(QStringLiteral("collections.rename.hint"));
    hint->setFullText(QStringLiteral("此目录已有同名合集。"));
    form->form()->addRow(QStringLiteral("原名称"), original);
    form->form()->addRow(QStringLiteral("新名称"), draft);
    form->form()->addRow(QString(), hint);
    auto* banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(), {}, form);
    banner->setObjectName(QStringLiteral("collections.rename.error"));
    form->foot()->addWidget(banner);

    const auto show = [this, form, hint, banner] {
        if (!m_pendingRename)
            return;
        const QString trimmed = m_renameDraft.trimmed();
        bool duplicate = false;
        if (trimmed != m_pendingRename->name) {
            for (const InventorySource& source : m_model.sources()) {
                if (source.id == m_pendingRename->source) {
                    duplicate = source.collections && source.collections->contains(trimmed);
                    break;
                }
            }
        }
        hint->setVisible(duplicate);
        form->action()->setEnabled(!trimmed.isEmpty() && !duplicate && trimmed != m_pendingRename->name);
        banner->setVisible(m_renameError.has_value());
        banner->setMessage(m_renameError.value_or(QString()));
    };
    banner->setOnDismiss([this, show] {
        m_renameError.reset();
        show();
    });
    connect(draft, &QLineEdit::textEdited, form, [this, show](const QString& text) {
        m_renameDraft = text;
        show();
    });
    connect(&m_model, &InventoryModel::sourcesChanged, form, show);
    connect(form->action(), &QAbstractButton::clicked, this, [this, show] {
        saveRename();
        if (m_pendingRename)
            show();
    });
    connect(form, &QDialog::finished, this, [this] { m_pendingRename.reset(); });
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowModality(Qt::WindowModal);
    m_renameForm = form;
    show();
    form->open();
}

void FileCollectionsView::saveRename() {
    if (!m_pendingRename)
        return;
    const Collection collection = *m_pendingRename;
    try {
        if (m_actions.rename)
            m_actions.rename(collection.source, collection.name, m_renameDraft.trimmed());
    } catch (const std::exception& failure) {
        m_renameError = errorMessage(failure);
        return;
    }
    m_pendingRename.reset();
    setActionError(std::nullopt);
    if (m_renameForm)
        m_renameForm->accept();
}

// --- removal ---

void FileCollectionsView::confirmRemoval(const std::optional<Collection>& folder,
                                         const std::optional<LibraryAlbum>& album) {
    m_pendingRemoval = folder;
    m_deleting = album;
    if (m_removalAlert)
        return;
    const QString name = folder ? folder->name : (album ? album->name : QString());
    auto* alert = new KitAlert(QStringLiteral("删除合集？"),
                               QStringLiteral("将移除「") + name + QStringLiteral("」，原文件保留。"), this);
    alert->setObjectName(kRemovalName);
    QPushButton* confirm = alert->addAction(QStringLiteral("删除合集"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("collections.removal.confirm"));
    QPushButton* cancel = alert->addAction(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("collections.removal.cancel"));
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this, alert, confirm] {
        const std::optional<Collection> pendingFolder = std::exchange(m_pendingRemoval, std::nullopt);
        const std::optional<LibraryAlbum> pendingAlbum = std::exchange(m_deleting, std::nullopt);
        if (alert->clickedButton() == confirm)
            removeConfirmed(pendingFolder, pendingAlbum);
    });
    m_removalAlert = alert;
    alert->open();
}

void FileCollectionsView::removeConfirmed(const std::optional<Collection>& folder,
                                          const std::optional<LibraryAlbum>& album) {
    if (folder) {
        try {
            if (m_actions.remove)
                m_actions.remove(folder->source, folder->name);
        } catch (const std::exception& failure) {
            setActionError(errorMessage(failure));
            return;
        }
    }
    if (album) {
        QList<LibraryAlbum> albums = m_model.albums();
        albums.removeIf([&album](const LibraryAlbum& candidate) { return candidate.id == album->id; });
        try {
            m_model.saveAlbums(albums);
        } catch (const std::exception& failure) {
            setActionError(errorMessage(failure));
        }
    }
}

} // namespace veldmark
