// The sheet "批量重命名": the chosen files of the selected folder source given new names by one rule, each name
// reviewed before anything changes, carried out through the rename journal; and the journal's batches listed
// and undone ("记录与撤销").
// Thread rules: main thread only. Listing (with reconciling), planning and runs go to the global pool on
// captured values and come back through watchers: the sheet's own, and for a run the model's, so the model
// still follows the renamed files if the sheet was closed meanwhile (the window closing under it).
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/archive/ArchiveJournal.h"
#include "engine/archive/RenameRule.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QListView;
class QMessageBox;
class QStackedWidget;
class QTreeView;

namespace veldmark {

class InventoryModel;
class InventoryStatusBanner;
class KitButton;
class KitLabel;
class KitSegmentedControl;
class KitSwitch;
class RenameListModel;
class RenameRecordsModel;

class RenameView : public SheetDialog {
    Q_OBJECT
public:
    static inline const QString kRenameSegmentName = QStringLiteral("renameModeRename");
    static inline const QString kRecordsSegmentName = QStringLiteral("renameModeRecords");
    static inline const QString kProblemName = QStringLiteral("renameProblem");
    static inline const QString kResultName = QStringLiteral("renameResult");
    static inline const QString kFindName = QStringLiteral("renameFind");
    static inline const QString kReplacementName = QStringLiteral("renameReplacement");
    static inline const QString kPrefixName = QStringLiteral("renamePrefix");
    static inline const QString kSuffixName = QStringLiteral("renameSuffix");
    static inline const QString kKeepNameName = QStringLiteral("renameKeepName");
    static inline const QString kTidyName = QStringLiteral("renameTidy");
    static inline const QString kDatePrefixName = QStringLiteral("renameDatePrefix");
    static inline const QString kNumberedName = QStringLiteral("renameNumbered");
    static inline const QString kPreviewName = QStringLiteral("renamePreview");
    static inline const QString kListName = QStringLiteral("renameList");
    static inline const QString kFooterTextName = QStringLiteral("renameFooterText");
    static inline const QString kRunName = QStringLiteral("renameRun");
    static inline const QString kNoFilesName = QStringLiteral("renameNoFiles");
    static inline const QString kShowRecordsName = QStringLiteral("renameShowRecords");
    static inline const QString kRecordsName = QStringLiteral("renameRecords");
    static inline const QString kRecordsEmptyName = QStringLiteral("renameRecordsEmpty");
    // Each batch row's undo button ("撤销 3 项"), laid in the records list at the row's end.
    static inline const QString kUndoName = QStringLiteral("renameUndo");
    static inline const QString kConfirmationName = QStringLiteral("renameConfirmation");
    // The list's role for a preview row's outcome: the issue, "不变" or the new path.
    static constexpr int kOutcomeRole = Qt::UserRole + 1;

    // `journal` defaults to the rename journal in the data folder. Touches no file.
    RenameView(InventoryModel& model, QList<FileEntry> files, QWidget* parent = nullptr,
               std::optional<ArchiveJournal> journal = std::nullopt);
    ~RenameView() override;

    // An item's state as the records name it ("已改名" for moved).
    static QString stateLabel(ArchiveBatch::State state);
    // Where a preview row drawn in `row` has its switch.
    static QRect switchRect(const QRect& row);
    // Where a record's row drawn in `row` has its undo button, for a batch with `count` moved items.
    static QRect undoRect(const QRect& row, int count);
    // The paths a run changed, old -> new: for an undo only those the handed batch had moved there.
    static QHash<QString, QString> changedPaths(const ArchiveBatch& handed, const ArchiveBatch& updated, bool undo);

    // --- view state, as shown ---
    const QList<FileEntry>& files() const { return m_files; }
    const RenameRule& rule() const { return m_rule; }
    const std::optional<ArchiveBatch>& preview() const { return m_preview; }
    const QList<ArchiveBatch>& history() const { return m_history; }
    bool reviewing() const { return m_reviewing; }
    bool consumed() const { return m_consumed; }
    bool busy() const { return m_busy; }
    const std::optional<ArchiveBatch>& pending() const { return m_pending; }
    const std::optional<QString>& problem() const { return m_problem; }
    const std::optional<QString>& result() const { return m_result; }
    const ArchiveJournal& journal() const { return m_journal; }
    // The confirmation, while one is up.
    QMessageBox* confirmation() const { return m_confirmation; }

    void setReviewing(bool reviewing);
    // Lists and reconciles the journal's batches into `history`; emits reloaded().
    void reload();
    // Plans `files` by `rule` into `preview`; emits prepared(). Nothing while busy or without a folder source.
    void prepare();
    // Executes (or undoes) `batch`, reports the changed paths to the model and reloads; emits applied().
    void apply(const ArchiveBatch& batch, bool undo);

signals:
    void reloaded();
    void prepared();
    void applied();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct RunOutcome {
        ArchiveBatch batch; // as the journal left it, also after it threw
        std::optional<QString> error;
    };

    QWidget* buildEditor();
    QWidget* buildRecords();
    void reload(std::function<void()> then);
    void setPreview(std::optional<ArchiveBatch> preview);
    void ruleChanged();
    void toggle(int row);
    void ask(const ArchiveBatch& batch);
    void finishRun(const ArchiveBatch& handed, bool undo, const RunOutcome& outcome,
                   const QHash<QString, QString>& moves, const std::optional<QString>& modelError);
    void placeUndoButtons();
    void updateFrame();
    void updateEditor();

    InventoryModel& m_model;
    const QList<FileEntry> m_files;
    ArchiveJournal m_journal;

    // --- view state ---
    RenameRule m_rule;
    std::optional<ArchiveBatch> m_preview;
    QList<ArchiveBatch> m_history;
    bool m_reviewing = false;
    bool m_consumed = false;
    bool m_busy = false;
    std::optional<ArchiveBatch> m_pending;
    std::optional<QString> m_problem;
    std::optional<QString> m_result;
    bool m_started = false;

    // --- widgets ---
    KitSegmentedControl* m_mode = nullptr;
    InventoryStatusBanner* m_problemBanner = nullptr;
    InventoryStatusBanner* m_resultBanner = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_noFiles = nullptr;
    QWidget* m_editor = nullptr;
    QWidget* m_records = nullptr;
    QListView* m_list = nullptr;
    RenameListModel* m_listModel = nullptr;
    QWidget* m_footer = nullptr;
    KitLabel* m_footerText = nullptr;
    KitButton* m_runButton = nullptr;
    QStackedWidget* m_recordsStack = nullptr;
    QTreeView* m_recordsView = nullptr;
    RenameRecordsModel* m_recordsModel = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace veldmark
