// The sheet "卸载应用 · …" over the development sheet: the plan for one inventoried application (its identity,
// the route, the leftovers found and the paths to review), the route's action (the application to the 回收站
// after a confirmation, or its vendor's uninstaller opened after its signature is checked again), re-checks of
// the install location, the ticked leftovers to the 回收站 after a second confirmation, every outcome, and the
// plain-text report on the clipboard.
// Thread rules: main thread only. Every engine call runs on the global pool on captured values; one operation
// at a time, and a request made while one runs is dropped. The opening task is cancelled when the sheet goes;
// an action runs to its end while the sheet is up (the sheet cannot close while busy).
#pragma once

#include "app/kit/SheetDialog.h"
#include "app/uninstall/UninstallServices.h"
#include "engine/core/CancellationToken.h"
#include "engine/development/DevelopmentInventory.h"
#include "engine/development/InstalledTool.h"
#include "engine/uninstall/ApplicationUninstall.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QStandardItemModel;
class QVBoxLayout;

namespace veldmark {

class InventoryPathRow;
class InventoryStatusBanner;
class KitCardList;
class KitButton;
class KitLabel;
class Pasteboard;
class Workspace;

class ApplicationUninstallView : public SheetDialog {
    Q_OBJECT
public:
    using Item = ApplicationUninstall::Item;
    using Outcome = ApplicationUninstall::Outcome;
    using Residue = ApplicationUninstall::Residue;

    struct Inputs {
        InstalledTool tool;
        std::optional<QStringList> roots; // where other copies are looked for; the default folders when none
        std::function<void()> refresh;    // the opener reads its inventory again
        // Whose home and folders are read: the running user's, or a fixture machine in tests.
        DevelopmentInventory::Machine machine = DevelopmentInventory::Machine::current();
        UninstallServices services;
        Workspace* workspace = nullptr; // the program's when null
    };

    static inline const QString kName = QStringLiteral("uninstallSheet");
    static inline const QString kLocationName = QStringLiteral("uninstallLocation");
    static inline const QString kOpenedVendorName = QStringLiteral("uninstallOpenedVendor");
    static inline const QString kRouteName = QStringLiteral("uninstallRoute");
    static inline const QString kVendorName = QStringLiteral("uninstallVendor");         // "已核实厂商签名" rows
    static inline const QString kOpenVendorName = QStringLiteral("uninstallOpenVendor"); // their buttons
    static inline const QString kProgramName = QStringLiteral("uninstallProgram");       // the program's row
    static inline const QString kCommandName = QStringLiteral("uninstallCommand");       // the command shown
    static inline const QString kCopyCommandName = QStringLiteral("uninstallCopyCommand");
    static inline const QString kManualName = QStringLiteral("uninstallManual");
    static inline const QString kRemoveName = QStringLiteral("uninstallRemove");
    static inline const QString kRecheckName = QStringLiteral("uninstallRecheck");
    static inline const QString kRetryName = QStringLiteral("uninstallRetry");
    static inline const QString kLeftoverHeaderName = QStringLiteral("uninstallLeftoverHeader");
    static inline const QString kNoLeftoversName = QStringLiteral("uninstallNoLeftovers");
    static inline const QString kLeftoversName = QStringLiteral("uninstallLeftovers");
    static inline const QString kSelectAllName = QStringLiteral("uninstallSelectAll");
    static inline const QString kCleanName = QStringLiteral("uninstallClean");
    static inline const QString kReviewSectionName = QStringLiteral("uninstallReviewSection");
    static inline const QString kReviewName = QStringLiteral("uninstallReview");
    static inline const QString kResultSectionName = QStringLiteral("uninstallResultSection");
    static inline const QString kRecheckLeftoversName = QStringLiteral("uninstallRecheckLeftovers");
    static inline const QString kCopyReportName = QStringLiteral("uninstallCopyReport");
    static inline const QString kOutcomeSectionName = QStringLiteral("uninstallOutcomeSection");
    static inline const QString kOutcomesName = QStringLiteral("uninstallOutcomes");
    static inline const QString kErrorName = QStringLiteral("uninstallError");
    static inline const QString kConfirmationName = QStringLiteral("uninstallConfirmation");

