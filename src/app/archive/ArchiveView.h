// The sheet "整理与归档": documents of one folder source moved into a target folder inside it. The tab
// "归档文件" plans the moves, shows each with its conflict and lets the user tick and edit them; the tab
// "归档记录" lists this folder's batches of the archive journal, to continue or undo them. Folders archived
// into before are offered again while archive learning is on. Thread rules: main thread only. Planning, runs,
// reloading the history (which reconciles) and the look-ups of the conflict pass run on the global pool and
// come back through the sheet's own watchers; at most one run or reload at a time, and the sheet cannot be
// dismissed while one is in progress.
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/archive/ArchiveFeedback.h"
#include "engine/archive/ArchiveJournal.h"
#include "engine/inventory/InventorySource.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QListView;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace veldmark {

class ArchivePlanModel;
class InventoryEmptyState;
class InventoryMetricItem;
class InventoryStatusBanner;
class InventoryStatusPill;
class KitButton;
class KitLabel;
class KitSegmentedControl;

class ArchiveView : public SheetDialog {
    Q_OBJECT
public:
    enum class Tab { prepare, history };
    // The tab's title, also its raw value.
    static QString title(Tab tab);

    // Tells the model where files went (old -> new relative path below `root`). May throw.
    using PathsMoved = std::function<void(const QHash<QString, QString>& moves, const QString& root)>;
    // Lets the user pick a folder, starting in `start`; nullopt when cancelled.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;

    struct Inputs {
        InventorySource source;
        // Documents only, in the order the batch lists them.
        QList<FileEntry> files;
        bool fromDuplicates = false;
        std::optional<QString> collectionName;
        // A target folder to plan into as soon as the sheet opens.
        std::optional<QString> initialFolder;
        ArchiveJournal journal = ArchiveJournal::archive();
        // Asks the window to rescan the loaded levels of the selected folder source.
        std::function<void()> refresh;
        std::shared_ptr<const FolderLocator> locator;
        PathsMoved pathsMoved;
    };

    static inline const QString kTabPrepareName = QStringLiteral("archiveTabPrepare");
    static inline const QString kTabHistoryName = QStringLiteral("archiveTabHistory");
    static inline const QString kSuccessBannerName = QStringLiteral("archiveSuccessBanner");
    static inline const QString kErrorBannerName = QStringLiteral("archiveErrorBanner");
    static inline const QString kNoFilesName = QStringLiteral("archiveNoFiles");
    static inline const QString kShowHistoryName = QStringLiteral("archiveShowHistory");
    static inline const QString kChooseName = QStringLiteral("archiveChooseFolder");
    static inline const QString kRefreshPreviewName = QStringLiteral("archiveRefreshPreview");
    static inline const QString kFolderName = QStringLiteral("archiveTargetFolder");
    static inline const QString kSuggestionName = QStringLiteral("archiveSuggestion");
    static inline const QString kSuggestionTextName = QStringLiteral("archiveSuggestionText");
    static inline const QString kAdoptName = QStringLiteral("archiveAdoptSuggestion");
    static inline const QString kIgnoreName = QStringLiteral("archiveIgnoreSuggestion");
    static inline const QString kWaitingName = QStringLiteral("archiveWaiting");
    static inline const QString kWaitingChooseName = QStringLiteral("archiveWaitingChoose");
    static inline const QString kConflictPillName = QStringLiteral("archiveConflictPill");
    static inline const QString kSelectAllName = QStringLiteral("archiveSelectAll");
    static inline const QString kSelectNoneName = QStringLiteral("archiveSelectNone");
    static inline const QString kOnlyConflictFreeName = QStringLiteral("archiveOnlyConflictFree");
    static inline const QString kPlanListName = QStringLiteral("archivePlanList");
    static inline const QString kDestinationEditorName = QStringLiteral("archiveDestinationEditor");
    static inline const QString kSelectedCountName = QStringLiteral("archiveSelectedCount");
    static inline const QString kConflictHintName = QStringLiteral("archiveConflictHint");
    static inline const QString kStartName = QStringLiteral("archiveStart");
    static inline const QString kHistoryEmptyName = QStringLiteral("archiveHistoryEmpty");
    // A history row is named by this and its batch id; its buttons by these within the row.
    static inline const QString kBatchRowName = QStringLiteral("archiveBatch-");
    static inline const QString kDisclosureName = QStringLiteral("archiveBatchDisclosure");
    static inline const QString kContinueName = QStringLiteral("archiveContinue");
    static inline const QString kUndoName = QStringLiteral("archiveUndo");

    explicit ArchiveView(Inputs inputs, QWidget* parent = nullptr);
    ~ArchiveView() override;

    // The learning store the whole application shares.
    static ArchiveFeedback feedback();

    // Replaces the folder panel (tests pick the folder).
    void setFolderChooser(FolderChooser chooser);

    // Where a plan row of `row` has its tick box and its target field.
    static QRect checkBoxRect(const QRect& row, bool conflicted);
    static QRect destinationRect(const QRect& row, bool conflicted);

    const Inputs& inputs() const { return m_in; }

