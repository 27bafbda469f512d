/*
 * Builds the card's widgets once in the constructor and afterwards only rewrites their texts,
 * states and visibility from the latest `Values`. `setValues` keeps a copy of them, and the scan
 * and document-text handlers read that copy when clicked, so they act on the folder shown at that
 * moment. Two static functions derive the pill and the scan button from the values alone. Clicks
 * leave through the `Actions` callbacks; the card changes no folder itself and shows a new state
 * when `setValues` is called again.
 */
#include "app/home/SourceCard.h"

#include "app/home/InventoryOverview.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace veldmark {

// The order of the tests is the priority: a folder with an error that is also being scanned shows
// the error, and a paused folder shows the pause even if it has a count. The last test asks
// whether a count exists, not whether it is above zero, so a folder counted at 0 files is ready.
SourceCard::Pill SourceCard::statusBadge(const Values& values) {
    if (values.error) {
        return {QStringLiteral("不可用"), QStringLiteral("exclamationmark.triangle.fill"), InventoryAppearance::danger};
    }
    if (values.loading) {
        return {QStringLiteral("扫描中"), QStringLiteral("arrow.triangle.2.circlepath"), InventoryAppearance::info};
    }
    if (values.source.scanPaused == true) {
        return {QStringLiteral("已暂停"), QStringLiteral("pause.fill"), InventoryAppearance::warning};
    }
    if (!values.fileCount) {
        return {QStringLiteral("待扫描"), std::nullopt, InventoryAppearance::secondary};
    }
    return {QStringLiteral("已就绪"), QStringLiteral("checkmark.circle.fill"), InventoryAppearance::success};
}

// Scanning is tested before the paused flag, so a running scan offers the pause even when the
// folder is still marked paused. An error plays no part here: a folder that cannot be used keeps
// its refresh button and can be tried again.
SourceCard::ScanButton SourceCard::scanButton(const Values& values) {
    if (values.loading) {
        return {QStringLiteral("暂停扫描"), QStringLiteral("pause.fill"), QStringLiteral("暂停扫描"), true};
    }
    if (values.source.scanPaused == true) {
        return {QStringLiteral("继续扫描"), QStringLiteral("play.fill"), QStringLiteral("扫描当前层"), false};
    }
    return {QStringLiteral("刷新目录"), QStringLiteral("arrow.clockwise"), QStringLiteral("扫描当前层"), false};
}

