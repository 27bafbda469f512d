#include "app/development/PackageActionView.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryPathRow.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/KitTextField.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QPointer>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace veldmark {

using Operation = PackageAction::Operation;
using Kind = InstalledTool::Kind;

namespace {

const QString kBlocked = QStringLiteral("已核实引用此安装，请先处理引用。");

KitLabel* label(const QString& text, const KitColor& color, TextStyle style, QWidget* parent,
                std::optional<QFont::Weight> weight = std::nullopt) {
    auto* shown = new KitLabel(parent);
    shown->setFullText(text);
    shown->setColor(color);
    shown->setFontFactory([style, weight] { return TextStyles::font(style, weight); });
    return shown;
}

// A titled section of the form: the title over a card; returns the card's rows.
QVBoxLayout* section(const QString& title, QVBoxLayout* column, QWidget* parent) {
    KitLabel* header = label(title, InventoryAppearance::secondary, TextStyle::caption, parent, QFont::DemiBold);
    header->setAccessibleName(title);
    column->addWidget(header);
    auto* card = new InventoryCard(12, 10, InventoryAppearance::elevated, InventoryAppearance::cardBorder, parent);
    card->contentLayout()->setSpacing(8);
    column->addWidget(card);
    return card->contentLayout();
}

// "程序  typescript": a label and its value on one line.
QWidget* fact(const QString& name, const QString& value, QWidget* parent, bool monospacedDigits = false) {
    auto* row = new QWidget(parent);
    row->setObjectName(PackageActionView::kFactName + name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(label(name, InventoryAppearance::secondary, TextStyle::callout, row));
    layout->addStretch(1);
    KitLabel* shown = label(value, InventoryAppearance::primary, TextStyle::callout, row);
    if (monospacedDigits) {
        shown->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::callout)); });
    }
    shown->setAccessibleName(name + QLatin1Char(' ') + value);
    shown->setSelectable(true);
    shown->setElideMode(Qt::ElideMiddle);
    layout->addWidget(shown);
    return row;
}

// A collapsible group, collapsed at first: a chevron button with the title, and `body` under it.
QWidget* disclosure(const QString& title, const QString& name, QWidget* body, QWidget* parent) {
    auto* group = new QWidget(parent);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* toggle = new KitButton(title, QStringLiteral("chevron.right"), KitButton::Style::borderless,
                                 KitButton::ControlSize::small, group);
    toggle->setObjectName(name);
    toggle->setCheckable(true);
    column->addWidget(toggle, 0, Qt::AlignLeft);
    body->setParent(group);
    body->setVisible(false);
    column->addWidget(body);
    QObject::connect(toggle, &QAbstractButton::toggled, group, [toggle, body](bool open) {
        body->setVisible(open);
        toggle->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    });
    return group;
}

struct Checked {
    std::optional<PackageImpact> impact;
    QString error;
};

struct Ran {
    std::optional<int> status;
    QString error;
};

} // namespace

QString PackageActionView::kindLabel(Kind kind) {
    switch (kind) {
    case Kind::application:
        return QStringLiteral("应用");
    case Kind::homebrew:
        return QStringLiteral("Homebrew");
    case Kind::npm:
        return QStringLiteral("npm 全局包");
    case Kind::pipx:
        return QStringLiteral("pipx");
    case Kind::runtime:
        return QStringLiteral("工具链");
    }
    return {};
}

PackageActionView::PackageActionView(Inputs inputs, QWidget* parent)
    : SheetDialog(QStringLiteral("包管理器操作 · ") + inputs.tool.name, QStringLiteral("更新或卸载前先核查项目引用与占用空间"),
                  QStringLiteral("shippingbox"), InventoryAppearance::indigo, QStringLiteral("完成"), parent),
      m_inputs(std::move(inputs)), m_operations(PackageAction::operations(m_inputs.tool)),
      m_operation(m_inputs.operation) {
    setObjectName(kName);
    setMinimumSize(640, 490);
    resize(680, 560);

    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(QStringLiteral("软件包操作"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* form = new QWidget(scroll);
    m_column = new QVBoxLayout(form);
    m_column->setContentsMargins(16, 14, 16, 16);
    m_column->setSpacing(8);
    buildTarget(m_column);
    buildChoice(m_column);
    m_column->addStretch(1);
    scroll->setWidget(form);
    contentLayout()->addWidget(scroll, 1);

    m_banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::info, QString(), {}, this);
    m_banner->setObjectName(kStatusName);
    contentLayout()->addWidget(m_banner);

    // Quitting must not wait for a manager that may run for minutes: its process group is ended.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [token = m_runToken] { token.cancel(); });
    }
    refreshView();
}

