// The sheet "最近文件变化": the recorded changes of one folder source, one section per pair of scans that produced
// them, newest first, filtered by a text typed over their summaries. It only reads the source.
// Thread rules: main thread only; no background work.
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/inventory/InventorySource.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

class QStackedWidget;

namespace veldmark {

class InventorySearchField;
class InventoryStatusPill;
class KitLabel;
class SheetListView;

class InventoryChangesView : public SheetDialog {
    Q_OBJECT
public:
    // The two scans of one record: the grouping key of a section, equal only when both dates are.
    struct Window {
        Date start;
        Date end;
        friend bool operator==(const Window&, const Window&) = default;
        friend size_t qHash(const Window& window, size_t seed = 0) {
            return qHashMulti(seed, window.start.seconds, window.end.seconds);
        }
    };
    // One section: its window and the positions of its records in the history, in history order.
    struct Section {
        Window window;
        QList<qsizetype> records;
    };

    // The filter a query stands for: without whitespace and line breaks at either end.
    static QString filterText(const QString& query);
    // The positions of the records whose summary contains `filter` (every record for an empty one), given the
    // summaries' containment keys (TextRules::containmentKey), in history order.
    static QList<qsizetype> matching(const QList<QString>& keys, const QString& filter);
    // The matching records grouped by their exact window, later end first, then later start first.
    static QList<Section> sections(const QList<InventoryChange>& history, const QList<qsizetype>& matching);
    // "start → end", both with date and time.
    static QString sectionTitle(const Window& window);

    static inline const QString kEmptyName = QStringLiteral("changesEmpty");
    static inline const QString kFilterBarName = QStringLiteral("changesFilterBar");
    static inline const QString kSearchName = QStringLiteral("changesSearch");
    static inline const QString kCountName = QStringLiteral("changesCount");
    static inline const QString kNoMatchName = QStringLiteral("changesNoMatch");
    static inline const QString kClearSearchName = QStringLiteral("changesClearSearch");
    static inline const QString kListName = QStringLiteral("changesList");
    static inline const QString kBaselineName = QStringLiteral("changesBaseline");
    // The list's rows: section headers and records.
    static constexpr int kHeaderRole = Qt::UserRole + 1;

    explicit InventoryChangesView(InventorySource source, QWidget* parent = nullptr);
    ~InventoryChangesView() override;

    // The window's source changed (a rescan added records); the filter stays.
    void setSource(InventorySource source);
    const InventorySource& source() const { return m_source; }

    const QString& query() const { return m_query; }
    // Sets the filter as the search field would.
    void setQuery(const QString& query);
    const QList<Section>& shownSections() const { return m_sections; }
    qsizetype matchCount() const { return m_matchCount; }

private:
    class ListModel;
    class Delegate;

    void foldSummaries(const QList<InventoryChange>& before);
    void showBaseline();
    void refilter();

    InventorySource m_source;
    QList<QString> m_keys; // one containment key per record of the history
    QString m_query;
    QList<Section> m_sections;
    qsizetype m_matchCount = 0;

    InventoryStatusPill* m_baseline = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_emptyHistory = nullptr;
    QWidget* m_history = nullptr;
    InventorySearchField* m_search = nullptr;
    KitLabel* m_count = nullptr;
    QStackedWidget* m_results = nullptr;
    QWidget* m_noMatch = nullptr;
    SheetListView* m_list = nullptr;
    ListModel* m_model = nullptr;
};

} // namespace veldmark
