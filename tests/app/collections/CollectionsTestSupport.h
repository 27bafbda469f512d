// A model on a real store with scanned folders, and the collections window over it with window actions that
// record what they were asked to do.
#pragma once

#include "app/collections/FileCollectionsView.h"
#include "app/kit/KitWidgets.h"
#include "app/model/InventoryModelTestSupport.h"
#include "engine/core/Json.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <memory>

namespace veldmark::test {

class CollectionsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
    }

    // A folder with these files, added and scanned; it becomes the current source.
    QUuid scanned(const QString& folder, const QStringList& files) {
        makeFolder(path(folder));
        for (const QString& file : files)
            writeFile(path(folder + QLatin1Char('/') + file), QByteArrayLiteral("x"));
        return addSource(path(folder));
    }

    // Stores the albums through the model, as the views do.
    void store(const QList<LibraryAlbum>& albums) { model().saveAlbums(albums); }

    static LibraryAlbum album(const QString& name, QSet<LibraryReference> members = {},
                              std::optional<LibraryRule> rule = std::nullopt, bool favorite = false,
                              std::optional<Date> lastOpened = std::nullopt) {
        LibraryAlbum made = LibraryAlbum::make(name, members, rule);
        made.favorite = favorite;
        made.lastOpened = lastOpened;
        return made;
    }

    // The window, shown, with its first catalogue built.
    std::unique_ptr<FileCollectionsView> open(LibraryTab tab = LibraryTab::all,
                                              std::optional<LibraryRule> draftRule = std::nullopt,
                                              FileCollectionsView::Build build = {}) {
        auto view = create(tab, std::move(draftRule), std::move(build));
        view->show();
        EXPECT_TRUE(settled(*view));
        return view;
    }

    // The window, not shown yet.
    std::unique_ptr<FileCollectionsView> create(LibraryTab tab = LibraryTab::all,
                                                std::optional<LibraryRule> draftRule = std::nullopt,
                                                FileCollectionsView::Build build = {}) {
        FileCollectionsView::Actions actions;
        actions.locate = [this](const QUuid& id, const FileEntry& entry) { m_located.append({id, entry.relativePath}); };
        actions.open = [this](const QUuid& id, const QString& name) { m_opened.append({id, name}); };
        actions.remove = [this](const QUuid& id, const QString& name) { model().deleteCollection(name, id); };
        actions.create = [this](const QUuid& id, const QString& name) { model().createEmptyCollection(name, id); };
        actions.rename = [this](const QUuid& id, const QString& oldName, const QString& newName) {
            model().renameCollection(oldName, newName, id);
        };
        actions.archive = [this](const QUuid& id, const QString& name) { m_archived.append({id, name}); };
        return std::make_unique<FileCollectionsView>(model(), tab, std::move(draftRule), std::move(actions), nullptr,
                                                     std::move(build));
    }

    // Types `text` into `widget` one character at a time, as a keyboard with an input method would.
    static void typeInto(QWidget* widget, const QString& text) {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(widget, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(widget, &release);
        }
    }

    // Whether a label below `root` shows exactly `text`.
    static bool showsText(QWidget& root, const QString& text) {
        for (const KitLabel* label : root.findChildren<KitLabel*>()) {
            if (label->fullText() == text && label->isVisibleTo(&root))
                return true;
        }
        return false;
    }

    // Waits until no build runs and the grid has laid itself out.
    static bool settled(FileCollectionsView& view) {
        const bool done = QTest::qWaitFor([&view] { return !view.loading(); }, 20000);
        QCoreApplication::processEvents();
        return done;
    }

    static QStringList ids(const QList<LibraryGroup>& groups) {
        QStringList list;
        for (const LibraryGroup& group : groups)
            list.append(group.id);
        return list;
    }
    static QStringList titles(const QList<LibraryGroup>& groups) {
        QStringList list;
        for (const LibraryGroup& group : groups)
            list.append(group.title);
        return list;
    }

    static QAction* entry(QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // The group of the catalogue (collections, then suggestions) with this title.
    static std::optional<LibraryGroup> titled(const FileCollectionsView& view, const QString& title) {
        for (const QList<LibraryGroup>* list : {&view.catalog().groups, &view.catalog().review}) {
            for (const LibraryGroup& group : *list) {
                if (group.title == title)
                    return group;
            }
        }
        return std::nullopt;
    }

    template <typename T>
    static T* named(QObject& root, const QString& name) {
        return root.findChild<T*>(name);
    }

    QList<std::pair<QUuid, QString>> m_located;
    QList<std::pair<QUuid, QString>> m_opened;
    QList<std::pair<QUuid, QString>> m_archived;
};

} // namespace veldmark::test
