// The sheet "包管理器操作 · …" over the development sheet: the user picks an update or an uninstall of one global
// npm, Homebrew or pipx package, asks for the impact check, and only when it finds no confirmed reference sees the
// exact command and confirms it; the manager runs without a shell and the workspace reloads its inventory.
// Thread rules: main thread only. The check runs on the global pool (never cancelled), the manager too; while
// either runs the sheet is busy and cannot close. Quitting the program ends a running manager's process group.
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/core/CancellationToken.h"
#include "engine/development/DevelopmentProject.h"
#include "engine/development/InstalledTool.h"
#include "engine/development/ProjectLocation.h"
#include "engine/inventory/InventorySource.h"
#include "engine/workspace/PackageAction.h"
#include "engine/workspace/PackageImpact.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLineEdit;
class QListView;
class QStringListModel;
class QVBoxLayout;

namespace veldmark {

class InventoryStatusBanner;
class KitButton;
class KitSegmentedControl;
class KitTextField;
class Workspace;

class PackageActionView : public SheetDialog {
    Q_OBJECT
public:
    struct Inputs {
        InstalledTool tool;
        std::optional<DevelopmentProject> project; // the project open in the workspace
        QList<ProjectLocation> projects;           // searched only when `sources` is empty
        QList<InventorySource> sources;            // projects are discovered from them afresh at each check
        // Asks the workspace to reload its inventory and to hand the reloaded records to the callback once the
        // reload ends (nullopt when it failed).
        std::function<void(std::function<void(const std::optional<QList<InstalledTool>>&)>)> refresh;
        PackageAction::Operation operation = PackageAction::Operation::uninstall;
        QString home;                              // the user's home: the shells' folders and the manager's HOME
        QProcessEnvironment environment;           // where the shells' configuration folders are
        QStringList pipxCandidates;                // where pipx is looked for, in order
        Workspace* workspace = nullptr;            // the program's when null
        DiskUsageAccumulator::EntryFault usageFault; // stands in for the installation's measurement in tests
    };

    static inline const QString kName = QStringLiteral("packageActionSheet");
    static inline const QString kOperationName = QStringLiteral("packageOperation");
    static inline const QString kVersionName = QStringLiteral("packageVersion");
    static inline const QString kPreviewName = QStringLiteral("packagePreview");
    static inline const QString kImpactName = QStringLiteral("packageImpact");
    static inline const QString kNoConfirmedName = QStringLiteral("packageNoConfirmed");
    static inline const QString kConfirmedName = QStringLiteral("packageConfirmed");
    static inline const QString kPossibleName = QStringLiteral("packagePossible");
    static inline const QString kUsageName = QStringLiteral("packageUsage");
    static inline const QString kSharedName = QStringLiteral("packageShared");
    static inline const QString kProblemsName = QStringLiteral("packageProblems");
    static inline const QString kProblemListName = QStringLiteral("packageProblemList");
    static inline const QString kConfirmSectionName = QStringLiteral("packageConfirmSection");
    static inline const QString kCommandName = QStringLiteral("packageCommand");
    static inline const QString kArgumentsName = QStringLiteral("packageArguments");
    static inline const QString kConfirmName = QStringLiteral("packageConfirm");
    static inline const QString kStatusName = QStringLiteral("packageStatus");
    // A row of the target's facts is named by this and its label.
    static inline const QString kFactName = QStringLiteral("packageFact-");

    // The label of a kind when a record names no origin.
    static QString kindLabel(InstalledTool::Kind kind);

    explicit PackageActionView(Inputs inputs, QWidget* parent = nullptr);
    ~PackageActionView() override;

    bool isBusy() const { return m_checking || m_running; }
    PackageAction::Operation operation() const { return m_operation; }
    const std::optional<PackageImpact>& impact() const { return m_impact; }
    const std::optional<PackageAction>& preview() const { return m_preview; }
    const std::optional<QString>& status() const { return m_status; }

    KitSegmentedControl* operationPicker() const { return m_picker; }
    QLineEdit* versionEdit() const;
    KitButton* previewButton() const { return m_previewButton; }
    KitButton* confirmButton() const { return m_confirm; }

signals:
    // A check or a run ended and the sheet shows its outcome (tests wait on it).
    void idle();

private:
    void buildTarget(QVBoxLayout* column);
    void buildChoice(QVBoxLayout* column);
    void inputsChanged();
    void prepare();
    void execute();
    void refreshView();
    // What the reloaded records show of the package after a run whose exit text is `exited`.
    void reportRecords(const QString& exited, const std::optional<QList<InstalledTool>>& tools);
    void rebuildImpact();
    void rebuildConfirm();

    Inputs m_inputs;
    QList<PackageAction::Operation> m_operations;
    PackageAction::Operation m_operation;
    QString m_version;
    std::optional<PackageAction> m_preview;
    std::optional<QString> m_status;
    bool m_running = false;
    bool m_checking = false;
    std::optional<PackageImpact> m_impact;
    CancellationToken m_checkToken; // never cancelled: a check always finishes
    CancellationToken m_runToken;   // cancelled only when the program quits or the sheet goes

    KitSegmentedControl* m_picker = nullptr;
    QWidget* m_versionRow = nullptr;
    KitTextField* m_versionField = nullptr;
    KitButton* m_previewButton = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_impactSection = nullptr;
    QWidget* m_confirmSection = nullptr;
    KitButton* m_confirm = nullptr;
    InventoryStatusBanner* m_banner = nullptr;
};

} // namespace veldmark
