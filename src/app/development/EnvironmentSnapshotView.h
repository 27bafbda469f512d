// The sheet "换机与环境对账": takes the inventory of this machine (the environment snapshot) and lists it with
// the problems met, exports it as a JSON file, and once a file from another machine is imported, shows what
// this machine lacks, has in other versions or has in addition. Nothing is kept between openings.
// Thread rules: main thread only. The capture runs on the global pool with a token of its own and comes back
// through the sheet's watcher; a newer capture or closing cancels it, and a cancelled outcome changes nothing.
// Reading an imported file, encoding, writing and comparing run on the main thread, bounded by the 16 MiB read.
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/core/CancellationToken.h"
#include "engine/development/DevelopmentInventory.h"
#include "engine/development/EnvironmentSnapshot.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QStackedWidget;

namespace veldmark {

class InventoryStatusBanner;
class KitButton;
class SheetListView;

class EnvironmentSnapshotView : public SheetDialog {
    Q_OBJECT
public:
    // What a panel answers: the chosen file, or nullopt when the user cancelled.
    using Chosen = std::function<void(std::optional<QString>)>;
    // The open and save panels, window-modal over the sheet; tests answer them in place.
    struct Panels {
        std::function<void(QWidget* owner, const QString& start, Chosen chosen)> open;
        std::function<void(QWidget* owner, const QString& proposedPath, Chosen chosen)> save;
        // Qt's own file dialogs for JSON files.
        static Panels standard();
    };
    // Takes the inventory of this machine; tests hold it or let it fail.
    using Capture = std::function<EnvironmentSnapshot::Captured(const CancellationToken&)>;

    static inline const QString kRescanName = QStringLiteral("snapshotRescan");
    static inline const QString kImportName = QStringLiteral("snapshotImport");
    static inline const QString kExportName = QStringLiteral("snapshotExport");
    static inline const QString kLoadingName = QStringLiteral("snapshotLoading");
    static inline const QString kEmptyName = QStringLiteral("snapshotEmpty");
    static inline const QString kListName = QStringLiteral("snapshotList");
    static inline const QString kBannerName = QStringLiteral("snapshotError");
    static inline const QString kSavedName = QStringLiteral("snapshotSaved");
    static inline const QString kProposedName = QStringLiteral("Linux 环境清单.json");

    // What a list row is: a section's heading, or a row of one of the sections.
    enum class RowKind { heading, item, difference, identical, issue };
    static constexpr int kRowKindRole = Qt::UserRole + 1;

    // Captures `machine` (the running user's in the program, a fixture machine in tests) unless `capture` is given.
    explicit EnvironmentSnapshotView(DevelopmentInventory::Machine machine, QWidget* parent = nullptr,
                                     Panels panels = Panels::standard(), Capture capture = {});
    ~EnvironmentSnapshotView() override;

    const std::optional<EnvironmentSnapshot>& current() const { return m_current; }
    const std::optional<EnvironmentSnapshot>& baseline() const { return m_baseline; }
    const QString& baselineName() const { return m_baselineName; }
    const QList<ScanIssue>& issues() const { return m_issues; }
    const std::optional<QString>& error() const { return m_error; }
    // "已导出本机清单到 …" after the last export, until dismissed or the next export fails.
    const std::optional<QString>& saved() const { return m_saved; }
    bool loading() const { return m_loading; }
    int revision() const { return m_revision; }
    // The comparison the list shows, made from `current` and `baseline` each time they change.
    const QList<EnvironmentSnapshot::Difference>& differences() const { return m_differences; }

    // "重新盘点" (offered only while nothing is loading): a new capture replaces the one under way.
    void rescan();
    // "导入旧机清单…" and "导出本机清单…": ask the panel, then read or write.
    void importSnapshot();
    void exportSnapshot();
    // Makes the file at `path` the baseline, or shows why it cannot be.
    void importFile(const QString& path);

    // A row's texts: versions joined by "、" ("—" for none), the comparison line, a plain item's detail.
    static QString versionsText(const QStringList& versions);
    static QString comparisonLine(const EnvironmentSnapshot::Difference& difference);
    static QString itemDetail(const EnvironmentSnapshot::Item& item);

signals:
    // A capture's outcome was taken (never one that was cancelled).
    void captureFinished();
    // The outcome of a capture that a newer one replaced, or that closing cancelled, arrived and was dropped.
    void captureDropped();

public slots:
    void done(int result) override;

private:
    class ListModel;
    class Delegate;

    void startCapture();
    void refresh();

    DevelopmentInventory::Machine m_machine;
    Panels m_panels;
    Capture m_capture;
    CancellationToken m_token;

    std::optional<EnvironmentSnapshot> m_current;
    std::optional<EnvironmentSnapshot> m_baseline;
    QString m_baselineName;
    QList<ScanIssue> m_issues;
    std::optional<QString> m_error;
    std::optional<QString> m_saved;
    bool m_loading = true;
    int m_revision = 0;
    QList<EnvironmentSnapshot::Difference> m_differences;

    KitButton* m_rescan = nullptr;
    KitButton* m_import = nullptr;
    KitButton* m_export = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loadingPanel = nullptr;
    QWidget* m_empty = nullptr;
    SheetListView* m_list = nullptr;
    ListModel* m_model = nullptr;
    InventoryStatusBanner* m_banner = nullptr;
    InventoryStatusBanner* m_savedBanner = nullptr;
};

} // namespace veldmark
