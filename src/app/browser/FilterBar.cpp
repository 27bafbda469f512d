/*
 * Shows the model's browsing state as one row and turns clicks into changes of the model or of the
 * window's state. The controls write through the setters of m_model, through m_window.change or
 * through the clearSearch callback, and none of them redraws the row itself: refresh() has to run
 * after a change to bring the row in step. refresh() ends in followPopover(), which opens or
 * closes the popover by the flag showAdvancedFilters, so the flag decides and not the click. The
 * static rule functions serve both the label line and the saving of a smart collection. The
 * collection menu is built anew for each call and therefore needs no refresh.
 */
#include "app/browser/FilterBar.h"

#include "app/browser/FilterPopover.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/InventoryFilterChip.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitMenuButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace veldmark {

namespace {

QIcon icon(const QString& symbol, const KitColor& tint = InventoryAppearance::primary) {
    return SymbolTable::icon(symbol, tint.color());
}

} // namespace

LibraryRule FilterBar::currentRule(const InventoryModel& model) {
    LibraryRule rule;
    rule.source = model.sourceID();
    rule.query = model.query();
    rule.type = model.fileType();
    rule.location = model.location();
    rule.project = model.project();
    rule.filters = model.fileFilters();
    return rule;
}

QStringList FilterBar::labels(const InventoryModel& model) {
    LibraryRule rule = currentRule(model);
    // The search text would otherwise count as a filter, since refresh() takes the chip's number
    // from the size of this list.
    rule.query.clear();
    return rule.labels();
}

// In the folder scope with folder "a/b" the rule gets directParent "a/b"; in another scope the
// folder argument is ignored and directParent stays as it came in.
LibraryRule FilterBar::smartCollectionRule(LibraryRule rule, FileSearchScope scope, const QString& folder) {
    if (scope == FileSearchScope::folder) {
        rule.directParent = folder;
    }
    return rule;
}

FilterBar::FilterBar(InventoryModel& model, BrowserWindow window, std::function<void()> clearSearch, QWidget* parent)
    : QWidget(parent), m_model(model), m_window(std::move(window)), m_clearSearch(std::move(clearSearch)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* band = new KitBackdrop(InventoryAppearance::panel, this);
    outer->addWidget(band);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(16, 7, 16, 7);
    row->setSpacing(8);

    m_chip = new InventoryFilterChip(QStringLiteral("筛选"), QStringLiteral("line.3.horizontal.decrease.circle"),
                                     std::nullopt, false, InventoryAppearance::accent,
                                     [this] {
                                         // The click flips the flag and nothing more; the popover
                                         // follows when refresh() reaches followPopover().
                                         m_window.change([](WindowState& state) {
                                             state.showAdvancedFilters = !state.showAdvancedFilters;
                                         });
                                     },
                                     band);
    m_chip->setObjectName(kChipName);
    m_chip->setToolTip(QStringLiteral("按类型、位置、项目、大小或时间筛选"));
    row->addWidget(m_chip);

    m_labels = new KitLabel(band);
    m_labels->setObjectName(kLabelsName);
    m_labels->setElideMode(Qt::ElideMiddle);
    m_labels->setFontFactory([] { return TextStyles::font(TextStyle::callout); });
    // Ignored keeps a long line of labels from widening the bar: the label takes the room that is
    // left and elides its middle.
    m_labels->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_labels, 1);

    m_clear = new KitButton(QStringLiteral("清除搜索、筛选和排序"), QStringLiteral("xmark.circle.fill"),
                            KitButton::Style::borderless, KitButton::ControlSize::small, band);
    m_clear->setObjectName(kClearName);
    m_clear->setSymbolOnly(true);
    m_clear->setTint(InventoryAppearance::secondary);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_clearSearch(); });
    row->addWidget(m_clear);
    // With the label visible its stretch of 1 takes the spare room; when refresh() hides it, this
    // spacer takes over and keeps the sort and collection buttons at the right edge.
    row->addStretch(0);

    m_sort = new KitMenuButton(QString(), QStringLiteral("arrow.up.arrow.down"), band);
    m_sort->setObjectName(kSortName);
    m_sort->setToolTip(QStringLiteral("排序"));
    m_sortMenu = new QMenu(m_sort);
    m_sortMenu->setTitle(QStringLiteral("排序"));
    auto* sorts = new QActionGroup(m_sortMenu);
    for (InventoryFileFilters::Sort sort : InventoryFileFilters::allSorts()) {
        QAction* choice = m_sortMenu->addAction(InventoryFileFilters::rawValue(sort));
        choice->setCheckable(true);
        // refresh() finds the action of the current sort by this number, so it must be the same
        // cast of the enum there and here.
        choice->setData(int(sort));
        sorts->addAction(choice);
        // triggered fires for a user's choice and not for the setChecked calls in refresh(), so
        // showing the sort never writes it back. The filters are copied, changed in one field and
        // set as a whole, which keeps the other filters.
        connect(choice, &QAction::triggered, this, [this, sort] {
            InventoryFileFilters filters = m_model.fileFilters();
            filters.sort = sort;
            m_model.setFileFilters(filters);
        });
    }
    m_sort->setMenu(m_sortMenu);
    row->addWidget(m_sort);

    m_collections = new QToolButton(band);
    m_collections->setObjectName(kCollectionMenuName);
    m_collections->setAccessibleName(QStringLiteral("合集操作"));
    m_collections->setToolTip(QStringLiteral("保存结果和管理合集"));
    m_collections->setAutoRaise(true);
    m_collections->setIcon(icon(QStringLiteral("ellipsis.circle")));
    connect(m_collections, &QToolButton::clicked, this, [this] {
        QMenu* menu = collectionMenu();
        // A new menu is made for each click, so it has to delete itself on closing; otherwise the
        // old ones would pile up as children of the bar.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_collections->mapToGlobal(QPoint(0, m_collections->height())));
    });
    row->addWidget(m_collections);

    // The bar is not visible yet, so this first call fills the controls but cannot open the
    // popover, even if the flag is already set.
    refresh();
}

