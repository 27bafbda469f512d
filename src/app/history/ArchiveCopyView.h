// The sheet "跨目录归档": a document copied into another folder with verification, and every copy record walked
// through its remaining steps: prove the copy, set the source aside beside itself, put it back. Opened for one
// document (a copy card, and only that document's records) or from the tool list (every record).
// Thread rules: main thread only. Loading (which reconciles and may write) and every action run on the global
// pool and come back through the sheet's own watchers; the engine runs them one at a time per records folder,
// and the sheet cannot be dismissed while an action runs.
#pragma once

#include "app/kit/InventoryStepProgress.h"
#include "app/kit/SheetDialog.h"
#include "engine/copies/ArchiveCopy.h"
#include "engine/inventory/FileInventory.h"

#include <QList>
#include <functional>
#include <optional>

class QStackedWidget;

namespace veldmark {

class ArchiveCopyCards;
class InventoryFilterChip;
class InventorySearchField;
class InventoryStatusBanner;
class KitButton;
class KitCardList;
class KitLabel;
class KitSymbolView;

class ArchiveCopyView : public SheetDialog {
    Q_OBJECT
public:
    enum class Filter { all, pendingVerify, readyToStage, staged };
    static constexpr Filter kFilters[] = {Filter::all, Filter::pendingVerify, Filter::readyToStage, Filter::staged};
    // The chip's label, also the raw value.
    static QString label(Filter filter);
    static bool matches(Filter filter, const ArchiveCopy& record);

    enum class Action { copy, verify, stage, restore };
    static QString successMessage(Action action);

    // Where a record stands, as its card shows it (tested in this order).
    enum class Condition { setAside, verified, awaitingMetadata, awaitingContent };
    static Condition condition(const ArchiveCopy& record);
    static QList<InventoryStepProgress::Step> steps(const ArchiveCopy& record);

    // Lets the user pick a folder, starting in `start`; nullopt when cancelled.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;

    static inline const QString kChooseName = QStringLiteral("archiveCopyChoose");
    static inline const QString kCopyName = QStringLiteral("archiveCopyStart");
    static inline const QString kDestinationName = QStringLiteral("archiveCopyDestination");
    static inline const QString kSearchName = QStringLiteral("archiveCopySearch");
    static inline const QString kCounterName = QStringLiteral("archiveCopyCounter");
    // A chip is named by this and its filter's position in kFilters.
    static inline const QString kChipName = QStringLiteral("archiveCopyFilter-");
    static inline const QString kSuccessBannerName = QStringLiteral("archiveCopySuccess");
    static inline const QString kErrorBannerName = QStringLiteral("archiveCopyError");
    static inline const QString kEmptyName = QStringLiteral("archiveCopyEmpty");
    static inline const QString kNoMatchName = QStringLiteral("archiveCopyNoMatch");
    static inline const QString kResetName = QStringLiteral("archiveCopyResetFilters");
    static inline const QString kListName = QStringLiteral("archiveCopyRecords");
    static inline const QString kConfirmationName = QStringLiteral("archiveCopyConfirmation");
    // The ids of a card's buttons (KitCardList::Button::id).
    static inline const QString kRestoreButton = QStringLiteral("restore");
    static inline const QString kStageButton = QStringLiteral("stage");
    static inline const QString kVerifyButton = QStringLiteral("verify");
    static inline const QString kCopyAgainButton = QStringLiteral("copy");

    // `journal`: the records folder.
    explicit ArchiveCopyView(const std::optional<FileEntry>& entry, QString journal = ArchiveCopy::standardFolder(),
                             QWidget* parent = nullptr);
    ~ArchiveCopyView() override;

    // Replaces the folder panel (tests pick the folder).
    void setFolderChooser(FolderChooser chooser);

    // --- state, as shown ---
    const std::optional<FileEntry>& entry() const { return m_entry; }
    const std::optional<QString>& destination() const { return m_destination; }
    const QList<ArchiveCopy>& records() const { return m_records; }
    const QList<ArchiveCopy>& filteredRecords() const { return m_filtered; }
    Filter filter() const { return m_filter; }
    const QString& query() const { return m_query; }
    bool busy() const { return m_busy; }
    bool loading() const { return m_loading > 0; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& statusMessage() const { return m_statusMessage; }

signals:
    // Nothing runs any more: an action or a load ended and no other is under way.
    void idle();

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class ArchiveCopyCards;

    void build();
    QWidget* buildCopyCard();
    QWidget* buildFilterBar();
    void reload();
    void choose();
    void startCopy();
    void run(const ArchiveCopy& record, Action action, bool saved);
    void press(const QModelIndex& index, const QString& button);
    void askToStage(const ArchiveCopy& record);
    void setFilter(Filter filter);
    void setQuery(const QString& query);
    void refilter();
    void refreshView();
    void finished();

    std::optional<FileEntry> m_entry;
    QString m_journal;
    FolderChooser m_chooser;

    std::optional<QString> m_destination;
    QList<ArchiveCopy> m_records;
    QList<ArchiveCopy> m_filtered;
    Filter m_filter = Filter::all;
    QString m_query;
    bool m_busy = false;
    int m_loading = 0;
    quint64 m_generation = 0;
    std::optional<QString> m_error;
    std::optional<QString> m_statusMessage;
    bool m_started = false;

    KitSymbolView* m_arrow = nullptr;
    KitLabel* m_destinationLabel = nullptr;
    KitButton* m_chooseButton = nullptr;
    KitButton* m_copyButton = nullptr;
    QWidget* m_filterBar = nullptr;
    InventorySearchField* m_search = nullptr;
    KitLabel* m_counter = nullptr;
    QList<InventoryFilterChip*> m_chips;
    InventoryStatusBanner* m_successBanner = nullptr;
    InventoryStatusBanner* m_errorBanner = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_noMatch = nullptr;
    KitCardList* m_list = nullptr;
    ArchiveCopyCards* m_cards = nullptr;
};

} // namespace veldmark
