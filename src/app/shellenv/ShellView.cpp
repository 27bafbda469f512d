#include "app/shellenv/ShellView.h"

#include "app/kit/FolderChooser.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitMenuButton.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/KitWidgets.h"
#include "app/model/Settings.h"
#include "app/shellenv/ShellCommandPage.h"
#include "app/shellenv/ShellConfigurationPage.h"
#include "app/shellenv/ShellVariablesEditor.h"
#include "engine/core/FileSystem.h"
#include "engine/history/OperationJournal.h"
#include "platform/FreedesktopTrash.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace veldmark {

namespace {

using Shell = ShellDiagnostics::Shell;

// The clipboard's own failures.
class ClipboardError : public Error {
public:
    enum class Kind { write, unmodified, empty };
    explicit ClipboardError(Kind kind) : Error(message(kind)) {}

private:
    static QString message(Kind kind) {
        switch (kind) {
        case Kind::write: return QStringLiteral("无法写入剪贴板。");
        case Kind::unmodified: return QStringLiteral("剪贴板还没有新结果，请在终端运行复制的命令。");
        case Kind::empty: return QStringLiteral("剪贴板中没有可读取的文本。");
        }
        return {};
    }
};

// A new declaration whose name the page's list already holds.
class ExistingDeclarationError : public Error {
public:
    explicit ExistingDeclarationError(bool alias)
        : Error(alias ? QStringLiteral("配置中已有同名别名。请从对应行打开修改。")
                      : QStringLiteral("配置中已有同名变量。请从对应行打开修改。")) {}
};

QString subtitle(Shell shell) {
    return QStringLiteral("查看与修改 ") + ShellDiagnostics::rawValue(shell) +
           QStringLiteral(" 启动配置，支持差异预览与新会话核验");
}

// A folder with its links resolved, or as written when it cannot be resolved (it may not exist).
QString resolvedFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

} // namespace

ShellView::HandBackError::HandBackError(const QString& program)
    : Error(QStringLiteral("未找到 ") + program + QStringLiteral("，无法把终端结果带回剪贴板。")) {}

ShellView::ShellView(Inputs inputs, ShellEdits& lastEdits, QWidget* parent)
    : SheetDialog(QStringLiteral("终端与变量"), QString(), QStringLiteral("terminal"), InventoryAppearance::teal,
                  QStringLiteral("完成"), parent),
      m_inputs(std::move(inputs)), m_lastEdits(lastEdits) {
    setObjectName(QStringLiteral("shell"));
    setMinimumSize(740, kMinimumHeight);
    resize(820, 680);
    m_pasteboard = m_inputs.services.pasteboard ? m_inputs.services.pasteboard() : std::make_unique<SystemPasteboard>();

    const DevelopmentInventory::Machine& machine = m_inputs.services.machine;
    m_state.command = m_inputs.command;
    if (m_inputs.searchTarget) {
        const auto& [shell, declaration] = *m_inputs.searchTarget;
        m_state.shell = shell;
        m_state.query = declaration.name;
        m_state.directory = QFileInfo(declaration.file).absolutePath();
    } else {
        m_state.shell = ShellRules::shellOf(machine.environment);
        m_state.directory = ShellDiagnostics::configurationDirectory(m_state.shell, machine.home, machine.environment);
    }
    if (m_inputs.opensDiagnosis) {
        m_state.page = ShellPage::command;
    } else if (m_inputs.searchTarget && m_inputs.searchTarget->second.isAlias) {
        m_state.page = ShellPage::aliases;
    }
    build();
    refreshView();
}

ShellView::~ShellView() = default;

