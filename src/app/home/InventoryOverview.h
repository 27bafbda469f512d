// The home screen: the folder panel on the left, the search bar and the tool grid on the right. It holds no
// model: the main window hands it plain values and callbacks, and every user action goes back through one.
// Also the catalogue of the sixteen tools (InventoryOverview::Tool) with their groups and the pin rule.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"
#include "engine/inventory/InventorySource.h"
#include "engine/monitor/SystemPulseReadings.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace veldmark {

class FolderPanel;
class KitButton;
class ModelClock;
class SystemPulse;
class ToolLauncher;

class InventoryOverview : public QWidget {
    Q_OBJECT
public:
    // --- the tool catalogue ---

    // Case order is the order of allTools() and of the unpinned part of ordered().
    enum class Tool {
        workspaces,
        clips,
        renames,
        projects,
        development,
        applications,
        startup,
        memory,
        shell,
        assistant,
        collections,
        archiveRecords,
        history,
        reconciliation,
        backup,
        diagnostics,
    };

    static const QList<Tool>& allTools();
    // The stored identifier: the case name.
    static QString rawValue(Tool tool);
    // Exact, case-sensitive match of a case name; nullopt for any other text.
    static std::optional<Tool> toolFromRawValue(const QString& text);
    static QString title(Tool tool);
    static QString subtitle(Tool tool);
    static QString symbol(Tool tool);
    // Extra search words, separated by single spaces.
    static QString keywords(Tool tool);
    static KitColor tint(Tool tool);

    // The tools a stored pin text names, in text order, each once; unknown, empty and untrimmed parts drop.
    static QList<Tool> pinned(const QString& text);
    // All sixteen tools: the pinned ones in the text's order, then the rest in case order.
    static QList<Tool> ordered(const QString& text);
    // The pin text after unpinning `tool`, or pinning it at the end; always in normalised form.
    static QString toggled(const QString& text, Tool tool);

    // --- the face ---

    // What the window shows; pushed again whenever any of it may have changed.
    struct Values {
        QList<InventorySource> sources;
        std::optional<QUuid> sourceID;
        std::optional<qsizetype> fileCount; // entries of the selected folder's current inventory
        bool loading = false;               // the selected folder is being scanned
        std::optional<QString> error;       // the selected folder's error
        bool ready = false;                 // the store is open
        QHash<QUuid, QString> sourceErrors;
        std::optional<QUuid> scanningID;
        std::optional<QString> shortcutError;
    };

    // What the user's actions call. An empty action marks a feature not built yet: its control is disabled.
    struct Actions {
        std::function<void(const std::optional<QUuid>&)> setSourceID;
        std::function<void()> chooseDirectory;
        std::function<void()> browse;
        std::function<void(Tool)> openTool;
        std::function<bool(Tool)> toolAvailable;
        std::function<void()> openGlobalSearch;
        std::function<void()> settings;
        std::function<void(const QUuid&)> rescanSource;
        std::function<void()> openDiskAnalysis;
        std::function<void(bool, const QUuid&)> toggleDocumentSearch;
        std::function<void(const InventorySource&)> removeSource;
        std::function<void()> pauseScan;
        std::function<void()> largeFiles;
        std::function<void()> recentFiles;
        QKeySequence globalSearchKey;
        QKeySequence settingsKey;
        // What the pulse card's readings loop runs on (a null clock is the system clock).
        std::shared_ptr<ModelClock> pulseClock;
        SystemPulseReadings::Readers pulseReaders = SystemPulseReadings::Readers::system();
    };

    // A folder's name: its path's last component; "/" for the root.
    static QString folderName(const QString& path);

    // Layout figures of a face `width` × `height` points large.
    static int folderColumnWidth(int width);
    static int sideMargin(int width);
    static bool compactMode(int height);
    static int toolGridWidth(int width);

    explicit InventoryOverview(Actions actions, QWidget* parent = nullptr);
    ~InventoryOverview() override;

    void setValues(const Values& values);
    const Values& values() const { return m_values; }

    // The children tests and the window drive.
    FolderPanel* folderPanel() const { return m_panel; }
    ToolLauncher* toolLauncher() const { return m_launcher; }
    QWidget* searchBar() const { return m_searchBar; }
    QWidget* shortcutWarning() const { return m_shortcutWarning; }
    SystemPulse* pulse() const { return m_pulse; }
    // The figures the face is laid out with now.
    int currentSideMargin() const { return m_sideMargin; }
    bool currentlyCompact() const { return m_compact; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyLayout();

    Actions m_actions;
    Values m_values;
    FolderPanel* m_panel;
    QScrollArea* m_scroll;
    QWidget* m_quickContent;
    QVBoxLayout* m_quickLayout;
    QLayout* m_centred;
    SystemPulse* m_pulse;
    QWidget* m_stack;
    QVBoxLayout* m_stackLayout;
    QWidget* m_shortcutWarning;
    QWidget* m_searchBar;
    ToolLauncher* m_launcher;
    int m_sideMargin = 0;
    bool m_compact = false;
};

enum class ToolGroup { library, development, system };

namespace ToolGroups {

const QList<ToolGroup>& allCases();
// The group's heading, its only text.
QString rawValue(ToolGroup group);
std::optional<ToolGroup> fromRawValue(const QString& text);
const QList<InventoryOverview::Tool>& members(ToolGroup group);

} // namespace ToolGroups

} // namespace veldmark