// Labels and the pill start without content and need a first `setValues`. Any callback may be
// empty; each handler checks its own before calling, since calling an empty std::function throws.
SourceCard::SourceCard(Actions actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Identity row.
    auto* identity = new QHBoxLayout;
    identity->setSpacing(8);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_name = new KitLabel(this);
    m_name->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    m_name->setElideMode(Qt::ElideMiddle);
    m_path = new KitLabel(this);
    m_path->setObjectName(kPathName);
    m_path->setFontFactory([] { return TextStyles::monospaced(TextStyles::font(TextStyle::caption)); });
    m_path->setColor(InventoryAppearance::secondary);
    m_path->setElideMode(Qt::ElideMiddle);
    names->addWidget(m_name);
    names->addWidget(m_path);
    // The stretch of 1 gives the spare width to name and path, so a long path is elided while the
    // pill keeps its natural width.
    identity->addLayout(names, 1);
    identity->addSpacing(4);
    m_pill = new InventoryStatusPill(QString(), std::nullopt, InventoryAppearance::secondary, this);
    identity->addWidget(m_pill, 0, Qt::AlignVCenter);
    column->addLayout(identity);

    // Figures row.
    m_figures = new QWidget(this);
    // Count, dot and scan time sit in a widget of their own so that `setValues` can hide the row
    // as a whole.
    auto* figures = new QHBoxLayout(m_figures);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(8);
    const auto caption = [] { return TextStyles::font(TextStyle::caption); };
    m_countSymbol = new KitSymbolView(QStringLiteral("doc"), InventoryAppearance::secondary,
                                      SymbolTable::sideForFontSize(caption().pointSizeF()), m_figures);
    m_count = new KitLabel(m_figures);
    m_count->setObjectName(kCountName);
    m_count->setFontFactory([caption] { return TextStyles::tabularDigits(caption()); });
    m_count->setColor(InventoryAppearance::secondary);
    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(4);
    countRow->addWidget(m_countSymbol);
    countRow->addWidget(m_count);
    figures->addLayout(countRow);
    m_dot = new KitLabel(m_figures);
    m_dot->setFullText(QStringLiteral("·"));
    m_dot->setFontFactory(caption);
    m_dot->setColor(InventoryAppearance::secondary);
    figures->addWidget(m_dot);
    m_scanTime = new KitLabel(m_figures);
    m_scanTime->setObjectName(kScanTimeName);
    m_scanTime->setFontFactory(caption);
    m_scanTime->setColor(InventoryAppearance::secondary);
    figures->addWidget(m_scanTime);
    figures->addStretch(1);
    column->addWidget(m_figures);

    // The folder's error, at most two lines.
    m_error = new KitLabel(this);
    m_error->setObjectName(kErrorName);
    m_error->setFontFactory(caption);
    m_error->setColor(InventoryAppearance::danger);
    m_error->setElideMode(Qt::ElideNone);
    // Rounded up, so that a fractional line height does not cut the second line: a spacing of 14.3
    // gives 28.6 and a limit of 29.
    m_error->setMaximumHeight(qCeil(QFontMetricsF(caption()).lineSpacing() * 2));
    column->addWidget(m_error);

    m_documentSearch = new KitSwitch(QStringLiteral("索引文档正文"), KitButton::ControlSize::small, this);
    m_documentSearch->setObjectName(kDocumentSearchName);
    m_documentSearch->setToolTip(QStringLiteral("关闭会移除此目录的正文索引"));
    // `clicked` comes after the switch has flipped, so `on` is the state the user wants. Turning
    // an off switch on gives `on` = true; the switch goes back to off and the callback is asked
    // for true. `setChecked` does not emit `clicked`, so going back cannot call this handler
    // again.
    connect(m_documentSearch, &QAbstractButton::clicked, this, [this](bool on) {
        // The switch shows the folder's value again once the window passes the updated folder.
        m_documentSearch->setChecked(!on);
        if (m_actions.toggleDocumentSearch) {
            m_actions.toggleDocumentSearch(on, m_values.source.id);
        }
    });
    column->addWidget(m_documentSearch);

    // Action row.
    auto* actionsRow = new QHBoxLayout;
    actionsRow->setSpacing(8);
    m_browse = new KitButton(QStringLiteral("浏览文件"), QStringLiteral("folder"), KitButton::Style::prominent,
                             KitButton::ControlSize::large, this);
    m_browse->setObjectName(kBrowseName);
    m_browse->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_browse, &QAbstractButton::clicked, this, [this] {
        if (m_actions.browse) {
            m_actions.browse();
        }
    });
    actionsRow->addWidget(m_browse, 1);
    m_scan = new KitButton(QString(), QStringLiteral("arrow.clockwise"), KitButton::Style::bordered,
                           KitButton::ControlSize::large, this);
    m_scan->setObjectName(kScanName);
    m_scan->setSymbolOnly(true);
    connect(m_scan, &QAbstractButton::clicked, this, [this] {
        // Derives the button's state again from the stored values, so the action matches the title
        // and symbol that `setValues` set from the same function. Continuing a paused folder and
        // refreshing an idle one both go through `rescan`; the pause takes no folder id.
        if (scanButton(m_values).pauses) {
            if (m_actions.pauseScan) {
                m_actions.pauseScan();
            }
        } else if (m_actions.rescan) {
            m_actions.rescan(m_values.source.id);
        }
    });
    actionsRow->addWidget(m_scan);
    column->addLayout(actionsRow);

    // Shortcut row.
    m_shortcuts = new QWidget(this);
    auto* shortcuts = new QHBoxLayout(m_shortcuts);
    shortcuts->setContentsMargins(0, 0, 0, 0);
    shortcuts->setSpacing(0);
    // Makes the parts the three shortcuts share; tool tips and click handlers are added by the
    // caller.
    const auto shortcut = [this](const QString& title, const QString& symbol, const QString& name) {
        auto* button = new KitButton(title, symbol, KitButton::Style::borderless, KitButton::ControlSize::regular,
                                     m_shortcuts);
        button->setObjectName(name);
        button->setFontFactory([] { return TextStyles::font(TextStyle::callout); });
        return button;
    };
    m_largeFiles = shortcut(QStringLiteral("大文件"), QStringLiteral("doc.text.magnifyingglass"), kLargeFilesName);
    m_largeFiles->setToolTip(QStringLiteral("100 MB 及以上，按大小排序"));
    connect(m_largeFiles, &QAbstractButton::clicked, this, [this] {
        if (m_actions.largeFiles) {
            m_actions.largeFiles();
        }
    });
    m_recentFiles = shortcut(QStringLiteral("近 7 天"), QStringLiteral("clock"), kRecentFilesName);
    m_recentFiles->setToolTip(QStringLiteral("最近 7 天修改的文件"));
    connect(m_recentFiles, &QAbstractButton::clicked, this, [this] {
        if (m_actions.recentFiles) {
            m_actions.recentFiles();
        }
    });
    m_diskAnalysis = shortcut(QStringLiteral("磁盘分析"), QStringLiteral("chart.bar.xaxis"), kDiskAnalysisName);
    connect(m_diskAnalysis, &QAbstractButton::clicked, this, [this] {
        if (m_actions.openDiskAnalysis) {
            m_actions.openDiskAnalysis();
        }
    });
    shortcuts->addWidget(m_largeFiles);
    // The two stretches share the spare width, which puts the first shortcut at the left edge, the
    // last at the right and the middle one between equal gaps.
    shortcuts->addStretch(1);
    shortcuts->addWidget(m_recentFiles);
    shortcuts->addStretch(1);
    shortcuts->addWidget(m_diskAnalysis);
    column->addWidget(m_shortcuts);
}