PackageActionView::~PackageActionView() {
    m_runToken.cancel();
}

QLineEdit* PackageActionView::versionEdit() const {
    return m_versionField->edit();
}

void PackageActionView::buildTarget(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    const InstalledTool& tool = m_inputs.tool;
    QVBoxLayout* rows = section(QStringLiteral("目标程序"), column, parent);
    rows->addWidget(fact(QStringLiteral("程序"), tool.name, parent));
    rows->addWidget(fact(QStringLiteral("安装版本"), tool.version.value_or(QStringLiteral("未知")), parent));
    rows->addWidget(fact(QStringLiteral("安装渠道"), tool.origin.value_or(kindLabel(tool.kind)), parent));
    auto* record = new InventoryPathRow(QStringLiteral("记录位置"), tool.evidence, std::nullopt, m_inputs.workspace);
    rows->addWidget(disclosure(QStringLiteral("安装记录"), QStringLiteral("packageRecord"), record, parent));
}

void PackageActionView::buildChoice(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    QVBoxLayout* rows = section(QStringLiteral("选择操作"), column, parent);
    if (m_operations.size() >= 2) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(label(QStringLiteral("操作类型"), InventoryAppearance::secondary, TextStyle::callout, parent));
        row->addStretch(1);
        m_picker = new KitSegmentedControl(QStringLiteral("操作类型"), KitButton::ControlSize::small, parent);
        m_picker->setObjectName(kOperationName);
        for (const Operation operation : std::as_const(m_operations)) {
            m_picker->addSegment(PackageAction::rawValue(operation), std::nullopt,
                                 kOperationName + QLatin1Char('-') + PackageAction::rawValue(operation));
        }
        m_picker->setCurrentIndex(int(m_operations.indexOf(m_operation)));
        connect(m_picker, &KitSegmentedControl::currentChanged, this, [this](int index) {
            if (index >= 0 && index < m_operations.size() && m_operations.at(index) != m_operation) {
                m_operation = m_operations.at(index);
                inputsChanged();
            }
        });
        row->addWidget(m_picker);
        rows->addLayout(row);
    }

    m_versionRow = new QWidget(parent);
    auto* versionRow = new QHBoxLayout(m_versionRow);
    versionRow->setContentsMargins(0, 0, 0, 0);
    versionRow->setSpacing(12);
    versionRow->addWidget(label(QStringLiteral("目标版本"), InventoryAppearance::secondary, TextStyle::callout, m_versionRow));
    m_versionField = new KitTextField(QStringLiteral("例如 1.2.3"), kVersionName, m_versionRow);
    m_versionField->edit()->setAccessibleName(QStringLiteral("目标版本"));
    m_versionField->setMaximumWidth(260);
    connect(m_versionField->edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text != m_version) {
            m_version = text;
            inputsChanged();
        }
    });
    versionRow->addStretch(1);
    versionRow->addWidget(m_versionField, 1);
    rows->addWidget(m_versionRow);

    m_previewButton = new KitButton(QString(), QStringLiteral("eye"), KitButton::Style::prominent,
                                    KitButton::ControlSize::regular, parent);
    m_previewButton->setObjectName(kPreviewName);
    connect(m_previewButton, &QAbstractButton::clicked, this, &PackageActionView::prepare);
    rows->addWidget(m_previewButton, 0, Qt::AlignRight);
}

void PackageActionView::inputsChanged() {
    // What a check or a confirmation shows always belongs to the inputs on screen.
    m_preview.reset();
    m_status.reset();
    m_impact.reset();
    refreshView();
}

