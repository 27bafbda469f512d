// The sheet "终端与变量": the start-up files of one shell (zsh, bash or fish) on four pages (variables, aliases,
// where the configuration comes from, and a command's diagnosis), each reading done again on demand, start-up
// files changed outside the program remembered in two settings, and one variable or alias at a time written
// through a preview, a journal record, a compare-then-swap write, a check in a new session and an undo.
// The program never runs a shell: probes and checks go to the clipboard, the user runs them in a terminal, and
// the sheet reads the tagged result line back.
// Thread rules: main thread only, all of it; the start-up files are small and read synchronously.
#pragma once

#include "app/kit/SheetDialog.h"
#include "app/shellenv/ShellRules.h"
#include "engine/development/DevelopmentInventory.h"
#include "engine/shellenv/ManagedVariable.h"
#include "engine/shellenv/ShellDiagnostics.h"
#include "engine/shellenv/ShellVariable.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QStackedWidget;

namespace veldmark {

class InventoryStatusBanner;
class JournalSystem;
class KitMenuButton;
class KitSegmentedControl;
class Pasteboard;
class ShellCommandPage;
class ShellConfigurationPage;
class ShellVariablesEditor;
class Workspace;

// The last written edit of each shell; the main window owns it so that it outlives the sheet.
using ShellEdits = QMap<ShellDiagnostics::Shell, ManagedVariableEdit>;

// Everything the sheet shows, as one plain value.
struct ShellState {
    ShellPage page = ShellPage::variables;
    ShellDiagnostics::Shell shell = ShellDiagnostics::Shell::zsh;
    QString directory; // the folder whose start-up files are read
    QList<ShellEvidence> evidence;
    QList<ScanIssue> issues;
    QString query;   // filter of the variable, alias and configuration pages
    QString command; // as typed on the diagnosis page
    QMap<ShellDiagnostics::Shell, QList<ShellObservation>> observations; // newest first
    std::optional<quint64> captureClipboard;      // the clipboard's count right after the probe was copied
    std::optional<quint64> verificationClipboard; // the same after a verification line was copied
    QString variable; // name field of the edit form
    QString value;    // value field of the edit form
    QList<ShellVariable> variables;
    QList<ShellVariable> aliases;
    std::optional<ShellVariable> editingVariable; // absent while adding
    bool editing = false;
    std::optional<ManagedVariableEdit> preview;
    std::optional<QString> error;
    std::optional<bool> verified;
    std::optional<QString> feedback;
    QList<ConfigChange> changes; // newest first
    int reading = 0;             // counts the readings, so the pages know when their lists are new
};

// What the sheet works with besides the window's values: whose files, which journal, which clipboard. The main
// window keeps one (tests replace its parts).
struct ShellServices {
    // Lets the user pick a folder, starting in `start`; nullopt when cancelled.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;

    // The home, environment (SHELL, ZDOTDIR, XDG_CONFIG_HOME, WAYLAND_DISPLAY) and system root.
    DevelopmentInventory::Machine machine = DevelopmentInventory::Machine::current();
    // The operation journal's folder; the program's own when empty.
    QString journal;
    // The system calls of the journal record and of the write and undo; the real ones when null.
    JournalSystem* system = nullptr;
    // The clipboard; the system's when empty.
    std::function<std::unique_ptr<Pasteboard>()> pasteboard;
    // The folder panel; Qt's folder dialog when empty.
    FolderChooser chooseFolder;
    // Opens start-up files; the program's when null.
    Workspace* workspace = nullptr;
    // Finds a program on PATH as a terminal would; QStandardPaths::findExecutable when empty.
    std::function<QString(const QString& name)> findProgram;
};

class ShellView : public SheetDialog {
    Q_OBJECT
public:
    using FolderChooser = ShellServices::FolderChooser;

    using Services = ShellServices;

    // What the main window hands over.
    struct Inputs {
        QString command = QStringLiteral("node");
        bool opensDiagnosis = false;
        std::optional<std::pair<ShellDiagnostics::Shell, ShellVariable>> searchTarget;
        Services services;
    };

    // The copy program (xclip or wl-copy) is not on PATH.
    class HandBackError : public Error {
    public:
        explicit HandBackError(const QString& program);
    };

    static inline const QString kShellPickerName = QStringLiteral("shellPicker");
    static inline const QString kPageBarName = QStringLiteral("shellPages");
    static inline const QString kBannerName = QStringLiteral("shellBanner");

    // `lastEdits` must outlive the sheet.
    ShellView(Inputs inputs, ShellEdits& lastEdits, QWidget* parent = nullptr);
    ~ShellView() override;

    const ShellState& state() const { return m_state; }
    const Inputs& inputs() const { return m_inputs; }
    const ShellEdits& lastEdits() const { return m_lastEdits; }
    ShellVariablesEditor* editor() const { return m_editor; }
    ShellConfigurationPage* configurationPage() const { return m_configuration; }
    ShellCommandPage* commandPage() const { return m_commandPage; }

    // The last written edit of the shell shown, while the folder shown is its folder (links resolved).
    std::optional<ManagedVariableEdit> activeEdit() const;
    // The declarations of the page's list (aliases on the alias page, else variables).
    const QList<ShellVariable>& declarations() const;
    bool onAliasPage() const { return m_state.page == ShellPage::aliases; }

    // --- the frame ---
    void setShell(ShellDiagnostics::Shell shell);
    void setPage(ShellPage page);
    void setQuery(const QString& query);
    void dismissBanner();
    // Reads everything of the shell and folder again; records start-up files changed since the last reading.
    void reload();
    // The refresh buttons: both banners go, then a reading.
    void refresh();
    // Ends any editing: the form, its fields and the preview.
    void closeEditor();
    // The form's "取消": closeEditor(), shown.
    void cancelEditing();
    // Asks for another configuration folder and reads it; nothing when cancelled.
    void chooseDirectory();
    void openFile(const QString& path);

    // --- the diagnosis ---
    void setCommand(const QString& command);
    void copyCapture();
    void importCapture();
    // The results shown for the typed name and the shell, newest first.
    QList<ShellObservation> shownObservations() const;

    // --- the editor ---
    void startEditing(const std::optional<ShellVariable>& declaration);
    void setVariable(const QString& text);
    void setValue(const QString& text);
    void buildPreview();
    void cancelPreview();
    void confirmWrite();
    void copyVerification();
    void readVerification();
    void undo();

signals:
    // The state changed (the pages follow it; tests wait on it).
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    static constexpr int kMinimumHeight = 540;
    void build();
    void refreshView();
    // The action wrapper: both banners go, the action runs, a thrown error becomes the error banner.
    void run(const std::function<void()>& action);
    // Puts `text` plus the hand-back suffix on the clipboard and returns the clipboard's count after it.
    quint64 copyWithHandBack(const QString& text);
    // The clipboard's new text since `after`; throws the clipboard errors.
    QString clipboardResult(const std::optional<quint64>& after) const;
    QString journalFolder() const;

    Inputs m_inputs;
    ShellEdits& m_lastEdits;
    ShellState m_state;
    std::unique_ptr<Pasteboard> m_pasteboard;
    // The last text we copied: a clipboard that moved but holds it still has no result.
    QString m_copied;

    KitMenuButton* m_shellPicker = nullptr;
    KitSegmentedControl* m_pageBar = nullptr;
    QStackedWidget* m_pages = nullptr;
    ShellVariablesEditor* m_editor = nullptr;
    ShellConfigurationPage* m_configuration = nullptr;
    ShellCommandPage* m_commandPage = nullptr;
    InventoryStatusBanner* m_banner = nullptr;
};

} // namespace veldmark
