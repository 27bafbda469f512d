#include "KitGallery.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventoryFilterChip.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventoryKeycap.h"
#include "app/kit/InventoryMetricItem.h"
#include "app/kit/InventoryPathRow.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/InventoryStepProgress.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace veldmark::screenshots {

namespace {

using IA = KitColor::Role;

KitLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new KitLabel(parent);
    label->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    label->setColor(InventoryAppearance::secondary);
    label->setFullText(text);
    return label;
}

KitLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new KitLabel(parent);
    label->setFontFactory([] { return TextStyles::font(TextStyle::caption2); });
    label->setColor(InventoryAppearance::secondary);
    label->setFullText(text);
    return label;
}

// A row of widgets, left-aligned.
QHBoxLayout* row(QVBoxLayout* into, int spacing = 12) {
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    into->addLayout(layout);
    return layout;
}

void finish(QHBoxLayout* layout) {
    layout->addStretch(1);
}

// A page in the window colour of the current appearance.
class Page : public QWidget {
public:
    Page() { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), InventoryAppearance::canvas.color());
    }
};

} // namespace

QWidget* makeComponentsPage(const QList<FileEntry>& files) {
    auto* page = new Page;
    page->setObjectName(QStringLiteral("kitComponents"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);

    column->addWidget(heading(QStringLiteral("InventoryIconBadge · 20 / 32 / 46"), page));
    {
        const std::pair<const char*, KitColor> tiles[] = {
            {"folder", InventoryAppearance::accent},     {"archivebox", InventoryAppearance::warning},
            {"terminal", InventoryAppearance::teal},     {"sparkles", InventoryAppearance::purple},
            {"app.dashed", InventoryAppearance::info},   {"arrow.uturn.backward", InventoryAppearance::accent},
            {"power", InventoryAppearance::info},        {"shippingbox", InventoryAppearance::indigo},
            {"trash", InventoryAppearance::danger},      {"checkmark.seal", InventoryAppearance::success},
        };
        for (const qreal size : {20.0, 32.0, 46.0}) {
            auto* badges = row(column, 10);
            for (const auto& [symbol, tint] : tiles) {
                badges->addWidget(new InventoryIconBadge(QString::fromLatin1(symbol), tint, size, page), 0,
                                  Qt::AlignVCenter);
            }
            finish(badges);
        }
    }

    column->addWidget(heading(QStringLiteral("InventoryFileGlyph · 每种文件 (24 / 36)"), page));
    {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(14);
        grid->setVerticalSpacing(6);
        int index = 0;
        for (const FileEntry& file : files) {
            auto* cell = new QWidget(page);
            auto* cellRow = new QHBoxLayout(cell);
            cellRow->setContentsMargins(0, 0, 0, 0);
            cellRow->setSpacing(6);
            cellRow->addWidget(new InventoryFileGlyph(file, 24, cell));
            cellRow->addWidget(new InventoryFileGlyph(file, 36, cell));
            auto* name = new KitLabel(cell);
            name->setFontFactory([] { return TextStyles::font(TextStyle::caption); });
            name->setElideMode(Qt::ElideMiddle);
            name->setFullText(file.name());
            name->setFixedWidth(120);
            cellRow->addWidget(name);
            grid->addWidget(cell, index / 6, index % 6);
            ++index;
        }
        column->addLayout(grid);
    }

    column->addWidget(heading(QStringLiteral("InventoryStatusPill · InventoryKeycap"), page));
    {
        auto* pills = row(column, 8);
        pills->addWidget(new InventoryStatusPill(QStringLiteral("已同步"), QStringLiteral("checkmark.circle.fill"),
                                                 InventoryAppearance::success, page));
        pills->addWidget(new InventoryStatusPill(QStringLiteral("已暂停"), QStringLiteral("pause.fill"),
                                                 InventoryAppearance::warning, page));
        pills->addWidget(new InventoryStatusPill(QStringLiteral("无法访问"),
                                                 QStringLiteral("exclamationmark.triangle.fill"),
                                                 InventoryAppearance::danger, page));
        pills->addWidget(new InventoryStatusPill(QStringLiteral("文档搜索"), std::nullopt, InventoryAppearance::info,
                                                 page));
        pills->addWidget(new InventoryStatusPill(QStringLiteral("敏感路径已自动排除"),
                                                 QStringLiteral("shield.checkered"), InventoryAppearance::teal, page));
        pills->addWidget(new InventoryStatusPill(QStringLiteral("外部卷"), std::nullopt,
                                                 InventoryAppearance::secondary, page));
        pills->addSpacing(20);
        for (const char* key : {"Ctrl+K", "Ctrl+2", "Esc", "Shift+Ctrl+O"}) {
            pills->addWidget(new InventoryKeycap(QString::fromUtf8(key), page), 0, Qt::AlignVCenter);
        }
        finish(pills);
    }

    column->addWidget(heading(QStringLiteral("InventoryFilterChip"), page));
    {
        auto* chips = row(column, 8);
        chips->addWidget(new InventoryFilterChip(QStringLiteral("全部"), std::nullopt, 128, true,
                                                 InventoryAppearance::accent, {}, page));
        chips->addWidget(new InventoryFilterChip(QStringLiteral("文档"), QStringLiteral("doc.text"), 42, false,
                                                 InventoryAppearance::info, {}, page));
        chips->addWidget(new InventoryFilterChip(QStringLiteral("图片"), QStringLiteral("photo"), 0, true,
                                                 InventoryAppearance::purple, {}, page));
        chips->addWidget(new InventoryFilterChip(QStringLiteral("代码"),
                                                 QStringLiteral("chevron.left.forwardslash.chevron.right"),
                                                 std::nullopt, false, InventoryAppearance::indigo, {}, page));
        chips->addWidget(new InventoryFilterChip(QStringLiteral("压缩包"), QStringLiteral("archivebox"), 3, false,
                                                 InventoryAppearance::warning, {}, page));
        finish(chips);
    }

    column->addWidget(heading(QStringLiteral("InventorySearchField · 空 / 有文字 / 聚焦"), page));
    {
        auto* fields = row(column, 12);
        auto* empty = new InventorySearchField(QStringLiteral("搜索文件名或文档内容"), QString(),
                                               QStringLiteral("Ctrl+K"), {}, page);
        auto* filled = new InventorySearchField(QStringLiteral("搜索文件名或文档内容"), QStringLiteral("季度报告"),
                                                QStringLiteral("Ctrl+K"), {}, page);
        auto* focused = new InventorySearchField(QStringLiteral("搜索工具"), QString(), QStringLiteral("Ctrl+K"), {},
                                                 page);
        focused->setObjectName(QStringLiteral("focusedSearch"));
        for (InventorySearchField* field : {empty, filled, focused}) {
            field->setFixedWidth(300);
            fields->addWidget(field);
        }
        finish(fields);
    }

    column->addWidget(heading(QStringLiteral("InventoryMetricItem · InventoryPathRow"), page));
    {
        auto* metrics = row(column, 28);
        qint64 total = 0;
        for (const FileEntry& file : files) {
            total += file.size.value_or(0);
        }
        metrics->addWidget(new InventoryMetricItem(QStringLiteral("文件总数"), QString::number(files.size()),
                                                   InventoryAppearance::primary, page));
        metrics->addWidget(new InventoryMetricItem(QStringLiteral("逻辑大小"), Formatting::fileSize(total),
                                                   InventoryAppearance::accent, page));
        metrics->addWidget(new InventoryMetricItem(QStringLiteral("内存占用"),
                                                   Formatting::memorySize(6'442'450'944), InventoryAppearance::info,
                                                   page));
        metrics->addWidget(new InventoryMetricItem(QStringLiteral("CPU"), Formatting::percent(0.42),
                                                   InventoryAppearance::warning, page));
        metrics->addWidget(new InventoryMetricItem(QStringLiteral("上次扫描"),
                                                   Formatting::dateTime(Date::now()), InventoryAppearance::secondary,
                                                   page));
        finish(metrics);
        if (!files.isEmpty()) {
            auto* paths = new QVBoxLayout;
            paths->setContentsMargins(0, 0, 0, 0);
            paths->setSpacing(10);
            paths->addWidget(new InventoryPathRow(QStringLiteral("文件位置"), files.first().url,
                                                  QStringLiteral("本地"), nullptr, page));
            paths->addWidget(new InventoryPathRow(QStringLiteral("扫描目录"), files.last().url, std::nullopt, nullptr,
                                                  page));
            auto* holder = new QWidget(page);
            holder->setLayout(paths);
            holder->setFixedWidth(560);
            column->addWidget(holder);
        }
    }

    column->addWidget(heading(QStringLiteral("InventorySheetHeader · 空闲 / 处理中"), page));
    {
        auto* idle = new InventorySheetHeader(QStringLiteral("跨目录归档"), QStringLiteral("~/文稿/2024 项目资料"),
                                              QStringLiteral("archivebox"), InventoryAppearance::warning, false,
                                              QStringLiteral("完成"), {}, page);
        idle->addControl(new QPushButton(QStringLiteral("刷新"), idle));
        auto* busy = new InventorySheetHeader(QStringLiteral("DeepSeek 助手"), QStringLiteral("正在整理证据…"),
                                              QStringLiteral("sparkles"), InventoryAppearance::purple, true,
                                              QStringLiteral("关闭"), {}, page);
        auto* plain = new InventorySheetHeader(QStringLiteral("关于与诊断"), std::nullopt, std::nullopt,
                                               InventoryAppearance::accent, false, QStringLiteral("完成"), {}, page);
        for (InventorySheetHeader* header : {idle, busy, plain}) {
            header->setFixedWidth(760);
            column->addWidget(header);
        }
    }

    column->addWidget(heading(QStringLiteral("InventoryStatusBanner · InventoryStepProgress"), page));
    {
        auto* banners = new QVBoxLayout;
        banners->setContentsMargins(0, 0, 0, 0);
        banners->setSpacing(0);
        banners->addWidget(new InventoryStatusBanner(InventoryStatusBanner::Kind::info,
                                                     QStringLiteral("文档搜索开启后，会在后台提取文本。"), {}, page));
        banners->addWidget(new InventoryStatusBanner(InventoryStatusBanner::Kind::success,
                                                     QStringLiteral("已移到回收站：3 个文件。"), [] {}, page));
        banners->addWidget(new InventoryStatusBanner(
            InventoryStatusBanner::Kind::warning,
            QStringLiteral("有 2 个文件在计划后发生了变化，已跳过；其余文件已按计划移动，原目录保持不变。这条提示较长，"
                           "会换行显示，以便完整阅读。"),
            [] {}, page));
        banners->addWidget(new InventoryStatusBanner(InventoryStatusBanner::Kind::error,
                                                     QStringLiteral("无法读取目录“下载”，因为系统拒绝访问该目录。"), {},
                                                     page));
        auto* holder = new QWidget(page);
        holder->setLayout(banners);
        holder->setFixedWidth(760);
        column->addWidget(holder);
        using State = InventoryStepProgress::Step::State;
        column->addWidget(new InventoryStepProgress({{1, QStringLiteral("选择文件"), State::completed},
                                                     {2, QStringLiteral("预览"), State::active},
                                                     {3, QStringLiteral("执行"), State::pending},
                                                     {4, QStringLiteral("核验"), State::failed}},
                                                    page));
    }

    column->addWidget(heading(QStringLiteral("InventoryCard · InventoryEmptyState"), page));
    {
        auto* both = row(column, 20);
        auto* card = new InventoryCard(12, 10, InventoryAppearance::elevated, InventoryAppearance::cardBorder, page);
        card->addContent(new InventoryMetricItem(QStringLiteral("已分配空间"), Formatting::fileSize(52'428'800),
                                                 InventoryAppearance::primary, card));
        card->addContent(caption(QStringLiteral("卡片：内边距 12，圆角 10"), card));
        card->setFixedWidth(260);
        both->addWidget(card, 0, Qt::AlignTop);
        auto* empty = new InventoryEmptyState(QStringLiteral("此目录暂无已扫描文件"), QStringLiteral("doc"),
                                              QStringLiteral("添加扫描目录后，这里会列出它的文件和变化。"),
                                              InventoryAppearance::accent, page);
        empty->addControl(new QPushButton(QStringLiteral("添加扫描目录…"), empty));
        empty->setFixedSize(460, 240);
        both->addWidget(empty);
        finish(both);
    }
    column->addStretch(1);
    page->setFixedWidth(1240);
    page->adjustSize();
    return page;
}

QWidget* makeSymbolsPage() {
    auto* page = new Page;
    page->setObjectName(QStringLiteral("kitSymbols"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    const QList<SymbolTable::Row>& rows = SymbolTable::rows();
    constexpr int kColumns = 6;
    for (int i = 0; i < int(rows.size()); ++i) {
        const SymbolTable::Row& symbolRow = rows.at(i);
        auto* cell = new QWidget(page);
        auto* line = new QHBoxLayout(cell);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        for (const qreal size : {11.0, 14.0, 20.0}) {
            line->addWidget(new KitSymbolView(symbolRow.symbol, InventoryAppearance::primary,
                                              SymbolTable::sideForFontSize(size), cell),
                            0, Qt::AlignVCenter);
        }
        auto* names = new QVBoxLayout;
        names->setSpacing(0);
        names->addWidget(caption(symbolRow.symbol, cell));
        auto* mapped = caption(symbolRow.themeIcon.isEmpty() ? QStringLiteral("(drawn)") : symbolRow.themeIcon, cell);
        if (symbolRow.themeIcon.isEmpty()) {
            mapped->setColor(InventoryAppearance::accent);
        }
        names->addWidget(mapped);
        line->addLayout(names, 1);
        cell->setFixedWidth(200);
        grid->addWidget(cell, i / kColumns, i % kColumns);
    }
    page->adjustSize();
    return page;
}

} // namespace veldmark::screenshots