void PackageActionView::prepare() {
    if (isBusy()) {
        return;
    }
    m_preview.reset();
    m_status.reset();
    m_impact.reset();
    m_checking = true;
    refreshView();
    const Operation operation = m_operation;
    const QString version = m_version;
    QFuture<Checked> future = QtConcurrent::run(
        [sources = m_inputs.sources, projects = m_inputs.projects, tool = m_inputs.tool, project = m_inputs.project,
         home = m_inputs.home, environment = m_inputs.environment, fault = m_inputs.usageFault,
         token = m_checkToken]() -> Checked {
            try {
                const QList<ProjectLocation> searched =
                    sources.isEmpty() ? projects : ProjectLocation::discover(sources, token);
                return {PackageImpact::inspect(tool, searched, project, home, environment, token, fault), {}};
            } catch (const std::exception& error) {
                return {std::nullopt, errorMessage(error)};
            }
        });
    whenFinished(this, std::move(future), [this, operation, version](const Checked& checked) {
        m_checking = false;
        if (!checked.impact) {
            m_status = checked.error;
        } else {
            m_impact = checked.impact;
            if (!m_impact->confirmed.isEmpty()) {
                m_status = kBlocked;
            } else {
                const std::optional<QString> pipx = PackageAction::firstExecutable(m_inputs.pipxCandidates);
                try {
                    m_preview = PackageAction(m_inputs.tool, operation, version, pipx, m_inputs.home);
                } catch (const std::exception& error) {
                    m_status = errorMessage(error);
                }
            }
        }
        refreshView();
        emit idle();
    });
}

void PackageActionView::execute() {
    if (isBusy() || !m_preview || !m_impact || !m_impact->confirmed.isEmpty()) {
        return;
    }
    const PackageAction action = *m_preview;
    m_running = true;
    m_preview.reset();
    m_status.reset();
    refreshView();
    QFuture<Ran> future = QtConcurrent::run([action, token = m_runToken]() -> Ran {
        try {
            return {action.run(token), {}};
        } catch (const std::exception& error) {
            return {std::nullopt, errorMessage(error)};
        }
    });
    whenFinished(this, std::move(future), [this](const Ran& ran) {
        QString exited;
        if (!ran.status) {
            m_status = ran.error;
        } else if (*ran.status == 0) {
            m_status = QStringLiteral("管理器已退出，正在刷新安装记录。");
            exited = QStringLiteral("管理器已退出。");
        } else {
            m_status = QStringLiteral("管理器退出码 %1，正在刷新安装记录。").arg(*ran.status);
            exited = QStringLiteral("管理器退出码 %1。").arg(*ran.status);
        }
        if (m_inputs.refresh) {
            // The refresh may end after the sheet closed; only a sheet still open shows what it found.
            m_inputs.refresh([sheet = QPointer<PackageActionView>(this),
                              exited](const std::optional<QList<InstalledTool>>& tools) {
                if (sheet && !exited.isEmpty()) {
                    sheet->reportRecords(exited, tools);
                }
            });
        }
        m_running = false;
        refreshView();
        emit idle();
    });
}

void PackageActionView::reportRecords(const QString& exited, const std::optional<QList<InstalledTool>>& tools) {
    if (isBusy()) {
        return; // a new check or run has the banner now
    }
    const InstalledTool& target = m_inputs.tool;
    const QString name = target.packageName.value_or(target.name);
    if (!tools) {
        m_status = exited + QStringLiteral("未能刷新安装记录。");
        refreshView();
        return;
    }
    // The same package: its kind, prefix and name. A Homebrew update moves it to another version folder.
    const InstalledTool* same = nullptr;
    const InstalledTool* other = nullptr;
    for (const InstalledTool& tool : *tools) {
        if (tool.kind != target.kind || tool.packagePrefix != target.packagePrefix ||
            tool.packageName.value_or(tool.name) != name) {
            continue;
        }
        if (tool.location == target.location && tool.version == target.version) {
            same = &tool;
        } else if (!other) {
            other = &tool;
        }
    }
    const QString unknown = QStringLiteral("未知");
    if (m_operation == Operation::update && other && other->version != target.version) {
        m_status = exited + QStringLiteral("安装记录显示 %1 已更新到版本 %2。").arg(name, other->version.value_or(unknown));
    } else if (same) {
        m_status = exited + QStringLiteral("安装记录未变：%1 仍为版本 %2。").arg(name, target.version.value_or(unknown));
    } else if (other) {
        m_status = exited + QStringLiteral("安装记录显示 %1 现为版本 %2。").arg(name, other->version.value_or(unknown));
    } else {
        m_status = exited + QStringLiteral("安装记录显示 %1 已移除。").arg(name);
    }
    refreshView();
    emit idle();
}

