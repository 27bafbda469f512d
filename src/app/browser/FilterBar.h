// The row above the results: the filter chip that opens the filter popover, the active filters as one line, the
// clear button, the sort menu and the collection menu (save as a smart or plain collection, delete the open one).
// It never starts a search: the window runs one after each change of the model's browsing state.
// Thread rules: main thread only.
#pragma once

#include "app/browser/BrowserWindow.h"
#include "app/browser/FilterPopover.h"
#include "engine/library/Library.h"
#include "engine/navigation/BrowserNavigation.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QMenu;
class QToolButton;

namespace veldmark {

class KitMenuButton;
class InventoryFilterChip;
class InventoryModel;
class KitButton;
class KitLabel;

class FilterBar : public QWidget {
    Q_OBJECT
public:
    static inline const QString kChipName = QStringLiteral("filterBar.chip");
    static inline const QString kLabelsName = QStringLiteral("filterBar.labels");
    static inline const QString kClearName = QStringLiteral("filterBar.clear");
    static inline const QString kSortName = QStringLiteral("filterBar.sort");
    static inline const QString kCollectionMenuName = QStringLiteral("filterBar.collectionMenu");
    static inline const QString kSaveSmartName = QStringLiteral("filterBar.saveSmart");
    static inline const QString kSaveResultsName = QStringLiteral("filterBar.saveResults");
    static inline const QString kDeleteCollectionName = QStringLiteral("filterBar.deleteCollection");

    // The browser's state as a rule: source, query, facets and filters; the collection and the scope stay out.
    static LibraryRule currentRule(const InventoryModel& model);
    // The labels of the active filters: those of the current rule without the search text.
    static QStringList labels(const InventoryModel& model);
    // The rule a smart collection is saved with: only in the scope of the current folder does it keep to that
    // folder's own level.
    static LibraryRule smartCollectionRule(LibraryRule rule, FileSearchScope scope, const QString& folder);

    // `clearSearch` empties the query, the facets and the filters (sort included).
    FilterBar(InventoryModel& model, BrowserWindow window, std::function<void()> clearSearch,
              QWidget* parent = nullptr);
    ~FilterBar() override;

    void refresh();
    // The collection menu as it would show now (the caller owns it).
    QMenu* collectionMenu();
    FilterPopover* popover() const { return m_popover; }

private:
    void followPopover();

    InventoryModel& m_model;
    BrowserWindow m_window;
    std::function<void()> m_clearSearch;
    InventoryFilterChip* m_chip;
    KitLabel* m_labels;
    KitButton* m_clear;
    KitMenuButton* m_sort;
    QMenu* m_sortMenu;
    QToolButton* m_collections;
    QPointer<FilterPopover> m_popover;
};

} // namespace veldmark
