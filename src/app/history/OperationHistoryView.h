// The sheet "操作历史与恢复": the journalled edits, archive batches and verified copies in one list, newest first,
// searched and filtered by kind, each card unfolding its detail lines and restoring its operation after the
// user confirmed.
// Thread rules: main thread only. Loads and restores run on the global pool. A restore's follow-up (the moved
// files and the inventory's refresh) runs on the receiver the window gives, so it happens even when the sheet
// is gone; the sheet shows the outcome only while it exists, and cannot be dismissed while work runs.
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/history/OperationHistory.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

class QStackedWidget;

namespace veldmark {

class HistoryCards;
class InventoryEmptyState;
class InventoryFilterChip;
class InventorySearchField;
class InventoryStatusBanner;
class KitButton;
class KitCardList;
class KitLabel;

class OperationHistoryView : public SheetDialog {
    Q_OBJECT
public:
    struct Inputs {
        // After a successful restore: the window refreshes its inventory.
        std::function<void()> refresh;
        // After an archive restore, failed or not: the files moved back (relative to the root), so collections
        // and the shelf follow them.
        std::function<void(const QHash<QString, QString>& moves, const QString& root)> pathsMoved;
        // Where a restore's follow-up runs; outlives the sheet. The sheet itself when none is given.
        QPointer<QObject> receiver;
        OperationHistory::Stores stores = OperationHistory::Stores::standard();
    };

    static inline const QString kRefreshName = QStringLiteral("historyRefresh");
    static inline const QString kSearchName = QStringLiteral("historySearch");
    static inline const QString kCounterName = QStringLiteral("historyCounter");
    // A category chip is named by this and its position in OperationHistory::kCategories.
    static inline const QString kChipName = QStringLiteral("historyCategory-");
    static inline const QString kRecoverableChipName = QStringLiteral("historyRecoverableOnly");
    static inline const QString kBannerName = QStringLiteral("historySuccess");
    static inline const QString kProblemsName = QStringLiteral("historyProblems");
    static inline const QString kProblemsCountName = QStringLiteral("historyProblemsCount");
    static inline const QString kProblemsToggleName = QStringLiteral("historyProblemsToggle");
    static inline const QString kProblemsIgnoreName = QStringLiteral("historyProblemsIgnore");
    static inline const QString kProblemLineName = QStringLiteral("historyProblemLine");
    static inline const QString kEmptyName = QStringLiteral("historyEmpty");
    static inline const QString kResetName = QStringLiteral("historyResetFilters");
    static inline const QString kListName = QStringLiteral("historyEntries");
    static inline const QString kConfirmationName = QStringLiteral("historyConfirmation");
    // The ids of a card's buttons (KitCardList::Button::id).
    static inline const QString kDetailsButton = QStringLiteral("details");
    static inline const QString kRestoreButton = QStringLiteral("restore");

    // The confirmation's message for `entry`: target, detail, the first five detail lines, "另有 N 项".
    static QString confirmationText(const OperationHistory::Entry& entry);

    explicit OperationHistoryView(Inputs inputs, QWidget* parent = nullptr);
    ~OperationHistoryView() override;

    // --- state, as shown ---
    const QList<OperationHistory::Entry>& entries() const { return m_entries; }
    QList<OperationHistory::Entry> visibleEntries() const;
    const QStringList& problems() const { return m_problems; }
    bool showsProblemsDetail() const { return m_showProblemsDetail; }
    const std::optional<QString>& statusBanner() const { return m_statusBanner; }
    const OperationHistory::Filter& filter() const { return m_filter; }
    const QSet<QString>& expandedIDs() const { return m_expanded; }
    bool busy() const { return m_running > 0; }

signals:
    // A load or a restore ended and nothing else runs.
    void idle();

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class HistoryCards;

    void build();
    QWidget* buildFilterPanel();
    QWidget* buildProblems();
    void reload(std::function<void()> then = {});
    void press(const QModelIndex& index, const QString& button);
    void confirm(const OperationHistory::Entry& entry);
    void restore(const OperationHistory::Entry& entry);
    void refilter();
    void refreshView();
    void refreshProblems();
    void started();
    void ended();

    Inputs m_in;
    QList<OperationHistory::Entry> m_entries;
    QList<qsizetype> m_visible;
    QStringList m_problems;
    bool m_showProblemsDetail = false;
    std::optional<QString> m_statusBanner;
    OperationHistory::Filter m_filter;
    QSet<QString> m_expanded;
    int m_running = 0;
    quint64 m_generation = 0;
    bool m_started = false;

    KitButton* m_refresh = nullptr;
    InventorySearchField* m_search = nullptr;
    KitLabel* m_counter = nullptr;
    QList<InventoryFilterChip*> m_chips;
    InventoryFilterChip* m_recoverableChip = nullptr;
    InventoryStatusBanner* m_banner = nullptr;
    QWidget* m_problemsBlock = nullptr;
    KitLabel* m_problemsCount = nullptr;
    KitButton* m_problemsToggle = nullptr;
    QWidget* m_problemLines = nullptr;
    QStringList m_linesShown;
    QStackedWidget* m_content = nullptr;
    InventoryEmptyState* m_empty = nullptr;
    KitButton* m_reset = nullptr;
    KitCardList* m_list = nullptr;
    HistoryCards* m_cards = nullptr;
};

} // namespace veldmark
