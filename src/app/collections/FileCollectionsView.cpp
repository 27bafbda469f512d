// The collections window: its state, tabs, the groups shown, the content area and the reload.
#include "app/collections/FileCollectionsView.h"

#include "app/collections/AlbumEditor.h"
#include "app/collections/AlbumTile.h"
#include "app/collections/CollectionForm.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/KitWidgets.h"
#include "app/model/InventoryModel.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/core/Json.h"
#include "engine/core/TextRules.h"
#include "engine/search/GlobalSearch.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QFutureWatcher>
#include <QPromise>
#include <QtConcurrent>

namespace veldmark {

namespace {

// What one build hands back: its groups first (`partial`), then the catalogue, or the text of its failure, or
// neither once it was cancelled.
struct Outcome {
    std::optional<LibraryCatalog> catalog;
    std::optional<QString> error;
    bool partial = false;
};

} // namespace

QString FileCollectionsView::Collection::id() const {
    return Json::uuidText(source) + QLatin1Char(':') + name;
}

QString FileCollectionsView::tabName(LibraryTab tab) {
    return QStringLiteral("collections.tab.%1").arg(int(tab));
}

FileCollectionsView::FileCollectionsView(InventoryModel& model, LibraryTab initialTab,
                                         std::optional<LibraryRule> draftRule, Actions actions, QWidget* parent,
                                         Build build)
    : SheetDialog(QStringLiteral("文件合集"), QString(), QStringLiteral("rectangle.stack"), InventoryAppearance::accent,
                  QStringLiteral("完成"), parent),
      m_model(model),
      m_initialTab(initialTab),
      m_draftRule(std::move(draftRule)),
      m_actions(std::move(actions)),
      m_build(std::move(build)),
      m_refresh(QUuid::createUuid()) {
    if (!m_build) {
        // Each build hands the next what it kept, so that a rescan costs the levels it changed.
        m_build = [memory = std::make_shared<LibraryCatalog::Memory>()](
                      const QList<InventorySource>& sources, const QHash<QUuid, QString>& errors,
                      const QList<LibraryAlbum>& albums, const CancellationToken& token, const GroupsReady& ready) {
            return LibraryCatalog::build(sources, errors, albums, token, &Date::now, ready, memory.get());
        };
    }
    setMinimumSize(780, 500);
    resize(930, 610);

    // Header: search field and the new-collection menu.
    m_search = new InventorySearchField(QStringLiteral("搜索合集或目录"), QString(), std::nullopt, {}, header());
    m_search->setObjectName(kSearchName);
    m_search->setFixedWidth(190);
    connect(m_search, &InventorySearchField::textEdited, this, &FileCollectionsView::setQuery);
    header()->addControl(m_search);
    m_newButton = new KitButton(QStringLiteral("新建合集"), QStringLiteral("plus"), KitButton::Style::bordered,
                                KitButton::ControlSize::regular, header());
    m_newButton->setObjectName(kNewMenuButtonName);
    m_newButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_newMenu = new QMenu(m_newButton);
    m_newMenu->setObjectName(kNewMenuName);
    connect(m_newButton, &QAbstractButton::clicked, this,
            [this] { m_newMenu->popup(m_newButton->mapToGlobal(m_newButton->rect().bottomLeft())); });
    header()->addControl(m_newButton);

    auto* body = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Second row: the tabs and the refresh button.
    auto* tabRow = new KitBackdrop(InventoryAppearance::panel, body);
    auto* tabLayout = new QHBoxLayout(tabRow);
    tabLayout->setContentsMargins(20, 12, 20, 12);
    m_tabs = new KitSegmentedControl(QStringLiteral("资料库"), KitButton::ControlSize::regular, tabRow);
    for (LibraryTab tab : LibraryTabs::allCases()) {
        const int index = m_tabs->addSegment(LibraryTabs::rawValue(tab), std::nullopt, tabName(tab));
        Q_ASSERT(index == int(tab));
    }
    connect(m_tabs, &KitSegmentedControl::currentChanged, this, [this](int index) { setTab(LibraryTab(index)); });
    tabLayout->addWidget(m_tabs, 1);
    auto* refreshButton = new KitSymbolButton(QStringLiteral("arrow.clockwise"), InventoryAppearance::accent,
                                              QStringLiteral("刷新"), 16, tabRow);
    refreshButton->setObjectName(kRefreshName);
    refreshButton->setToolTip(QStringLiteral("刷新整理建议和智能合集"));
    connect(refreshButton, &QAbstractButton::clicked, this, &FileCollectionsView::refresh);
    tabLayout->addWidget(refreshButton);
    column->addWidget(tabRow);
    column->addWidget(new KitDivider(Qt::Horizontal, body));

    m_progress = new QProgressBar(body);
    m_progress->setObjectName(kLoadingName);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_progress->hide();
    column->addWidget(m_progress);

    m_stack = new QStackedWidget(body);
    m_grid = new AlbumTileGrid([this](const LibraryGroup& group) { enter(group); },
                               [this](const LibraryGroup& group, QWidget* parent) { return operations(group, parent); },
                               m_stack);
    m_grid->setObjectName(kGridName);
    m_grid->setAccessibleName(QStringLiteral("合集"));
    m_stack->addWidget(m_grid);
    column->addWidget(m_stack, 1);

    m_errorBanner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(),
                                              [this] { setActionError(std::nullopt); }, body);
    m_errorBanner->setObjectName(kErrorName);
    column->addWidget(m_errorBanner);
    m_messageBanner = new InventoryStatusBanner(InventoryStatusBanner::Kind::info, QString(),
                                                [this] { m_model.clearLibraryMessage(); }, body);
    m_messageBanner->setObjectName(kMessageName);
    column->addWidget(m_messageBanner);
    setContent(body);

