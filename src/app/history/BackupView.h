// The sheet "Time Machine 备份" ("备份检查" where only Timeshift can be read): the backup destinations and the latest backup as the machine's backup reports
// them, and the proof of that backup: one file the user picks out of it restored into another folder as a
// verified copy.
// Thread rules: main thread only. The inspection (which may wait for the backup tool) and the restore run on the
// global pool and come back through the sheet's own watchers; one at a time, and the sheet cannot be dismissed
// while either runs.
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/copies/BackupInspection.h"
#include "engine/copies/VerifiedSampleCopy.h"
#include "engine/core/CancellationToken.h"

#include <functional>
#include <optional>

class QGridLayout;

namespace veldmark {

class InventoryEmptyState;
class InventoryPathRow;
class InventoryStatusBanner;
class KitButton;
class KitLabel;

class BackupView : public SheetDialog {
    Q_OBJECT
public:
    // Lets the user pick a file (or a folder), starting in `start`; nullopt when cancelled.
    using Chooser = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;

    static inline const QString kRefreshName = QStringLiteral("backupRefresh");
    static inline const QString kStatusSectionName = QStringLiteral("backupStatusSection");
    static inline const QString kObservedName = QStringLiteral("backupObservedAt");
    static inline const QString kDestinationsName = QStringLiteral("backupDestinations");
    static inline const QString kLatestName = QStringLiteral("backupLatestPath");
    static inline const QString kStatusName = QStringLiteral("backupStatus");
    static inline const QString kSampleName = QStringLiteral("backupChooseSample");
    static inline const QString kSampleResultName = QStringLiteral("backupSampleResult");
    static inline const QString kSamplePathName = QStringLiteral("backupSamplePath");
    static inline const QString kNoBackupName = QStringLiteral("backupNone");
    static inline const QString kErrorBannerName = QStringLiteral("backupError");

    explicit BackupView(BackupInspection::Places places = {}, QWidget* parent = nullptr);
    ~BackupView() override;

    void setFileChooser(Chooser chooser);
    void setFolderChooser(Chooser chooser);

    // --- state, as shown ---
    const std::optional<BackupInspection>& report() const { return m_report; }
    const std::optional<VerifiedSampleCopy>& sample() const { return m_sample; }
    const std::optional<QString>& error() const { return m_error; }
    // The note shown where the machine has no backup to read; absent otherwise.
    const std::optional<QString>& noBackupMessage() const { return m_noBackupMessage; }
    bool working() const { return m_working; }

    // Runs the inspection again (the button "刷新").
    void refresh();

signals:
    // An inspection or a restore ended.
    void idle();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void chooseSample();
    void refreshView();

    BackupInspection::Places m_places;
    Chooser m_fileChooser;
    Chooser m_folderChooser;
    CancellationToken m_token;

    std::optional<BackupInspection> m_report;
    std::optional<VerifiedSampleCopy> m_sample;
    std::optional<QString> m_error;
    std::optional<QString> m_noBackupMessage;
    bool m_working = false;
    bool m_started = false;

    KitButton* m_refresh = nullptr;
    QWidget* m_statusSection = nullptr;
    KitLabel* m_observed = nullptr;
    KitLabel* m_destinations = nullptr;
    InventoryPathRow* m_latest = nullptr;
    QWidget* m_statusRow = nullptr;
    KitLabel* m_status = nullptr;
    InventoryEmptyState* m_noBackup = nullptr;
    QWidget* m_sampleSection = nullptr;
    KitButton* m_sampleButton = nullptr;
    QWidget* m_sampleResult = nullptr;
    KitLabel* m_sampleDate = nullptr;
    InventoryPathRow* m_samplePath = nullptr;
    InventoryStatusBanner* m_errorBanner = nullptr;
};

} // namespace veldmark