void ShellView::build() {
    m_shellPicker = new KitMenuButton(QString(), std::nullopt, this);
    m_shellPicker->setObjectName(kShellPickerName);
    m_shellPicker->setFixedWidth(96);
    auto* menu = new QMenu(m_shellPicker);
    auto* group = new QActionGroup(menu);
    for (Shell shell : ShellDiagnostics::allShells()) {
        QAction* action = menu->addAction(ShellDiagnostics::rawValue(shell));
        action->setObjectName(QStringLiteral("shell-") + ShellDiagnostics::rawValue(shell));
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, shell] { setShell(shell); });
    }
    m_shellPicker->setMenu(menu);
    header()->addControl(m_shellPicker);

    auto* bar = new KitBackdrop(InventoryAppearance::panel, this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 10, 20, 10);
    m_pageBar = new KitSegmentedControl(QStringLiteral("视图"), KitButton::ControlSize::regular, bar);
    m_pageBar->setObjectName(kPageBarName);
    for (ShellPage page : ShellRules::pages()) {
        m_pageBar->addSegment(ShellRules::title(page), std::nullopt,
                              QStringLiteral("shellPage-") + QString::number(int(page)));
    }
    m_pageBar->setFixedWidth(420);
    connect(m_pageBar, &KitSegmentedControl::currentChanged, this,
            [this](int index) { setPage(ShellRules::pages().value(index)); });
    barRow->addWidget(m_pageBar);
    barRow->addStretch(1);
    contentLayout()->addWidget(bar);
    contentLayout()->addWidget(new KitDivider(Qt::Horizontal, this));

    m_pages = new QStackedWidget(this);
    m_editor = new ShellVariablesEditor(*this, m_pages);
    m_configuration = new ShellConfigurationPage(*this, m_pages);
    m_commandPage = new ShellCommandPage(*this, m_pages);
    m_pages->addWidget(m_editor);
    m_pages->addWidget(m_configuration);
    m_pages->addWidget(m_commandPage);
    contentLayout()->addWidget(m_pages, 1);

    m_banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::info, QString(), [this] { dismissBanner(); }, this);
    m_banner->setObjectName(kBannerName);
    contentLayout()->addWidget(m_banner);
}

void ShellView::showEvent(QShowEvent* event) {
    SheetDialog::showEvent(event);
    static const char* const kShown = "shellShown";
    if (!property(kShown).toBool()) {
        setProperty(kShown, true);
        refresh();
    }
}

// --- state ---

std::optional<ManagedVariableEdit> ShellView::activeEdit() const {
    const auto found = m_lastEdits.constFind(m_state.shell);
    if (found == m_lastEdits.constEnd()) {
        return std::nullopt;
    }
    if (resolvedFolder(QFileInfo(found->file).absolutePath()) != resolvedFolder(m_state.directory)) {
        return std::nullopt;
    }
    return *found;
}

const QList<ShellVariable>& ShellView::declarations() const {
    return onAliasPage() ? m_state.aliases : m_state.variables;
}

QList<ShellObservation> ShellView::shownObservations() const {
    const QString name = m_state.command.trimmed();
    QList<ShellObservation> shown;
    for (const ShellObservation& observation : m_state.observations.value(m_state.shell)) {
        if (observation.command == name) {
            shown.append(observation);
        }
    }
    return shown;
}

bool ShellView::event(QEvent* event) {
    const bool handled = SheetDialog::event(event);
    // Once the layout has taken in a change, the sheet grows rather than lay its content out below what it
    // needs (the edit panel under the table).
    if (event->type() == QEvent::LayoutRequest && layout()) {
        setMinimumHeight(std::max(kMinimumHeight, layout()->minimumSize().height()));
    }
    return handled;
}

void ShellView::refreshView() {
    header()->setSubtitle(subtitle(m_state.shell));
    m_shellPicker->setTitle(ShellDiagnostics::rawValue(m_state.shell));
    // Named by the shell it shows, as it reads.
    m_shellPicker->setAccessibleName(QStringLiteral("Shell：") + ShellDiagnostics::rawValue(m_state.shell));
    for (QAction* action : m_shellPicker->menu()->actions()) {
        action->setChecked(action->text() == ShellDiagnostics::rawValue(m_state.shell));
    }
    m_pageBar->setCurrentIndex(int(ShellRules::pages().indexOf(m_state.page)));
    switch (m_state.page) {
    case ShellPage::variables:
    case ShellPage::aliases:
        m_pages->setCurrentWidget(m_editor);
        m_editor->refresh();
        break;
    case ShellPage::configuration:
        m_pages->setCurrentWidget(m_configuration);
        m_configuration->refresh();
        break;
    case ShellPage::command:
        m_pages->setCurrentWidget(m_commandPage);
        m_commandPage->refresh();
        break;
    }
    if (m_state.error) {
        m_banner->setKind(InventoryStatusBanner::Kind::error);
        m_banner->setMessage(*m_state.error);
    } else if (m_state.feedback) {
        m_banner->setKind(InventoryStatusBanner::Kind::info);
        m_banner->setMessage(*m_state.feedback);
    }
    m_banner->setVisible(m_state.error || m_state.feedback);
    emit stateChanged();
}

void ShellView::run(const std::function<void()>& action) {
    m_state.error.reset();
    m_state.feedback.reset();
    try {
        action();
    } catch (const Error& error) {
        m_state.error = error.message();
    }
    refreshView();
}

// --- the frame ---

void ShellView::setShell(Shell shell) {
    if (shell == m_state.shell) {
        refreshView();
        return;
    }
    const DevelopmentInventory::Machine& machine = m_inputs.services.machine;
    m_state.shell = shell;
    m_state.directory = ShellDiagnostics::configurationDirectory(shell, machine.home, machine.environment);
    m_state.captureClipboard.reset();
    m_state.verificationClipboard.reset();
    m_state.verified.reset();
    closeEditor();
    m_state.error.reset();
    m_state.feedback.reset();
    reload();
    refreshView();
}

