#include "app/browser/BrowserFace.h"

#include "app/browser/BrowserHeader.h"
#include "app/browser/FilePreviewDialog.h"
#include "app/browser/FolderSidebar.h"
#include "app/browser/ResultArea.h"
#include "app/collections/CollectionDock.h"
#include "app/home/FileShelf.h"
#include "app/kit/FileLayout.h"
#include "app/kit/KitWidgets.h"
#include "app/model/InventoryModel.h"
#include "app/model/Settings.h"
#include "engine/inventory/FileAvailability.h"
#include "platform/Workspace.h"

#include <QAction>
#include <QPainter>
#include <QVBoxLayout>

namespace veldmark {

namespace {

class Column : public QWidget {
public:
    Column(const KitColor& color, QWidget* parent) : QWidget(parent), m_color(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_color.color());
    }

private:
    KitColor m_color;
};

} // namespace

BrowserFace::BrowserFace(InventoryModel& model, BrowserWindow window, QWidget* parent, Workspace* workspace,
                         ThumbnailService* thumbnails)
    : QSplitter(Qt::Horizontal, parent), m_model(model), m_window(std::move(window)),
      m_workspace(workspace ? *workspace : Workspace::system()) {
    setChildrenCollapsible(false);
    setHandleWidth(1);

    m_sidebar = new FolderSidebar(m_model, m_window, this);
    m_sidebar->setCollectionDock(new CollectionDock(m_model, [this](LibraryTab tab) {
        m_window.change([tab](WindowState& state) {
            state.initialLibraryTab = tab;
            state.showsCollections = true;
        });
    }));
    m_sidebar->setMinimumWidth(kSidebarWidths[0]);
    m_sidebar->setMaximumWidth(kSidebarWidths[2]);
    addWidget(m_sidebar);

    m_content = new Column(InventoryAppearance::canvas, this);
    m_content->setObjectName(kContentName);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new BrowserHeader(m_model, m_window, m_content);
    column->addWidget(m_header);
    column->addWidget(new KitDivider(Qt::Horizontal, m_content));
    m_results = new ResultArea(m_model, m_window, m_workspace, m_content, thumbnails);
    column->addWidget(m_results, 1);
    m_shelf = new FileShelf(
        m_model,
        [this] {
            m_window.change([](WindowState& state) {
                state.initialLibraryTab = LibraryTab::tray;
                state.showsCollections = true;
            });
        },
        [this](const FileEntry& entry) { preview(entry); }, m_content, thumbnails);
    column->addWidget(m_shelf);
    addWidget(m_content);

    // The inspector's contents come with the inspector; the column keeps its place and widths meanwhile.
    m_inspector = new Column(InventoryAppearance::panel, this);
    m_inspector->setObjectName(kInspectorName);
    m_inspector->setMinimumWidth(kInspectorWidths[0]);
    m_inspector->setMaximumWidth(kInspectorWidths[2]);
    auto* inspector = new QVBoxLayout(m_inspector);
    inspector->setContentsMargins(0, 0, 0, 0);
    inspector->setSpacing(0);
    addWidget(m_inspector);
    m_inspector->hide();

    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setStretchFactor(2, 0);
    setSizes({kSidebarWidths[1], 1000, kInspectorWidths[1]});

    m_quickLook = new QAction(QStringLiteral("快速查看"), this);
    m_quickLook->setObjectName(kQuickLookName);
    m_quickLook->setShortcut(BrowserKeys::quickLook());
    m_quickLook->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_quickLook, &QAction::triggered, this, [this] {
        if (const std::optional<FileEntry> entry = selectedEntry(); entry && !m_header->searchFocused()) {
            preview(*entry);
        }
    });
    addAction(m_quickLook);
    m_trash = new QAction(QStringLiteral("移到废纸篓"), this);
    m_trash->setObjectName(kTrashName);
    m_trash->setShortcut(BrowserKeys::moveToTrash());
    m_trash->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_trash, &QAction::triggered, this, [this] {
        if (!m_header->searchFocused() && !m_model.selectedFileIDs().isEmpty() && !m_model.searching() &&
            !m_model.movingToTrash()) {
            m_model.requestTrash(m_model.selectedFiles());
        }
    });
    addAction(m_trash);
    connect(m_header, &BrowserHeader::searchFocusChanged, this, &BrowserFace::refreshKeys);

    for (auto signal : {&InventoryModel::sourcesChanged, &InventoryModel::scanStateChanged,
                        &InventoryModel::messagesChanged, &InventoryModel::browsingChanged,
                        &InventoryModel::historyChanged, &InventoryModel::resultsChanged,
                        &InventoryModel::selectionChanged, &InventoryModel::trashChanged,
                        &InventoryModel::duplicatesChanged, &InventoryModel::libraryChanged}) {
        connect(&m_model, signal, this, &BrowserFace::scheduleRefresh);
    }
    connect(m_results, &ResultArea::positionsChanged, this, &BrowserFace::rememberAnchor);
    refresh();
}