void PackageActionView::refreshView() {
    const bool busy = isBusy();
    header()->setBusy(busy);
    if (m_picker) {
        m_picker->setEnabled(!busy);
        m_picker->setCurrentIndex(int(m_operations.indexOf(m_operation)));
    }
    const bool update = m_operation == Operation::update;
    m_versionRow->setVisible(update);
    m_versionField->setEnabled(!busy);
    m_previewButton->setTitle(m_checking ? QStringLiteral("正在检查影响…")
                                         : QStringLiteral("预览") + PackageAction::rawValue(m_operation) + QStringLiteral("影响"));
    m_previewButton->setEnabled(!busy && !(update && m_version.trimmed().isEmpty()));
    rebuildImpact();
    rebuildConfirm();
    m_banner->setVisible(m_status.has_value());
    m_banner->setMessage(m_status.value_or(QString()));
}

void PackageActionView::rebuildImpact() {
    // A new result always follows a cleared one, so the section is built once per result.
    if ((m_impactSection != nullptr) == m_impact.has_value()) {
        return;
    }
    if (m_impactSection) {
        m_impactSection->hide();
        m_impactSection->deleteLater();
        m_impactSection = nullptr;
    }
    if (!m_impact) {
        return;
    }
    const PackageImpact& impact = *m_impact;
    QWidget* parent = m_column->parentWidget();
    m_impactSection = new QWidget(parent);
    m_impactSection->setObjectName(kImpactName);
    auto* column = new QVBoxLayout(m_impactSection);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(8);
    QVBoxLayout* rows =
        section(QStringLiteral("影响预览 · 已检查 %1 个项目").arg(impact.projectCount), column, m_impactSection);
    Workspace* workspace = m_inputs.workspace;
    if (impact.confirmed.isEmpty()) {
        auto* clear = new QWidget(m_impactSection);
        clear->setObjectName(kNoConfirmedName);
        auto* line = new QHBoxLayout(clear);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(new KitSymbolView(QStringLiteral("checkmark.circle"), InventoryAppearance::success, 16, clear));
        line->addWidget(label(QStringLiteral("在已检查范围内未发现已核实引用"), InventoryAppearance::success,
                              TextStyle::callout, clear),
                        1);
        rows->addWidget(clear);
    }
    for (const PackageImpact::Reference& reference : impact.confirmed) {
        auto* row = new InventoryPathRow(QStringLiteral("已核实引用"), reference.evidence, reference.detail, workspace,
                                         m_impactSection);
        row->setObjectName(kConfirmedName);
        rows->addWidget(row);
    }
    for (const PackageImpact::Reference& reference : impact.possible) {
        auto* row = new InventoryPathRow(QStringLiteral("待核实线索"), reference.evidence, reference.detail, workspace,
                                         m_impactSection);
        row->setObjectName(kPossibleName);
        rows->addWidget(row);
    }
    QStringList problems = impact.issues;
    if (impact.usage) {
        const QString title = QStringLiteral("安装目录占用") +
                              (impact.usage->issues.isEmpty() ? QString() : QStringLiteral("（部分）"));
        QWidget* usage = fact(title, Formatting::fileSize(impact.usage->allocatedBytes), m_impactSection, true);
        usage->setObjectName(kUsageName);
        rows->addWidget(usage);
        if (impact.usage->sharedFileCount >= 1) {
            KitLabel* shared = label(QStringLiteral("含 %1 个硬链接文件，实际释放量可能更少。").arg(impact.usage->sharedFileCount),
                                     InventoryAppearance::secondary, TextStyle::caption, m_impactSection);
            shared->setObjectName(kSharedName);
            shared->setAccessibleName(shared->fullText());
            rows->addWidget(shared);
        }
        for (const ScanIssue& issue : impact.usage->issues) {
            problems.append(issue.path + QStringLiteral(" · ") + issue.message);
        }
    }
    if (!problems.isEmpty()) {
        auto* list = new QListView;
        list->setObjectName(kProblemListName);
        list->setAccessibleName(QStringLiteral("读取问题"));
        list->setFixedHeight(115);
        list->setFont(TextStyles::font(TextStyle::caption));
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setWordWrap(true);
        QStringList shown;
        shown.reserve(problems.size());
        for (const QString& problem : std::as_const(problems)) {
            shown.append(FileSystem::displayText(problem));
        }
        list->setModel(new QStringListModel(shown, list));
        rows->addWidget(disclosure(QStringLiteral("读取问题（%1）").arg(problems.size()), kProblemsName, list,
                                   m_impactSection));
    }
    // Below the choice, before the stretch.
    m_column->insertWidget(m_column->count() - 1, m_impactSection);
    // At once, not on the layout's next turn: what the section shows belongs to this frame.
    m_impactSection->show();
}

