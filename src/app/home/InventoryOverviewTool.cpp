#include "app/home/InventoryOverview.h"

#include "engine/copies/BackupInspection.h"

#include <QSet>
#include <QStringList>

namespace veldmark {

namespace {

using Tool = InventoryOverview::Tool;

struct ToolRecord {
    Tool tool;
    const char* rawValue;
    QString title;
    QString symbol;
    QString keywords;
    QString subtitle;
};

const QList<ToolRecord>& records() {
    static const QList<ToolRecord> table{
        {Tool::workspaces, "workspaces", QStringLiteral("工作空间"), QStringLiteral("square.grid.2x2"),
         QStringLiteral("workspace 保存 搜索 恢复"), QStringLiteral("保存和恢复文件浏览位置、视图与筛选条件")},
        {Tool::clips, "clips", QStringLiteral("剪贴板"), QStringLiteral("clipboard"),
         QStringLiteral("clipboard 片段 文本"), QStringLiteral("本次会话手动收录的文本")},
        {Tool::renames, "renames", QStringLiteral("批量重命名"), QStringLiteral("character.cursor.ibeam"),
         QStringLiteral("rename 改名 编号 撤销"), QStringLiteral("预览文件名、批量替换与撤销")},
        {Tool::projects, "projects", QStringLiteral("项目工作台"), QStringLiteral("folder.badge.gearshape"),
         QStringLiteral("project 代码 依赖"), QStringLiteral("聚合项目清单、解释器声明、源码与依赖占用")},
        {Tool::development, "development", QStringLiteral("程序与开发环境"), QStringLiteral("shippingbox"),
         QStringLiteral("homebrew npm pipx 软件包 工具链"), QStringLiteral("自选应用目录、全局软件包、工具链与后台任务")},
        {Tool::applications, "applications", QStringLiteral("本机应用管理"), QStringLiteral("app.dashed"),
         QStringLiteral("app 卸载 软件 清理"), QStringLiteral("本机应用、关联数据与卸载")},
        {Tool::startup, "startup", QStringLiteral("开机启动项"), QStringLiteral("power"),
         QStringLiteral("登录项 后台 服务"), QStringLiteral("管理用户启动项，查看后台服务配置")},
        {Tool::memory, "memory", QStringLiteral("系统监控"), QStringLiteral("gauge.with.dots.needle.50percent"),
         QStringLiteral("cpu 内存 磁盘 温度 风扇 网络 流量 进程"), QStringLiteral("内存、磁盘、温度与实时网络速率")},
        {Tool::shell, "shell", QStringLiteral("终端与变量"), QStringLiteral("terminal"),
         QStringLiteral("shell zsh bash fish 环境变量 别名"),
         QStringLiteral("查看与编辑 zsh / bash / fish 变量、别名并诊断命令")},
        {Tool::assistant, "assistant", QStringLiteral("DeepSeek 助手"), QStringLiteral("sparkles"),
         QStringLiteral("ai 问答"), QStringLiteral("基于本机文件、项目与磁盘证据发起可控问答")},
        {Tool::collections, "collections", QStringLiteral("文件合集"), QStringLiteral("rectangle.stack"),
         QStringLiteral("收藏 collection"), QStringLiteral("查看和管理已保存的合集")},
        {Tool::archiveRecords, "archiveRecords", QStringLiteral("跨目录归档记录"), QStringLiteral("archivebox"),
         QStringLiteral("复制 跨卷"), QStringLiteral("核验跨卷复制的归档副本，安全暂存或恢复原件")},
        {Tool::history, "history", QStringLiteral("操作历史与恢复"), QStringLiteral("arrow.uturn.backward"),
         QStringLiteral("history 撤销 还原 回滚"), QStringLiteral("统一追溯并撤销归档、依赖暂存与配置写入记录")},
        {Tool::reconciliation, "reconciliation", QStringLiteral("换机与环境对账"),
         QStringLiteral("arrow.left.arrow.right"), QStringLiteral("迁移 快照 json"),
         QStringLiteral("通过 JSON 清单比对本机与旧机的程序和环境差异")},
        {Tool::backup, "backup", QStringLiteral("Time Machine 备份"), QStringLiteral("clock.arrow.circlepath"),
         QStringLiteral("备份 恢复"), QStringLiteral("查看 Time Machine 备份状态并选样本核验恢复")},
        {Tool::diagnostics, "diagnostics", QStringLiteral("关于与诊断"), QStringLiteral("info.circle"),
         QStringLiteral("版本 偏好 设置"), QStringLiteral("查看版本、管理归档学习偏好及导出脱敏诊断")},
    };
    return table;
}

const ToolRecord& record(Tool tool) {
    return records()[static_cast<int>(tool)];
}

} // namespace

const QList<Tool>& InventoryOverview::allTools() {
    static const QList<Tool> tools = [] {
        QList<Tool> list;
        for (const ToolRecord& entry : records()) {
            list.append(entry.tool);
        }
        return list;
    }();
    return tools;
}

QString InventoryOverview::rawValue(Tool tool) {
    return QString::fromLatin1(record(tool).rawValue);
}

std::optional<Tool> InventoryOverview::toolFromRawValue(const QString& text) {
    for (const ToolRecord& entry : records()) {
        if (text == QLatin1String(entry.rawValue)) {
            return entry.tool;
        }
    }
    return std::nullopt;
}

QString InventoryOverview::title(Tool tool) {
    // Without tmutil the backups read are Timeshift's, and the tool is not named after Time Machine.
    if (tool == Tool::backup && !TimeMachineBackup().present()) {
        return QStringLiteral("备份检查");
    }
    return record(tool).title;
}

QString InventoryOverview::subtitle(Tool tool) {
    if (tool == Tool::backup && !TimeMachineBackup().present()) {
        return QStringLiteral("查看 Timeshift 快照状态并选样本核验恢复");
    }
    return record(tool).subtitle;
}

QString InventoryOverview::symbol(Tool tool) {
    return record(tool).symbol;
}

QString InventoryOverview::keywords(Tool tool) {
    return record(tool).keywords;
}

KitColor InventoryOverview::tint(Tool tool) {
    using namespace InventoryAppearance;
    switch (tool) {
    case Tool::workspaces:
    case Tool::development:
        return indigo;
    case Tool::clips:
    case Tool::memory:
    case Tool::shell:
        return teal;
    case Tool::renames:
    case Tool::collections:
    case Tool::history:
        return accent;
    case Tool::projects:
    case Tool::archiveRecords:
        return warning;
    case Tool::applications:
    case Tool::startup:
    case Tool::reconciliation:
        return info;
    case Tool::assistant:
        return purple;
    case Tool::backup:
        return success;
    case Tool::diagnostics:
        break;
    }
    return secondary;
}

QList<Tool> InventoryOverview::pinned(const QString& text) {
    QList<Tool> tools;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const std::optional<Tool> tool = toolFromRawValue(part);
        if (tool && !tools.contains(*tool)) {
            tools.append(*tool);
        }
    }
    return tools;
}