BrowserFace::~BrowserFace() {
    delete m_preview;
}

void BrowserFace::windowStateChanged() {
    scheduleRefresh();
}

void BrowserFace::scheduleRefresh() {
    if (m_refreshQueued) {
        return;
    }
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &BrowserFace::refresh, Qt::QueuedConnection);
}

void BrowserFace::refresh() {
    m_refreshQueued = false;
    m_sidebar->refresh();
    m_header->refresh();
    m_results->refresh();
    refreshKeys();
    followScrollRequest();
    followPreview();
}

void BrowserFace::setMenuBuilder(FileList::MenuBuilder builder) {
    m_results->setMenuBuilder(std::move(builder));
}

void BrowserFace::releaseSearchFocus() {
    m_header->releaseSearchFocus();
}

// --- the two keys ---

std::optional<FileEntry> BrowserFace::selectedEntry() const {
    const std::optional<QString> url = m_model.selection();
    const std::optional<InventoryBrowser>& browser = m_model.browser();
    if (!url || !browser) {
        return std::nullopt;
    }
    const auto position = browser->positions().constFind(*url);
    if (position == browser->positions().constEnd()) {
        return std::nullopt;
    }
    return browser->inventory().entries.at(*position);
}

void BrowserFace::refreshKeys() {
    // While the search field has the focus, Space and Delete are its own.
    const bool field = m_header->searchFocused();
    m_quickLook->setEnabled(!field && selectedEntry().has_value());
    m_trash->setEnabled(!field && !m_model.selectedFileIDs().isEmpty() && !m_model.searching() &&
                        !m_model.movingToTrash());
}

// --- scroll position ---

void BrowserFace::rememberAnchor() {
    // Rows that appear and move while a search runs do not move the remembered place.
    if (m_model.searching()) {
        return;
    }
    m_model.setScrollAnchor(m_results->topRow());
}

void BrowserFace::followScrollRequest() {
    const std::optional<BrowserScrollRequest>& request = m_model.scrollRequest();
    if (!request || request->id == m_seenScrollRequest) {
        return;
    }
    m_seenScrollRequest = request->id;
    m_results->scrollToRow(request->anchor);
}

// --- quick look ---

void BrowserFace::preview(const FileEntry& entry) {
    // The recorded availability first; only a file recorded as here is looked at again.
    if (entry.observedAvailability != FileAvailability::local ||
        FileAvailabilityRules::inspect(entry.url) != FileAvailability::local) {
        m_window.change([](WindowState& state) { state.previewError = QStringLiteral("本地原件不可用"); });
        return;
    }
    const QStringList items =
        previewList(m_model.visibleMatches(), FileLayout::fromStored(Settings::shared().fileLayout()), entry);
    m_window.change([&items, &entry](WindowState& state) {
        state.previewError.reset();
        state.previewItems = items;
        state.previewURL = entry.url;
    });
}

QStringList BrowserFace::previewList(const QList<FileEntry>& page, FileLayout layout, const FileEntry& entry) {
    QStringList items;
    for (const FileEntry& file : layout.ordered(page)) {
        if (file.observedAvailability == FileAvailability::local) {
            items.append(file.url);
        }
    }
    if (!items.contains(entry.url)) {
        items = {entry.url};
    }
    return items;
}

void BrowserFace::followPreview() {
    const WindowState& state = m_window.state();
    if (!state.previewURL) {
        if (m_preview && m_preview->isVisible()) {
            m_preview->close();
        }
        return;
    }
    if (m_preview && m_preview->isVisible() && m_preview->current() == *state.previewURL) {
        return;
    }
    if (!m_preview) {
        m_preview = new FilePreviewDialog(window());
        connect(m_preview, &FilePreviewDialog::currentChanged, this, [this](const QString& url) {
            m_window.change([&url](WindowState& state) { state.previewURL = url; });
        });
        connect(m_preview, &FilePreviewDialog::closed, this,
                [this] { m_window.change([](WindowState& state) { state.previewURL.reset(); }); });
    }
    m_preview->showItems(state.previewItems, *state.previewURL);
}

} // namespace veldmark