void ShellView::setPage(ShellPage page) {
    if (page == m_state.page) {
        refreshView();
        return;
    }
    m_state.page = page;
    m_state.query.clear();
    m_state.error.reset();
    m_state.feedback.reset();
    closeEditor();
    refreshView();
}

void ShellView::setQuery(const QString& query) {
    m_state.query = query;
    refreshView();
}

void ShellView::dismissBanner() {
    if (m_state.error) {
        m_state.error.reset();
    } else {
        m_state.feedback.reset();
    }
    refreshView();
}

void ShellView::reload() {
    m_state.preview.reset();
    const Shell shell = m_state.shell;
    const ShellDiagnostics::Inspection inspection =
        ShellDiagnostics::inspect(m_state.directory, true, shell, m_inputs.services.machine.systemRoot);
    m_state.variables = ShellDiagnostics::variables(m_state.directory, shell, false);
    m_state.aliases = ShellDiagnostics::variables(m_state.directory, shell, true);
    m_state.evidence = inspection.evidence;
    m_state.issues = inspection.issues;

    Settings& settings = Settings::shared();
    QMap<QString, QString> remembered = ShellRules::decodeFingerprints(settings.shellConfigurationFingerprints());
    m_state.changes = ShellRules::decodeChanges(settings.shellConfigurationChanges());
    ShellRules::detectChanges(remembered, m_state.changes, inspection.fingerprints, Date::now());
    settings.setShellConfigurationFingerprints(ShellRules::encodeFingerprints(remembered));
    settings.setShellConfigurationChanges(ShellRules::encodeChanges(m_state.changes));
    ++m_state.reading;
}

void ShellView::refresh() {
    m_state.error.reset();
    m_state.feedback.reset();
    reload();
    refreshView();
}

void ShellView::closeEditor() {
    m_state.preview.reset();
    m_state.editingVariable.reset();
    m_state.variable.clear();
    m_state.value.clear();
    m_state.editing = false;
}

void ShellView::cancelEditing() {
    closeEditor();
    refreshView();
}

void ShellView::chooseDirectory() {
    const FolderChooser& chooser = m_inputs.services.chooseFolder;
    const std::optional<QString> chosen =
        chooser ? chooser(this, m_state.directory)
                : veldmark::chooseFolder(this, QStringLiteral("选择配置目录"), m_state.directory, QStringLiteral("选择"));
    if (!chosen) {
        return;
    }
    m_state.directory = *chosen;
    closeEditor();
    m_state.verificationClipboard.reset();
    m_state.verified.reset();
    m_state.error.reset();
    m_state.feedback.reset();
    reload();
    refreshView();
}

void ShellView::openFile(const QString& path) {
    Workspace& workspace = m_inputs.services.workspace ? *m_inputs.services.workspace : Workspace::system();
    workspace.open(QUrl::fromLocalFile(path));
}

// --- the clipboard ---

quint64 ShellView::copyWithHandBack(const QString& text) {
    const ShellRules::HandBack handBack = ShellRules::handBack(m_inputs.services.machine.environment);
    const QString program = m_inputs.services.findProgram ? m_inputs.services.findProgram(handBack.program)
                                                          : QStandardPaths::findExecutable(handBack.program);
    if (program.isEmpty()) {
        throw HandBackError(handBack.program);
    }
    const QString copied = text + handBack.suffix;
    if (!m_pasteboard->replaceText(copied)) {
        throw ClipboardError(ClipboardError::Kind::write);
    }
    m_copied = copied;
    return m_pasteboard->changeCount();
}

QString ShellView::clipboardResult(const std::optional<quint64>& after) const {
    if (!after || *after == m_pasteboard->changeCount()) {
        throw ClipboardError(ClipboardError::Kind::unmodified);
    }
    const std::optional<QString> text = m_pasteboard->read().text;
    if (!text || text->isEmpty()) {
        throw ClipboardError(ClipboardError::Kind::empty);
    }
    // Where the desktop reports our own copy late (Wayland), the count moved without a result.
    if (*text == m_copied) {
        throw ClipboardError(ClipboardError::Kind::unmodified);
    }
    return *text;
}

// --- the diagnosis ---

void ShellView::setCommand(const QString& command) {
    m_state.command = command;
    m_state.captureClipboard.reset();
    m_state.feedback.reset();
    m_state.error.reset();
    refreshView();
}

