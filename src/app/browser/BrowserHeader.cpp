#include "app/browser/BrowserHeader.h"

#include "app/kit/InventoryKeycap.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitMenuButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"
#include "app/model/Settings.h"
#include "app/shell/ActionIds.h"
#include "engine/core/FileSystem.h"
#include "engine/library/Library.h"

#include <QAction>
#include <QActionGroup>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace veldmark {

namespace {

// The rounded box around the scope menu and the search field; its outline follows the field's focus.
class SearchBox : public QWidget {
public:
    explicit SearchBox(QWidget* parent) : QWidget(parent) { setFixedHeight(36); }
    void setFocused(bool focused) {
        if (focused != m_focused) {
            m_focused = focused;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        KitPainting::fill(painter, bounds, 8, InventoryAppearance::elevated.color());
        if (m_focused) {
            KitPainting::strokeInside(painter, bounds, 8, InventoryAppearance::accent.color(), 1.25);
        } else {
            KitPainting::strokeInside(painter, bounds, 8, InventoryAppearance::hairline.color(), 0.75);
        }
    }

private:
    bool m_focused = false;
};

KitButton* symbolButton(const QString& name, const QString& title, const QString& symbol, KitButton::ControlSize size,
                        QWidget* parent) {
    auto* button = new KitButton(title, symbol, KitButton::Style::borderless, size, parent);
    button->setObjectName(name);
    button->setSymbolOnly(true);
    button->setTint(InventoryAppearance::secondary);
    return button;
}

// A hidden slot that a later view fills and shows.
QWidget* slot(const QString& name, Qt::Orientation orientation, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    QBoxLayout* box = orientation == Qt::Horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(widget))
                                                    : static_cast<QBoxLayout*>(new QVBoxLayout(widget));
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    widget->hide();
    return widget;
}

QString sortLabel(InventoryFileFilters::Sort sort) {
    return InventoryFileFilters::rawValue(sort);
}

} // namespace

// --- pure parts ---

QList<BrowserHeader::Segment> BrowserHeader::breadcrumbSegments(const QString& folder) {
    QList<Segment> segments{{QStringLiteral("根目录"), QString()}};
    QString path;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path = path.isEmpty() ? part : path + QLatin1Char('/') + part;
        segments.append({part, path});
    }
    return segments;
}

std::optional<QString> BrowserHeader::recognizedFilters(const QString& query) {
    const LibraryRule rule = LibraryRule::parse(query);
    if (!rule.filters.hasConstraints() && rule.filters.sort == InventoryFileFilters::Sort::path) {
        return std::nullopt;
    }
    QStringList parts{sortLabel(rule.filters.sort)};
    parts += rule.labels();
    return parts.join(QStringLiteral(" · "));
}

QString BrowserHeader::layoutSegmentName(FileLayout layout) {
    static const char* const names[] = {"list", "gallery", "timeline", "space"};
    return QStringLiteral("header.layout.") + QString::fromLatin1(names[layout.value()]);
}

// --- building ---

BrowserHeader::BrowserHeader(InventoryModel& model, BrowserWindow window, QWidget* parent)
    : QWidget(parent), m_model(model), m_window(std::move(window)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    buildTitleRow(this, column);
    buildSearchRow(this, column);
    buildNavigationRow(this, column);

    m_collectionBarSlot = slot(kCollectionBarSlotName, Qt::Vertical, this);
    column->addWidget(m_collectionBarSlot);

    m_recognized = new KitButton(QString(), QStringLiteral("sparkles"), KitButton::Style::borderless,
                                 KitButton::ControlSize::regular, this);
    m_recognized->setObjectName(kRecognizedName);
    m_recognized->setToolTip(QStringLiteral("应用识别的大小、格式和时间条件"));
    // Clicking it must not take the focus from the field: the focus-out would hide it before the click lands.
    m_recognized->setFocusPolicy(Qt::NoFocus);
    connect(m_recognized, &QAbstractButton::clicked, this, [this] { m_window.routeQuery(); });
    column->addWidget(m_recognized, 0, Qt::AlignLeft);

    auto* find = new QAction(QStringLiteral("搜索文件"), this);
    find->setObjectName(kFindName);
    find->setShortcut(BrowserKeys::find());
    connect(find, &QAction::triggered, this, &BrowserHeader::focusSearch);
    addAction(find);

    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == Settings::kFileLayout) {
            refresh();
        }
    });
    refresh();
}