void PackageActionView::rebuildConfirm() {
    // Like the impact, a new preparation always follows a cleared one.
    if (m_confirmSection && !m_preview) {
        m_confirmSection->hide();
        m_confirmSection->deleteLater();
        m_confirmSection = nullptr;
        m_confirm = nullptr;
    }
    if (m_confirm) {
        m_confirm->setEnabled(!m_running && m_impact && m_impact->confirmed.isEmpty());
    }
    if (!m_preview || m_confirmSection) {
        return;
    }
    const PackageAction& action = *m_preview;
    QWidget* parent = m_column->parentWidget();
    m_confirmSection = new QWidget(parent);
    m_confirmSection->setObjectName(kConfirmSectionName);
    auto* column = new QVBoxLayout(m_confirmSection);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(8);
    QVBoxLayout* rows = section(QStringLiteral("确认操作"), column, m_confirmSection);
    if (action.destinationVersion()) {
        rows->addWidget(fact(QStringLiteral("目标版本"), *action.destinationVersion(), m_confirmSection));
    }
    auto* command = new QWidget;
    auto* commandColumn = new QVBoxLayout(command);
    commandColumn->setContentsMargins(0, 0, 0, 0);
    commandColumn->setSpacing(6);
    commandColumn->addWidget(new InventoryPathRow(QStringLiteral("管理器"), action.program(), std::nullopt,
                                                  m_inputs.workspace, command));
    KitLabel* arguments = label(action.arguments().join(QLatin1Char(' ')), InventoryAppearance::primary,
                                TextStyle::callout, command);
    arguments->setObjectName(kArgumentsName);
    arguments->setFontFactory([] { return TextStyles::monospaced(TextStyles::font(TextStyle::callout)); });
    arguments->setWordWrap(true);
    arguments->setElideMode(Qt::ElideNone);
    arguments->setSelectable(true);
    arguments->setAccessibleName(QStringLiteral("命令参数 ") + arguments->fullText());
    commandColumn->addWidget(arguments);
    rows->addWidget(disclosure(QStringLiteral("待执行命令"), kCommandName, command, m_confirmSection));

    const bool uninstall = action.operation() == Operation::uninstall;
    m_confirm = new KitButton(QStringLiteral("确认") + PackageAction::rawValue(action.operation()),
                              uninstall ? QStringLiteral("trash") : QStringLiteral("arrow.down.circle"),
                              KitButton::Style::bordered, KitButton::ControlSize::regular, m_confirmSection);
    m_confirm->setObjectName(kConfirmName);
    m_confirm->setDestructive(uninstall);
    m_confirm->setEnabled(!m_running && m_impact && m_impact->confirmed.isEmpty());
    connect(m_confirm, &QAbstractButton::clicked, this, &PackageActionView::execute);
    rows->addWidget(m_confirm, 0, Qt::AlignRight);
    m_column->insertWidget(m_column->count() - 1, m_confirmSection);
    m_confirmSection->show();
}

} // namespace veldmark
