// The sheet "磁盘分析": the space analysis of the current source's snapshot (totals, first-level folders, the
// largest files), with ways into the browser filtered to a folder, to files of 100 MB and more, or to one file.
// Thread rules: main thread only; the analysis runs on the global pool and comes back through the sheet's own
// watcher, so a sheet that closed or died receives nothing.
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/core/CancellationToken.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/InventoryFileFilters.h"
#include "engine/navigation/InventoryDiskAnalysis.h"

#include <QString>
#include <functional>
#include <optional>

class QAbstractButton;
class QListView;
class QStackedWidget;

namespace veldmark {

class InventoryMetricItem;
class KitLabel;
class KitSegmentedControl;
class Workspace;

class InventoryDiskAnalysisView : public SheetDialog {
    Q_OBJECT
public:
    // Asks the window to show the browser with these filters and, when given, that file (its url) selected.
    using ShowFiles = std::function<void(const InventoryFileFilters&, const std::optional<QString>&)>;
    // Computes the report; tests hold it to see what closing does meanwhile.
    using Analysis = std::function<InventoryDiskAnalysis(const FileInventory&, const CancellationToken&)>;

    static inline const QString kLoadingName = QStringLiteral("diskAnalysisLoading");
    static inline const QString kFailedName = QStringLiteral("diskAnalysisFailed");
    static inline const QString kLargeFilesName = QStringLiteral("diskAnalysisLargeFiles");
    static inline const QString kLevelsPillName = QStringLiteral("diskAnalysisLoadedLevels");
    static inline const QString kFoldersSegmentName = QStringLiteral("diskAnalysisFoldersSegment");
    static inline const QString kFilesSegmentName = QStringLiteral("diskAnalysisFilesSegment");
    static inline const QString kFolderListName = QStringLiteral("diskAnalysisFolders");
    static inline const QString kFileListName = QStringLiteral("diskAnalysisFiles");
    static inline const QString kFoldersEmptyName = QStringLiteral("diskAnalysisFoldersEmpty");
    static inline const QString kFilesEmptyName = QStringLiteral("diskAnalysisFilesEmpty");
    static inline const QString kCaptionName = QStringLiteral("diskAnalysisCaption");
    static inline const QString kFilesHeaderName = QStringLiteral("diskAnalysisFilesHeader");

    // The row buttons, drawn by the lists' delegates: where each sits in a row of `row`.
    enum class RowButton { showFolder, locate, reveal };
    static QRect buttonRect(RowButton button, const QRect& row);

    // `workspace` reveals files (the system's when null); `analysis` defaults to the 50 largest files.
    InventoryDiskAnalysisView(FileInventory inventory, QString root, ShowFiles show, QWidget* parent = nullptr,
                              Workspace* workspace = nullptr, Analysis analysis = {});
    ~InventoryDiskAnalysisView() override;

    const std::optional<InventoryDiskAnalysis>& report() const { return m_report; }
    const std::optional<QString>& error() const { return m_error; }
    bool showingFiles() const { return m_showingFiles; }

    // The summary's texts for a report of a snapshot of `entryCount` entries and `issueCount` issues.
    static QString allocationLabel(const InventoryDiskAnalysis& report);
    static QString allocationValue(const InventoryDiskAnalysis& report, qsizetype entryCount);
    static std::optional<QString> captionLine(const InventoryDiskAnalysis& report, qsizetype issueCount);
    // What a folder row's bar is drawn against: the report's logical bytes, or 1 when that is below 1.
    static qint64 barTotal(const InventoryDiskAnalysis& report);

signals:
    // The report or the error arrived (never after the sheet was closed).
    void finished();

public slots:
    void done(int result) override;

private:
    void start();
    void apply(std::optional<InventoryDiskAnalysis> report, std::optional<QString> error);
    void showReport();
    void setShowingFiles(bool files);
    void showFiles(const InventoryFileFilters& filters, const std::optional<QString>& url);

    FileInventory m_inventory;
    QString m_root;
    ShowFiles m_showFiles;
    Workspace* m_workspace;
    Analysis m_analysis;
    CancellationToken m_token;

    std::optional<InventoryDiskAnalysis> m_report;
    std::optional<QString> m_error;
    bool m_showingFiles = false;

    QStackedWidget* m_body = nullptr;
    QStackedWidget* m_lists = nullptr;
    KitSegmentedControl* m_picker = nullptr;
};

} // namespace veldmark
