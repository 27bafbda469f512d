#include "app/development/ApplicationStorageSection.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/InventoryPathRow.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace veldmark {

namespace {

KitLabel* text(const QString& content, const KitColor& color, TextStyle style, QWidget* parent) {
    auto* label = new KitLabel(parent);
    label->setFullText(content);
    label->setColor(color);
    label->setFontFactory([style] { return TextStyles::font(style); });
    label->setWordWrap(true);
    return label;
}

// "逻辑大小  12.3 MB": a label and its figure with digits of one width.
QWidget* figure(const QString& name, const QString& value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text(name, InventoryAppearance::secondary, TextStyle::callout, row));
    layout->addStretch(1);
    auto* shown = new KitLabel(row);
    shown->setFullText(value);
    shown->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::callout)); });
    shown->setAccessibleName(name + QLatin1Char(' ') + value);
    layout->addWidget(shown);
    return row;
}

} // namespace

QString ApplicationStorageSection::label(ApplicationStorage::Kind kind) {
    switch (kind) {
    case ApplicationStorage::Kind::support: return QStringLiteral("应用数据");
    case ApplicationStorage::Kind::cache: return QStringLiteral("缓存");
    case ApplicationStorage::Kind::container: return QStringLiteral("容器数据");
    case ApplicationStorage::Kind::database: return QStringLiteral("可能包含数据库");
    }
    return {};
}

ApplicationStorageSection::ApplicationStorageSection(const std::optional<QList<ApplicationStorage>>& storage,
                                                     const std::optional<QString>& error, Workspace* workspace,
                                                     QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (error) {
        auto* shown = text(*error, InventoryAppearance::secondary, TextStyle::callout, this);
        shown->setObjectName(kErrorName);
        column->addWidget(shown);
        return;
    }
    if (!storage) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* spinner = new InventorySpinner(this, 14);
        row->addWidget(spinner);
        auto* shown = text(QStringLiteral("正在统计应用数据…"), InventoryAppearance::secondary, TextStyle::callout, this);
        shown->setObjectName(kProgressName);
        row->addWidget(shown, 1);
        column->addLayout(row);
        return;
    }
    if (storage->isEmpty()) {
        auto* shown = text(QStringLiteral("未发现与应用标识匹配的数据目录"), InventoryAppearance::secondary,
                           TextStyle::callout, this);
        shown->setObjectName(kNoneName);
        column->addWidget(shown);
    }
    for (const ApplicationStorage& folder : *storage) {
        if (column->count() > 0) {
            column->addWidget(new KitDivider(Qt::Horizontal, this));
        }
        column->addWidget(new InventoryPathRow(label(folder.kind), folder.directory, std::nullopt, workspace, this));
        column->addWidget(figure(QStringLiteral("逻辑大小"), Formatting::fileSize(folder.usage.logicalBytes), this));
        column->addWidget(figure(QStringLiteral("已分配空间"), Formatting::fileSize(folder.usage.allocatedBytes), this));
        if (folder.usage.sharedFileCount >= 1) {
            QWidget* shared =
                figure(QStringLiteral("具有硬链接的路径"), QString::number(folder.usage.sharedFileCount), this);
            shared->setObjectName(kSharedName);
            column->addWidget(shared);
        }
        if (!folder.usage.issues.isEmpty()) {
            auto* partial = text(QStringLiteral("部分统计 · %1 项无法读取").arg(folder.usage.issues.size()),
                                 InventoryAppearance::warning, TextStyle::caption, this);
            partial->setObjectName(kPartialName);
            column->addWidget(partial);
        }
    }
}

} // namespace veldmark