FilterBar::~FilterBar() {
    // The popover is a child of the window and not of the bar, so it would outlive the bar. If the
    // window has deleted it first, the QPointer is null and the delete does nothing.
    delete m_popover;
}

void FilterBar::refresh() {
    const QStringList shown = labels(m_model);
    const bool open = m_window.state().showAdvancedFilters;
    // No labels give no count at all rather than a 0. Two labels A and B give the count 2 and the
    // line "A · B".
    m_chip->setCount(shown.isEmpty() ? std::nullopt : std::optional<int>(int(shown.size())));
    m_chip->setSelected(!shown.isEmpty() || open);
    const QString joined = shown.join(QStringLiteral(" · "));
    m_labels->setFullText(joined);
    m_labels->setToolTip(joined);
    m_labels->setVisible(!shown.isEmpty());
    const InventoryFileFilters::Sort sort = m_model.fileFilters().sort;
    // The query is not among the labels and the sort is tested separately, so a search text alone,
    // or a sort other than path alone, is enough to offer clearing.
    m_clear->setVisible(!shown.isEmpty() || !m_model.query().isEmpty() || sort != InventoryFileFilters::Sort::path);
    m_sort->setTitle(InventoryFileFilters::rawValue(sort));
    m_sort->setAccessibleName(QStringLiteral("排序：") + InventoryFileFilters::rawValue(sort));
    for (QAction* choice : m_sortMenu->actions()) {
        choice->setChecked(choice->data().toInt() == int(sort));
    }
    // An existing popover is refilled too, since its own pickers change the model and with it the
    // rows and the reset button.
    if (m_popover) {
        m_popover->refresh();
    }
    followPopover();
}

// Compares what the flag asks for with what is on screen and acts on a difference only, so
// repeated calls are harmless. A hidden bar counts as not wanting the popover, because the chip it
// hangs under is hidden as well.
void FilterBar::followPopover() {
    const bool wanted = m_window.state().showAdvancedFilters && isVisible();
    if (wanted && !(m_popover && m_popover->isVisible())) {
        // Created at the first opening, when window() is the window the bar has ended up in; later
        // openings use the same popover.
        if (!m_popover) {
            m_popover = new FilterPopover(m_model, m_window, window());
        }
        m_popover->refresh();
        m_popover->showUnder(m_chip);
    } else if (!wanted && m_popover && m_popover->isVisible()) {
        m_popover->close();
    }
}

QMenu* FilterBar::collectionMenu() {
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    const QString collection = m_model.collection();
    // Can disable an entry but never enables one, so it has to run after the entry's own
    // setEnabled. An empty sheetAvailable function counts as not available.
    const auto gate = [this](QAction* item, const QString& sheet) {
        if (!m_window.sheetAvailable || !m_window.sheetAvailable(sheet)) {
            item->setEnabled(false);
            item->setToolTip(notYetAvailableText());
        }
    };

    QAction* smart = menu->addAction(icon(QStringLiteral("sparkles")), QStringLiteral("保存为智能合集…"));
    smart->setObjectName(kSaveSmartName);
    // currentRule() leaves the open collection out, so a rule saved from inside one would not
    // describe what is shown.
    smart->setEnabled(collection.isEmpty());
    gate(smart, QStringLiteral("showsCollections"));
    // The rule is made when the entry is triggered, not when the menu is built. It is passed by
    // reference, which needs change() to run the function before it returns.
    connect(smart, &QAction::triggered, this, [this] {
        const LibraryRule rule = smartCollectionRule(currentRule(m_model), m_model.searchScope(), m_model.folder());
        m_window.change([&rule](WindowState& state) {
            state.draftRule = rule;
            state.initialLibraryTab = LibraryTab::smart;
            state.showsCollections = true;
        });
    });

    QAction* results = menu->addAction(icon(QStringLiteral("folder.badge.plus")), QStringLiteral("保存结果为合集…"));
    results->setObjectName(kSaveResultsName);
    results->setEnabled(!m_model.matches().isEmpty() && !m_model.searching());
    gate(results, QStringLiteral("creatingCollection"));
    connect(results, &QAction::triggered, this, [this] {
        // No draft: the new collection takes the current results.
        m_model.setCollectionDraftEntries(std::nullopt);
        m_model.setCollectionName(QString());
        // Set last, so that the draft and the name are already emptied when the flag turns true.
        m_model.setCreatingCollection(true);
    });

    if (!collection.isEmpty()) {
        menu->addSeparator();
        QAction* remove =
            menu->addAction(icon(QStringLiteral("trash"), InventoryAppearance::danger), QStringLiteral("删除合集…"));
        remove->setObjectName(kDeleteCollectionName);
        // Only names the collection to delete in the window's state; nothing is deleted here. The
        // name is captured by value, so it stays the one the menu was opened for.
        connect(remove, &QAction::triggered, this, [this, collection] {
            m_window.change([&collection](WindowState& state) { state.pendingCollectionDeletion = collection; });
        });
    }
    return menu;
}

} // namespace veldmark