    buildNewMenu();
    m_seenSources = m_model.sources();
    m_seenAlbums = m_model.albums();
    m_seenErrors = m_model.sourceErrors();
    connect(&m_model, &InventoryModel::sourcesChanged, this, &FileCollectionsView::sourcesPublished);
    connect(&m_model, &InventoryModel::libraryChanged, this, &FileCollectionsView::libraryPublished);
    connect(&m_model, &InventoryModel::messagesChanged, this, &FileCollectionsView::errorsPublished);
    render();
}

FileCollectionsView::~FileCollectionsView() {
    m_buildToken.cancel();
}

void FileCollectionsView::done(int result) {
    // Closing the window ends its reload; whatever the build still returns is dropped.
    m_buildToken.cancel();
    SheetDialog::done(result);
}

void FileCollectionsView::showEvent(QShowEvent* event) {
    SheetDialog::showEvent(event);
    if (!m_opened)
        firstAppearance();
}

void FileCollectionsView::firstAppearance() {
    m_opened = true;
    setTab(m_initialTab);
    if (m_draftRule) {
        LibraryAlbum album = LibraryAlbum::make(m_draftRule->labels().join(QLatin1Char(' ')), {}, m_draftRule);
        // The editor opens over the window once the window itself is up.
        QTimer::singleShot(0, this, [this, album] { edit(album); });
    }
    reload();
}

// --- the groups shown ---

QList<LibraryGroup> FileCollectionsView::groups() const {
    QList<LibraryGroup> list;
    switch (m_tab) {
    case LibraryTab::all:
        list = m_catalog.groups;
        break;
    case LibraryTab::recent: {
        for (const LibraryGroup& group : m_catalog.groups) {
            if (group.album && group.album->lastOpened)
                list.append(group);
        }
        std::stable_sort(list.begin(), list.end(), [](const LibraryGroup& a, const LibraryGroup& b) {
            return *a.album->lastOpened > *b.album->lastOpened;
        });
        break;
    }
    case LibraryTab::favorites:
        for (const LibraryGroup& group : m_catalog.groups) {
            if (group.album && group.album->favorite)
                list.append(group);
        }
        break;
    case LibraryTab::smart:
        for (const LibraryGroup& group : m_catalog.groups) {
            if (group.album && group.album->rule)
                list.append(group);
        }
        break;
    case LibraryTab::review:
        for (const LibraryGroup& group : m_catalog.review) {
            if (!m_ignored.contains(group.id))
                list.append(group);
        }
        break;
    case LibraryTab::tray:
        return {};
    }
    QList<LibraryGroup> shown;
    for (const LibraryGroup& group : std::as_const(list)) {
        if (GlobalSearch::matches(m_query, {group.title, group.detail}))
            shown.append(group);
    }
    return shown;
}

LibraryGroup FileCollectionsView::trayGroup() const {
    LibraryGroup group;
    group.id = QStringLiteral("tray");
    group.title = QStringLiteral("临时收纳");
    group.detail = QStringLiteral("本次会话");
    QList<LibraryReference> members(m_model.tray().cbegin(), m_model.tray().cend());
    std::stable_sort(members.begin(), members.end(), [](const LibraryReference& a, const LibraryReference& b) {
        return TextRules::compareScalars(a.path, b.path) < 0;
    });
    group.refs = std::move(members);
    return group;
}