void BrowserHeader::buildTitleRow(QWidget* parent, QVBoxLayout* column) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_title = new KitLabel(parent);
    m_title->setObjectName(kTitleName);
    m_title->setElideMode(Qt::ElideMiddle);
    m_title->setFontFactory([] { return TextStyles::sized(17, QFont::DemiBold); });
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(m_title, 0);
    m_contentPill = new InventoryStatusPill(QString(), std::nullopt, InventoryAppearance::info, parent);
    m_contentPill->setObjectName(kContentPillName);
    row->addWidget(m_contentPill);
    row->addStretch(1);
    row->addSpacing(8);

    m_rescan = new KitButton(QStringLiteral("重新扫描本层"), QStringLiteral("arrow.clockwise"),
                             KitButton::Style::bordered, KitButton::ControlSize::small, parent);
    m_rescan->setObjectName(kRescanName);
    m_rescan->setShortcut(BrowserKeys::rescan());
    m_rescan->setToolTip(WindowKeys::withKey(QStringLiteral("刷新当前层"), BrowserKeys::rescan()));
    connect(m_rescan, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<QUuid> id = m_model.sourceID()) {
            m_model.startScan(*id);
        }
    });
    row->addWidget(m_rescan);

    m_duplicates = new KitButton(QStringLiteral("查重"), QStringLiteral("doc.on.doc"), KitButton::Style::bordered,
                                 KitButton::ControlSize::small, parent);
    m_duplicates->setObjectName(kDuplicatesName);
    connect(m_duplicates, &QAbstractButton::clicked, this, [this] { m_model.findDuplicates(m_model.matches()); });
    row->addWidget(m_duplicates);
    column->addLayout(row);
}

void BrowserHeader::buildSearchRow(QWidget* parent, QVBoxLayout* column) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* box = new SearchBox(parent);
    m_searchBox = box;
    box->setObjectName(kSearchBoxName);
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(10, 0, 10, 0);
    inner->setSpacing(8);

    m_scope = new KitMenuButton(QString(), std::nullopt, box);
    m_scope->setObjectName(kScopeName);
    m_scope->setToolTip(QStringLiteral("搜索与筛选范围"));
    m_scopeMenu = new QMenu(m_scope);
    auto* scopes = new QActionGroup(m_scopeMenu);
    for (FileSearchScope scope : FileSearchScopes::allCases()) {
        QAction* choice = m_scopeMenu->addAction(FileSearchScopes::rawValue(scope));
        choice->setCheckable(true);
        choice->setData(int(scope));
        scopes->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, scope] { chooseScope(scope); });
    }
    m_scope->setMenu(m_scopeMenu);
    inner->addWidget(m_scope);

    auto* rule = new KitDivider(Qt::Vertical, box);
    rule->setFixedHeight(16);
    inner->addWidget(rule);

    m_magnifier = new KitSymbolView(QStringLiteral("magnifyingglass"), InventoryAppearance::secondary,
                                    SymbolTable::sideForFontSize(13), box);
    inner->addWidget(m_magnifier);

    m_field = new QLineEdit(box);
    m_field->setObjectName(kSearchFieldName);
    m_field->setAccessibleName(QStringLiteral("搜索文件"));
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    KitStyle::makeTransparent(m_field);
    m_field->installEventFilter(this);
    // Only the user's own edits reach the model: a text set to follow the model pushes no history.
    connect(m_field, &QLineEdit::textEdited, this, &BrowserHeader::userEdited);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_window.routeQuery(); });
    inner->addWidget(m_field, 1);

    m_clear = new KitSymbolButton(QStringLiteral("xmark.circle.fill"), InventoryAppearance::secondary,
                                  QStringLiteral("清除搜索"), SymbolTable::sideForFontSize(13), box);
    m_clear->setObjectName(kClearName);
    m_clear->setFocusPolicy(Qt::NoFocus);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_model.setQuery(QString());
        m_field->clear();
        focusSearch();
    });
    inner->addWidget(m_clear);
    m_findKey = new InventoryKeycap(BrowserKeys::find().toString(QKeySequence::NativeText), box);
    m_findKey->setObjectName(kFindKeyName);
    inner->addWidget(m_findKey);
    row->addWidget(box, 1);

    m_semantic = symbolButton(kSemanticName, QStringLiteral("语义搜索"), QStringLiteral("text.magnifyingglass"),
                              KitButton::ControlSize::regular, parent);
    connect(m_semantic, &QAbstractButton::clicked, this,
            [this] { m_window.change([](WindowState& state) { state.showsSemanticSearch = true; }); });
    row->addWidget(m_semantic);
    m_classify = symbolButton(kClassifyName, QStringLiteral("智能分类"), QStringLiteral("sparkles"),
                              KitButton::ControlSize::regular, parent);
    connect(m_classify, &QAbstractButton::clicked, this, [this] {
        const std::optional<InventorySource> source = m_model.source();
        const std::optional<FileInventory> snapshot = m_model.inventory();
        if (!source || !snapshot) {
            return;
        }
        const ClassificationScope scope{*source, m_model.folder(), *snapshot};
        m_window.change([&scope](WindowState& state) { state.classification = scope; });
    });
    row->addWidget(m_classify);
    column->addLayout(row);
}