void SourceCard::setValues(const Values& values) {
    // The copy must be kept: the click handlers read the folder id and the scan state from it long
    // after this call.
    m_values = values;
    const InventorySource& source = values.source;
    m_name->setFullText(InventoryOverview::folderName(source.directory));
    m_path->setFullText(Formatting::tildePath(source.directory));
    m_path->setToolTip(source.directory);

    const Pill pill = statusBadge(values);
    m_pill->setText(pill.text);
    m_pill->setSymbol(pill.symbol);
    m_pill->setTint(pill.tint);

    m_countSymbol->setVisible(values.fileCount.has_value());
    m_count->setVisible(values.fileCount.has_value());
    // Without a count the label keeps its former text, which does not show because the label was
    // hidden just above. The scan time below works the same way.
    if (values.fileCount) {
        m_count->setFullText(Formatting::count(*values.fileCount) + QStringLiteral(" 项"));
    }
    m_dot->setVisible(source.scannedAt.has_value());
    m_scanTime->setVisible(source.scannedAt.has_value());
    if (source.scannedAt) {
        m_scanTime->setFullText(Formatting::dateTime(*source.scannedAt));
    }
    // A layout leaves out hidden widgets together with their spacing, so a folder with neither
    // count nor scan time leaves no gap here.
    m_figures->setVisible(values.fileCount || source.scannedAt);

    m_error->setVisible(values.error.has_value());
    // The text is cleared when there is no error, and the tool tip repeats it in full because the
    // label's height is limited.
    m_error->setFullText(values.error.value_or(QString()));
    m_error->setToolTip(values.error.value_or(QString()));

    // Setting the state from code emits no `clicked`, so showing a folder's value does not ask for
    // a change.
    m_documentSearch->setChecked(source.documentSearchEnabled() == true);

    m_browse->setEnabled(values.ready);
    const ScanButton scan = scanButton(values);
    m_scan->setTitle(scan.title);
    m_scan->setSymbol(scan.symbol);
    m_scan->setToolTip(scan.help);

    // Large and recent files need a snapshot to draw on. A running scan does not matter: with an
    // earlier snapshot and no error the shortcuts stay usable meanwhile.
    const bool shortcutsUsable = !values.error && source.snapshot.has_value();
    m_largeFiles->setEnabled(shortcutsUsable);
    m_recentFiles->setEnabled(shortcutsUsable);
    // The callbacks are set at construction, so a card without this one takes the other branch on
    // every call, whatever the folder's state.
    if (m_actions.openDiskAnalysis) {
        m_diskAnalysis->setEnabled(shortcutsUsable);
        m_diskAnalysis->setToolTip(QString());
    } else {
        markNotYetAvailable(m_diskAnalysis);
    }
}

void SourceCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::subtleFill.color());
}

} // namespace veldmark