    static QString runningMessage(const QString& name);
    static inline const QString kStillPresent = QStringLiteral("应用原位置仍有项目。若使用厂商卸载器，请完成卸载后再核对。");

    explicit ApplicationUninstallView(Inputs inputs, QWidget* parent = nullptr);
    ~ApplicationUninstallView() override;

    bool isBusy() const { return m_busy; }
    const std::optional<ApplicationUninstall>& plan() const { return m_plan; }
    const std::optional<Residue>& residue() const { return m_residue; }
    const QSet<QString>& selected() const { return m_selected; }
    const QList<Outcome>& outcomes() const { return m_outcomes; }
    const QList<Item>& absentAfterRemoval() const { return m_absent; }
    const std::optional<QString>& vendor() const { return m_vendor; }
    // The command shown for the user to run, when no software centre could be opened.
    const std::optional<QString>& command() const { return m_command; }
    bool isRemoved() const { return m_removed; }
    const std::optional<QString>& error() const { return m_error; }

    // --- what the sheet's controls do ---
    void prepare();
    void check();
    void openVendor(const Item& item);
    // Opens the confirmation of the application's removal or, once it is gone, of the ticked leftovers.
    void confirm();
    void setSelected(const QString& url, bool selected);
    void selectAll();
    void copyReport();
    void copyCommand();

signals:
    // An operation ended and the sheet shows its outcome (tests wait on it).
    void idle();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    struct Checked;
    struct Acted;
    void build();
    // Runs `work` on the pool unless busy; `apply` then takes its result on the main thread.
    void run(std::function<Acted()> work, std::function<void(const Acted&)> apply = {});
    void finish(const Acted& acted);
    void applyCheck(const Checked& checked, bool quietWhilePresent);
    void confirmed();
    void becameActive();
    void refreshView();
    void rebuildRoute();
    void packageBlock(const Item& item, const PackageOwner& package);
    void write(const QString& text);
    void rebuildLeftovers();
    void rebuildLists();
    void rebuildReview();
    void rebuildOutcomes();

    Inputs m_inputs;
    std::shared_ptr<const CodeSigning> m_signing;
    std::shared_ptr<RunningApplications> m_running;
    std::optional<ApplicationUninstall> m_plan;
    std::optional<Residue> m_residue;
    QSet<QString> m_selected;
    QList<Outcome> m_outcomes;
    QList<Item> m_absent;
    std::optional<QString> m_vendor;
    std::optional<QString> m_command;
    bool m_removed = false;
    bool m_busy = false;
    bool m_started = false;
    std::optional<QString> m_error;
    CancellationToken m_openToken; // the opening task's, cancelled when the sheet goes
    std::optional<Residue> m_shownResidue; // what the lists show
    bool m_shownRemoved = false;

    QWidget* m_form = nullptr;
    InventoryPathRow* m_location = nullptr;
    InventoryPathRow* m_program = nullptr;
    InventoryPathRow* m_openedVendor = nullptr;
    QWidget* m_commandBlock = nullptr;
    KitLabel* m_commandText = nullptr;
    QWidget* m_route = nullptr;
    QVBoxLayout* m_routeLayout = nullptr;
    KitButton* m_recheck = nullptr;
    KitButton* m_retry = nullptr;
    QWidget* m_leftoverSection = nullptr;
    KitLabel* m_leftoverHeader = nullptr;
    KitLabel* m_noLeftovers = nullptr;
    KitCardList* m_leftovers = nullptr;
    QStandardItemModel* m_leftoverModel = nullptr;
    QWidget* m_leftoverActions = nullptr;
    KitButton* m_selectAll = nullptr;
    KitButton* m_clean = nullptr;
    QWidget* m_reviewSection = nullptr;
    KitLabel* m_reviewHeader = nullptr;
    KitCardList* m_review = nullptr;
    QStandardItemModel* m_reviewModel = nullptr;
    QWidget* m_resultSection = nullptr;
    QWidget* m_outcomeSection = nullptr;
    KitCardList* m_outcomeList = nullptr;
    QStandardItemModel* m_outcomeModel = nullptr;
    InventoryStatusBanner* m_banner = nullptr;
};

} // namespace veldmark