void BrowserHeader::buildNavigationRow(QWidget* parent, QVBoxLayout* column) {
    m_navigation = new QWidget(parent);
    m_navigation->setObjectName(kNavigationName);
    auto* row = new QHBoxLayout(m_navigation);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    const auto navigation = [&](const QString& name, const QString& title, const QString& symbol,
                                const QKeySequence& key) {
        KitButton* button = symbolButton(name, title, symbol, KitButton::ControlSize::small, m_navigation);
        button->setShortcut(key);
        button->setToolTip(WindowKeys::withKey(title, key));
        row->addWidget(button);
        return button;
    };
    m_back = navigation(kBackName, QStringLiteral("后退"), QStringLiteral("chevron.left"), BrowserKeys::back());
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_model.navigate(false); });
    m_forward = navigation(kForwardName, QStringLiteral("前进"), QStringLiteral("chevron.right"), BrowserKeys::forward());
    connect(m_forward, &QAbstractButton::clicked, this, [this] { m_model.navigate(true); });
    m_up = navigation(kUpName, QStringLiteral("上一级"), QStringLiteral("chevron.up"), BrowserKeys::up());
    connect(m_up, &QAbstractButton::clicked, this,
            [this] { m_model.openFolder(FileSystem::parentPath(m_model.folder())); });

    m_crumbArea = new QScrollArea(m_navigation);
    m_crumbArea->setObjectName(kBreadcrumbsName);
    m_crumbArea->setAccessibleName(QStringLiteral("路径"));
    m_crumbArea->setFrameShape(QFrame::NoFrame);
    m_crumbArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_crumbArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_crumbArea->setWidgetResizable(true);
    m_crumbArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_crumbArea->setFixedHeight(24);
    m_crumbArea->viewport()->setAutoFillBackground(false);
    m_crumbs = new QWidget(m_crumbArea);
    m_crumbs->setAutoFillBackground(false);
    m_crumbRow = new QHBoxLayout(m_crumbs);
    m_crumbRow->setContentsMargins(0, 0, 0, 0);
    m_crumbRow->setSpacing(4);
    m_crumbArea->setWidget(m_crumbs);
    // The deepest folder stays in sight: the bar rests at its trailing end.
    connect(m_crumbArea->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { m_crumbArea->horizontalScrollBar()->setValue(max); });
    row->addWidget(m_crumbArea, 1);
    row->addSpacing(4);

    m_layouts = new KitSegmentedControl(QStringLiteral("浏览方式"), KitButton::ControlSize::small, m_navigation);
    m_layouts->setObjectName(kLayoutsName);
    for (FileLayout layout : FileLayout::allCases()) {
        m_layouts->addSegment(layout.title(), layout.symbol(), layoutSegmentName(layout), true);
    }
    connect(m_layouts, &KitSegmentedControl::currentChanged, this, [](int index) {
        Settings::shared().setFileLayout(FileLayout::allCases().value(index).rawValue());
    });
    row->addWidget(m_layouts);

    m_collectionMenuSlot = slot(kCollectionMenuSlotName, Qt::Horizontal, m_navigation);
    row->addWidget(m_collectionMenuSlot);
    column->addWidget(m_navigation);
}