QList<AlbumTile::Item> FileCollectionsView::tiles(const QList<LibraryGroup>& groups) const {
    QList<AlbumTile::Item> items;
    for (const LibraryGroup& group : groups) {
        AlbumTile::Item item{group, {}};
        // Only the first three references count; one without a record leaves its place empty.
        for (qsizetype i = 0; i < qMin<qsizetype>(3, group.refs.size()); ++i) {
            if (const FileEntry* found = m_catalog.files.find(group.refs.at(i)))
                item.files.append(*found);
        }
        items.append(item);
    }
    return items;
}

// --- state changes ---

void FileCollectionsView::setTab(LibraryTab tab) {
    if (tab == m_tab) {
        render();
        return;
    }
    m_tab = tab;
    m_focus.reset();
    m_query.clear();
    render();
}

void FileCollectionsView::setQuery(const QString& query) {
    if (query == m_query)
        return;
    m_query = query;
    m_focus.reset();
    render();
}

void FileCollectionsView::setActionError(const std::optional<QString>& error) {
    m_actionError = error;
    render();
}

void FileCollectionsView::sourcesPublished() {
    m_seenSources = m_model.sources();
    refresh();
}

void FileCollectionsView::libraryPublished() {
    if (m_model.albums() != m_seenAlbums) {
        m_seenAlbums = m_model.albums();
        refresh();
        return;
    }
    render(); // the shelf or the message changed
}

void FileCollectionsView::errorsPublished() {
    if (m_model.sourceErrors() != m_seenErrors) {
        m_seenErrors = m_model.sourceErrors();
        refresh();
        return;
    }
    render();
}

// --- the reload ---

void FileCollectionsView::refresh() {
    m_refresh = QUuid::createUuid();
    if (m_opened && isVisible())
        reload();
}

void FileCollectionsView::reload() {
    m_buildToken.cancel();
    const CancellationToken token;
    m_buildToken = token;
    m_loading = true;
    ++m_reloads;
    render();
    // The groups are shown as soon as they are complete (the collection tabs need nothing else); the
    // suggestions follow with the whole catalogue.
    auto* watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this,
            [this, watcher, token, generation = m_refresh](int index) {
                const Outcome outcome = watcher->resultAt(index);
                if (token.isCancelled() || generation != m_refresh || !outcome.partial || !outcome.catalog)
                    return;
                // The last suggestions stay until the new ones come.
                m_catalog.files = outcome.catalog->files;
                m_catalog.groups = outcome.catalog->groups;
                ++m_catalogVersion;
                render();
            });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, token, generation = m_refresh] {
        watcher->deleteLater();
        const int count = watcher->future().resultCount();
        const Outcome outcome = count > 0 ? watcher->resultAt(count - 1) : Outcome{};
        if (token.isCancelled() || generation != m_refresh || outcome.partial)
            return;
        if (outcome.catalog) {
            m_catalog = *outcome.catalog;
            ++m_catalogVersion;
        } else {
            m_actionError = outcome.error.value_or(Cancelled().message());
        }
        m_loading = false;
        render();
        emit reloaded();
    });
    watcher->setFuture(QtConcurrent::run(
        [build = m_build, sources = m_model.sources(), errors = m_model.sourceErrors(), albums = m_model.albums(),
         token](QPromise<Outcome>& promise) {
            const GroupsReady ready = [&promise](const LibraryCatalog& groups) {
                promise.addResult(Outcome{groups, std::nullopt, true});
            };
            try {
                promise.addResult(Outcome{build(sources, errors, albums, token, ready), std::nullopt});
            } catch (const Cancelled&) {
                promise.addResult(Outcome{});
            } catch (const std::exception& failure) {
                promise.addResult(Outcome{std::nullopt, errorMessage(failure)});
            }
        }));
}

// --- what is shown ---

LibraryMembers* FileCollectionsView::members() const {
    return m_members && m_stack->currentWidget() == m_members ? m_members.data() : nullptr;
}

QWidget* FileCollectionsView::content() const {
    return m_stack->currentWidget();
}

void FileCollectionsView::render() {
    header()->setSubtitle(QStringLiteral("%1 个合集 · %2 条已加载记录")
                              .arg(m_catalog.groups.size())
                              .arg(m_catalog.files.size()));
    m_search->setVisible(m_tab != LibraryTab::tray);
    if (m_search->text() != m_query)
        m_search->setText(m_query);
    for (QAction* action : m_newMenu->actions()) {
        if (action->objectName() == QStringLiteral("collections.new.folder"))
            action->setEnabled(!availableSources().isEmpty());
    }
    m_tabs->setCurrentIndex(int(m_tab));
    m_tabs->setTitle(int(LibraryTab::tray),
                     LibraryTabs::rawValue(LibraryTab::tray) + QLatin1Char(' ') + QString::number(m_model.tray().size()));
    m_progress->setVisible(m_loading);
    renderContent();
    m_errorBanner->setVisible(m_actionError.has_value());
    if (m_actionError)
        m_errorBanner->setMessage(*m_actionError);
    m_messageBanner->setVisible(m_model.libraryMessage().has_value());
    if (m_model.libraryMessage())
        m_messageBanner->setMessage(*m_model.libraryMessage());
}