void ShellView::copyCapture() {
    run([this] {
        const QString name = m_state.command.trimmed();
        const QString probe = ShellDiagnostics::captureCommand(name, m_state.shell);
        m_state.captureClipboard = copyWithHandBack(probe);
        m_state.feedback = QStringLiteral("诊断命令已复制，请在要检查的 ") + ShellDiagnostics::rawValue(m_state.shell) +
                           QStringLiteral(" 会话中运行。");
    });
}

void ShellView::importCapture() {
    run([this] {
        const QString text = clipboardResult(m_state.captureClipboard);
        const QString name = m_state.command.trimmed();
        const ShellObservation observation = ShellDiagnostics::observation(text, name);
        m_state.observations[m_state.shell].prepend(observation);
        m_state.captureClipboard.reset();
        m_state.feedback = QStringLiteral("已读取 ") + name + QStringLiteral(" 的会话结果。");
    });
}

// --- the editor ---

void ShellView::startEditing(const std::optional<ShellVariable>& declaration) {
    m_state.preview.reset();
    m_state.error.reset();
    m_state.feedback.reset();
    m_state.editingVariable = declaration;
    m_state.variable = declaration ? declaration->name : QString();
    m_state.value = declaration ? declaration->value : QString();
    m_state.editing = true;
    refreshView();
}

void ShellView::setVariable(const QString& text) {
    if (text == m_state.variable) {
        return;
    }
    m_state.variable = text;
    m_state.preview.reset();
    refreshView();
}

void ShellView::setValue(const QString& text) {
    if (text == m_state.value) {
        return;
    }
    m_state.value = text;
    m_state.preview.reset();
    refreshView();
}

void ShellView::buildPreview() {
    run([this] {
        const QString name = m_state.variable.trimmed();
        if (!m_state.editingVariable) {
            for (const ShellVariable& declaration : declarations()) {
                if (declaration.name == name) {
                    throw ExistingDeclarationError(onAliasPage());
                }
            }
        }
        m_state.preview = ManagedVariableEdit::plan(m_state.directory, name, m_state.value, m_state.shell,
                                                    m_state.editingVariable, onAliasPage());
    });
}

void ShellView::cancelPreview() {
    m_state.preview.reset();
    refreshView();
}

QString ShellView::journalFolder() const {
    return m_inputs.services.journal.isEmpty() ? FileSystem::applicationDataFolder() + QStringLiteral("/.operation-history")
                                               : m_inputs.services.journal;
}

void ShellView::confirmWrite() {
    if (!m_state.preview) {
        return;
    }
    run([this] {
        const ManagedVariableEdit edit = *m_state.preview;
        // The record is on disk for good before the file changes; without it nothing is written.
        JournalSystem& system = m_inputs.services.system ? *m_inputs.services.system : JournalSystem::posix();
        OperationJournal(journalFolder(), system).remember(edit);
        edit.apply(system);
        m_lastEdits.insert(m_state.shell, edit);
        closeEditor();
        m_state.verified.reset();
        m_state.verificationClipboard.reset();
        reload();
        m_state.feedback = QStringLiteral("已写入 ") + QFileInfo(edit.file).fileName() +
                           QStringLiteral("。可在新的 Shell 会话中核对。");
    });
}

void ShellView::copyVerification() {
    const std::optional<ManagedVariableEdit> edit = activeEdit();
    if (!edit || edit->isAlias) {
        return;
    }
    run([this, &edit] {
        m_state.verificationClipboard = copyWithHandBack(edit->verificationCommand());
        m_state.verified.reset();
        m_state.feedback = QStringLiteral("验证命令已复制，请在新开的 ") + ShellDiagnostics::rawValue(m_state.shell) +
                           QStringLiteral(" 会话中运行。");
    });
}

void ShellView::readVerification() {
    const std::optional<ManagedVariableEdit> edit = activeEdit();
    if (!edit || !m_state.verificationClipboard) {
        return;
    }
    run([this, &edit] {
        const QString text = clipboardResult(m_state.verificationClipboard);
        m_state.verified = edit->verify(text);
        m_state.verificationClipboard.reset();
    });
}

void ShellView::undo() {
    const std::optional<ManagedVariableEdit> edit = activeEdit();
    if (!edit) {
        return;
    }
    run([this, &edit] {
        FreedesktopTrash trash;
        edit->revert(trash, m_inputs.services.system ? *m_inputs.services.system : JournalSystem::posix());
        m_lastEdits.remove(m_state.shell);
        m_state.verified.reset();
        m_state.verificationClipboard.reset();
        reload();
        m_state.feedback = QStringLiteral("已撤销 ") + edit->name + QStringLiteral(" 的写入");
    });
}

} // namespace veldmark