// --- following the model ---

void BrowserHeader::refresh() {
    const std::optional<InventorySource> source = m_model.source();
    const bool hasSnapshot = m_model.inventory().has_value();
    const auto sheet = [this](const char* name) { return m_window.sheetAvailable(QString::fromLatin1(name)); };
    const auto setState = [](QWidget* control, bool built, bool enabled, const QString& help) {
        if (!built) {
            markNotYetAvailable(control);
            return;
        }
        control->setToolTip(help);
        control->setEnabled(enabled);
    };

    if (source) {
        const QString name = source->directory == QStringLiteral("/") ? source->directory
                                                                       : source->directory.section(QLatin1Char('/'), -1);
        m_title->setFullText(name);
        m_title->setToolTip(source->directory);
        m_title->setAccessibleName(name);
        if (source->documentSearchEnabled() == true) {
            m_contentPill->setText(QStringLiteral("含正文"));
            m_contentPill->setSymbol(QStringLiteral("text.magnifyingglass"));
            m_contentPill->setTint(InventoryAppearance::info);
        } else {
            m_contentPill->setText(QStringLiteral("仅元数据"));
            m_contentPill->setSymbol(QStringLiteral("doc"));
            m_contentPill->setTint(InventoryAppearance::secondary);
        }
    } else {
        m_title->setFullText(QStringLiteral("文件清单"));
        m_title->setToolTip(QStringLiteral("文件清单"));
        m_title->setAccessibleName(QStringLiteral("文件清单"));
    }
    m_contentPill->setVisible(source.has_value());
    m_rescan->setVisible(source.has_value());
    const std::optional<QString>& scanningFolder = m_model.scanningFolder();
    m_rescan->setEnabled(!(source && m_model.scanningID() == source->id && scanningFolder &&
                           *scanningFolder == m_model.folder()));
    setState(m_duplicates, sheet("showsDuplicates"),
             hasSnapshot && !m_model.checkingDuplicates() && !m_model.searching() && m_model.matches().size() >= 2,
             QStringLiteral("检查全部匹配文件的重复内容"));

    m_field->setPlaceholderText(source && source->documentSearchEnabled() == true ? QStringLiteral("搜索文件和正文…")
                                                                                  : QStringLiteral("搜索文件…"));
    if (m_field->text() != m_model.query()) {
        m_field->setText(m_model.query());
    }
    m_scope->setTitle(FileSearchScopes::rawValue(m_model.searchScope()));
    // Read as it shows, with what it chooses.
    m_scope->setAccessibleName(QStringLiteral("搜索范围：") + FileSearchScopes::rawValue(m_model.searchScope()));
    for (QAction* choice : m_scopeMenu->actions()) {
        choice->setChecked(choice->data().toInt() == int(m_model.searchScope()));
    }
    setState(m_semantic, sheet("showsSemanticSearch"), hasSnapshot, QStringLiteral("按内容语义查找文档"));
    setState(m_classify, sheet("classification"), m_model.folderLoaded(),
             QStringLiteral("用 DeepSeek 为当前目录的文件生成分类建议"));

    m_navigation->setVisible(source.has_value());
    const bool searching = m_model.searching();
    m_back->setEnabled(!m_model.history().past.isEmpty() && !searching);
    m_forward->setEnabled(!m_model.history().future.isEmpty() && !searching);
    m_up->setEnabled(!m_model.folder().isEmpty());
    refreshBreadcrumbs();
    m_layouts->setCurrentIndex(
        int(FileLayout::allCases().indexOf(FileLayout::fromStored(Settings::shared().fileLayout()))));
    refreshSearchBox();
}