void FileCollectionsView::renderContent() {
    std::optional<LibraryGroup> page;
    QList<LibraryGroup> shown;
    if (m_tab == LibraryTab::tray) {
        page = trayGroup();
    } else {
        shown = groups();
        if (m_focus) {
            for (const LibraryGroup& group : std::as_const(shown)) {
                if (group.id == *m_focus) {
                    page = group;
                    break;
                }
            }
        }
    }
    if (page) {
        if (m_members && m_members->group().id == page->id) {
            if (m_membersVersion != m_catalogVersion || !(m_members->group() == *page)) {
                m_members->setGroup(*page, m_catalog.files);
            }
        } else {
            if (m_members) {
                m_stack->removeWidget(m_members);
                m_members->hide();
                m_members->deleteLater(); // the old page may be the one whose button brought us here
            }
            m_members = new LibraryMembers(
                m_model, *page, m_catalog.files, m_actions.locate,
                [this] {
                    m_focus.reset();
                    render();
                },
                [this](const LibraryAlbum& album) { edit(album); }, m_actions.preview, m_stack);
            m_members->setObjectName(kMembersName);
            m_stack->addWidget(m_members);
        }
        m_membersVersion = m_catalogVersion;
        m_stack->setCurrentWidget(m_members);
        return;
    }
    if (!shown.isEmpty()) {
        const QList<AlbumTile::Item> items = tiles(shown);
        bool same = items.size() == m_grid->items().size();
        for (qsizetype i = 0; same && i < items.size(); ++i) {
            same = items.at(i).group == m_grid->items().at(i).group &&
                   items.at(i).files.size() == m_grid->items().at(i).files.size();
        }
        if (!same || m_grid->property("catalogVersion").toInt() != m_catalogVersion) {
            m_grid->setItems(items);
            m_grid->setProperty("catalogVersion", m_catalogVersion);
        }
        m_stack->setCurrentWidget(m_grid);
        return;
    }
    renderEmptyState();
}

void FileCollectionsView::renderEmptyState() {
    QString title;
    if (m_loading)
        title = QStringLiteral("整理清单中");
    else if (!m_query.isEmpty())
        title = QStringLiteral("没有匹配的合集");
    else
        title = QStringLiteral("暂无合集");
    enum class Offer { clearSearch, reviewAndCreate, showIgnored, nothing };
    Offer offer = Offer::nothing;
    if (!m_query.isEmpty())
        offer = Offer::clearSearch;
    else if (m_tab != LibraryTab::review)
        offer = Offer::reviewAndCreate;
    else if (!m_ignored.isEmpty())
        offer = Offer::showIgnored;
    const QString key = title + QLatin1Char('|') + QString::number(int(offer));
    if (m_empty && m_empty->property("key").toString() == key) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    if (m_empty) {
        m_stack->removeWidget(m_empty);
        m_empty->hide();
        m_empty->deleteLater();
    }
    m_empty = new InventoryEmptyState(title, QStringLiteral("rectangle.stack"), std::nullopt,
                                      InventoryAppearance::accent, m_stack);
    m_empty->setObjectName(kEmptyName);
    m_empty->setProperty("key", key);
    const auto action = [this](const QString& text, KitButton::Style style, std::function<void()> run) {
        auto* button = new KitButton(text, std::nullopt, style, KitButton::ControlSize::regular, m_empty);
        button->setObjectName(QStringLiteral("collections.empty.") + text);
        connect(button, &QAbstractButton::clicked, this, std::move(run));
        m_empty->addControl(button);
    };
    switch (offer) {
    case Offer::clearSearch:
        action(QStringLiteral("清除搜索"), KitButton::Style::bordered, [this] { setQuery(QString()); });
        break;
    case Offer::reviewAndCreate:
        action(QStringLiteral("查看整理建议"), KitButton::Style::bordered, [this] { setTab(LibraryTab::review); });
        action(QStringLiteral("新建智能合集"), KitButton::Style::prominent,
               [this] { edit(LibraryAlbum::make(QString(), {}, LibraryRule{})); });
        break;
    case Offer::showIgnored:
        action(QStringLiteral("显示已忽略建议"), KitButton::Style::bordered, [this] {
            m_ignored.clear();
            render();
        });
        break;
    case Offer::nothing:
        break;
    }
    m_stack->addWidget(m_empty);
    m_stack->setCurrentWidget(m_empty);
}

} // namespace veldmark