QList<Tool> InventoryOverview::ordered(const QString& text) {
    QList<Tool> tools = pinned(text);
    for (Tool tool : allTools()) {
        if (!tools.contains(tool)) {
            tools.append(tool);
        }
    }
    return tools;
}

QString InventoryOverview::toggled(const QString& text, Tool tool) {
    QList<Tool> tools = pinned(text);
    if (!tools.removeOne(tool)) {
        tools.append(tool);
    }
    QStringList names;
    for (Tool each : tools) {
        names.append(rawValue(each));
    }
    return names.join(QLatin1Char(','));
}

const QList<ToolGroup>& ToolGroups::allCases() {
    static const QList<ToolGroup> groups{ToolGroup::library, ToolGroup::development, ToolGroup::system};
    return groups;
}

QString ToolGroups::rawValue(ToolGroup group) {
    switch (group) {
    case ToolGroup::library:
        return QStringLiteral("文件与项目");
    case ToolGroup::development:
        return QStringLiteral("应用与开发");
    case ToolGroup::system:
        return QStringLiteral("系统与恢复");
    }
    return {};
}

std::optional<ToolGroup> ToolGroups::fromRawValue(const QString& text) {
    for (ToolGroup group : allCases()) {
        if (rawValue(group) == text) {
            return group;
        }
    }
    return std::nullopt;
}

const QList<Tool>& ToolGroups::members(ToolGroup group) {
    static const QList<Tool> library{Tool::workspaces, Tool::collections, Tool::renames, Tool::projects,
                                     Tool::archiveRecords};
    static const QList<Tool> development{Tool::applications, Tool::startup, Tool::development,
                                         Tool::shell, Tool::assistant, Tool::clips};
    static const QList<Tool> system{Tool::memory, Tool::history, Tool::backup, Tool::reconciliation,
                                    Tool::diagnostics};
    switch (group) {
    case ToolGroup::library:
        return library;
    case ToolGroup::development:
        return development;
    case ToolGroup::system:
        break;
    }
    return system;
}

} // namespace veldmark