void BrowserHeader::refreshBreadcrumbs() {
    const QString& folder = m_model.folder();
    m_crumbArea->setToolTip(folder.isEmpty() ? QStringLiteral("根目录") : folder);
    const QList<Segment> segments = breadcrumbSegments(folder);
    const bool browsing = m_model.browsingFolder();
    if (segments == m_shownSegments && browsing == m_shownBrowsingFolder) {
        return;
    }
    m_shownSegments = segments;
    m_shownBrowsingFolder = browsing;
    while (QLayoutItem* item = m_crumbRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const bool last = i == segments.size() - 1;
        if (i >= 1) {
            auto* chevron = new KitSymbolView(QStringLiteral("chevron.right"), InventoryAppearance::secondary.opacity(0.6),
                                              SymbolTable::sideForFontSize(9), m_crumbs);
            m_crumbRow->addWidget(chevron);
        }
        auto* crumb = new KitButton(segments[i].title, std::nullopt, KitButton::Style::borderless,
                                    KitButton::ControlSize::small, m_crumbs);
        crumb->setObjectName(QStringLiteral("header.crumb.%1").arg(i));
        crumb->setFontFactory([last] {
            return TextStyles::font(TextStyle::callout, last ? QFont::DemiBold : QFont::Normal);
        });
        crumb->setTint(last ? InventoryAppearance::primary : InventoryAppearance::secondary);
        // The last segment is the folder shown; with a search or filter it leads back to the plain folder.
        crumb->setEnabled(!(last && browsing));
        connect(crumb, &QAbstractButton::clicked, this, [this, path = segments[i].path] { m_model.openFolder(path); });
        m_crumbRow->addWidget(crumb);
    }
    m_crumbRow->addStretch(1);
}

QList<QAbstractButton*> BrowserHeader::breadcrumbButtons() const {
    return m_crumbs->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void BrowserHeader::refreshSearchBox() {
    static_cast<SearchBox*>(m_searchBox)->setFocused(m_focused);
    m_magnifier->setTint(m_focused ? InventoryAppearance::accent : InventoryAppearance::secondary);
    const bool hasQuery = !m_model.query().isEmpty();
    m_clear->setVisible(hasQuery);
    m_findKey->setVisible(!hasQuery && !m_focused);
    std::optional<QString> recognized;
    if (m_model.source() && m_focused && hasQuery) {
        recognized = recognizedFilters(m_model.query());
    }
    if (recognized) {
        m_recognized->setTitle(*recognized);
    }
    m_recognized->setVisible(recognized.has_value());
}

void BrowserHeader::userEdited(const QString& text) {
    // One back step per search, not per keystroke.
    if (m_model.query().isEmpty() && !text.isEmpty()) {
        m_model.rememberPosition();
    }
    m_model.setQuery(text);
    refreshSearchBox();
}

void BrowserHeader::chooseScope(FileSearchScope scope) {
    // Back returns to the result under the old scope; a plain folder looks the same under both.
    if (!m_model.browsingFolder() && scope != m_model.searchScope()) {
        m_model.rememberPosition();
    }
    m_model.setSearchScope(scope);
}

void BrowserHeader::focusSearch() {
    m_field->setFocus(Qt::ShortcutFocusReason);
}

void BrowserHeader::releaseSearchFocus() {
    if (m_field->hasFocus()) {
        m_field->clearFocus();
    }
}

bool BrowserHeader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool focused = event->type() == QEvent::FocusIn;
        if (focused != m_focused) {
            m_focused = focused;
            refreshSearchBox();
            emit searchFocusChanged(focused);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BrowserHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::panel.color());
}

} // namespace veldmark