    // --- state, as shown ---
    Tab tab() const { return m_tab; }
    const std::optional<QString>& folder() const { return m_folder; }
    const std::optional<ArchiveBatch>& preview() const { return m_preview; }
    const QList<ArchiveBatch>& batches() const { return m_batches; }
    const QSet<QUuid>& expandedBatchIDs() const { return m_expanded; }
    const std::optional<QString>& statusBanner() const { return m_statusBanner; }
    const std::optional<QString>& error() const { return m_error; }
    bool busy() const { return m_running || m_reloading; }
    const QStringList& suggestions() const { return m_suggestions; }
    const std::optional<QString>& suggestedFolder() const { return m_suggestedFolder; }
    // The conflict text of every item of the plan, as last computed; whether the disk pass has answered them.
    const QList<std::optional<QString>>& conflicts() const { return m_conflicts; }
    bool conflictsChecked() const { return m_conflictsChecked; }
    int conflictCount() const { return m_conflictCount; }
    int selectedConflictCount() const { return m_selectedConflictCount; }

signals:
    // Nothing runs any more: a run or a reload ended (and no other follows).
    void idle();
    // The disk pass answered the conflicts of the current plan.
    void conflictsUpdated();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class ArchivePlanModel;

    // What a background run hands back: the batch it worked on (also after a failure when it changed one),
    // and the failure's text.
    struct Outcome {
        std::optional<ArchiveBatch> batch;
        std::optional<QString> error;
    };
    using Work = std::function<Outcome()>;

    enum class Field { selected, destination };

    // --- frame, history and runs ---
    void buildFrame();
    void buildHistory();
    void start();
    void setTab(Tab tab);
    void reload(std::function<void()> then = {});
    void execute(const ArchiveBatch& batch, bool undo);
    // Runs `work` in the background; `completion` gets its batch on success. `finish` (for runs that change
    // files) gets the outcome either way, after the completion.
    void run(Work work, std::function<void(const ArchiveBatch&)> completion,
             std::function<void(const Outcome&)> finish = {});
    void addError(const QString& text);
    QString resolvedRoot() const;
    void updateFrame();
    void updateHistory();
    void rebuildHistoryRows();

    // --- preparation ---
    QWidget* buildPreparation();
    void loadSuggestions();
    void setDestination(const QString& folder, bool autoPreview);
    void prepare();
    void chooseDestination();
    void ignore(const QString& suggestion);
    void setAllSelected(bool selected);
    void selectOnlyConflictFree();
    // Writes one field of item `index` of the plan `planID`; dropped when that plan is no longer shown.
    void writeItem(const QUuid& planID, int index, Field field, const QVariant& value);
    // The plan changed: the plain checks at once, then one disk pass for this revision.
    void planChanged(bool newPlan);
    void countConflicts();
    void updatePreparation();

    Inputs m_in;
    FolderChooser m_chooser;

    // --- view state ---
    std::optional<QString> m_folder;
    Tab m_tab = Tab::prepare;
    std::optional<ArchiveBatch> m_preview;
    QList<ArchiveBatch> m_batches;
    QSet<QUuid> m_expanded;
    std::optional<QString> m_statusBanner;
    std::optional<QString> m_error;
    bool m_running = false;
    bool m_reloading = false;
    QStringList m_suggestions;
    std::optional<QString> m_suggestedFolder;
    bool m_refreshOnFinish = false;
    bool m_started = false;

    // --- conflicts of the plan ---
    quint64 m_revision = 0;
    quint64 m_pass = 0;
    QList<std::optional<QString>> m_conflicts;
    // The disk's last answers by destination, shown until the pass of a new revision replaces them.
    QHash<QString, std::optional<QString>> m_diskAnswers;
    bool m_conflictsChecked = false;
    int m_conflictCount = 0;
    int m_selectedConflictCount = 0;
    int m_selectedCount = 0;

    // --- frame widgets ---
    KitSegmentedControl* m_picker = nullptr;
    InventoryStatusBanner* m_successBanner = nullptr;
    InventoryStatusBanner* m_errorBanner = nullptr;
    QStackedWidget* m_tabs = nullptr;

    // --- preparation widgets ---
    QWidget* m_prepHeader = nullptr;
    InventoryMetricItem* m_metric = nullptr;
    KitLabel* m_folderLabel = nullptr;
    KitButton* m_refreshButton = nullptr;
    QWidget* m_suggestionRow = nullptr;
    KitLabel* m_suggestionText = nullptr;
    QStackedWidget* m_prepBody = nullptr;
    InventoryEmptyState* m_waiting = nullptr;
    KitButton* m_waitingChoose = nullptr;
    QWidget* m_statusRow = nullptr;
    InventoryStatusPill* m_conflictPill = nullptr;
    QAbstractButton* m_onlyConflictFree = nullptr;
    QListView* m_list = nullptr;
    ArchivePlanModel* m_planModel = nullptr;
    KitLabel* m_selectedText = nullptr;
    KitLabel* m_conflictHint = nullptr;
    KitButton* m_startButton = nullptr;

    // --- history widgets ---
    QStackedWidget* m_historyStack = nullptr;
    QScrollArea* m_historyScroll = nullptr;
    QVBoxLayout* m_historyColumn = nullptr;
    QList<QWidget*> m_historyRows;
};

} // namespace veldmark
