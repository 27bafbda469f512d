/*
 * Shows one file's details as a scrolling column of cards: identity and quick actions, metadata
 * and location, an optional document hit, and the file operations. setValues() is the way in: it
 * compares the new values with the ones on screen, stores them and has rebuild() make the whole
 * column anew, so no widget is ever updated in place. Optional parts are therefore simply not
 * created when their value is missing. Opening and revealing go to the workspace and copying to
 * the clipboard, while archiving, comparing and trashing are passed on to the owner's callbacks.
 */
#include "app/browser/FileDetail.h"

#include "app/browser/InspectorParts.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitPainting.h"
#include "app/kit/LocalThumbnail.h"
#include "app/kit/SymbolTable.h"
#include "engine/core/FileSystem.h"
#include "engine/library/Library.h"
#include "platform/Workspace.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>

namespace veldmark {

using namespace InspectorParts;

namespace {

// The location box: the path on the subtle fill.
class PathBox : public QWidget {
public:
    explicit PathBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KitPainting::fill(painter, QRectF(rect()), 6, InventoryAppearance::subtleFill.color());
    }
};

// Text and tint are chosen together, so the pill's wording and its colour cannot drift apart.
struct Availability {
    QString text;
    KitColor tint;
};

// An availability that was never observed is treated like unavailable: both leave the switch and
// end at the danger pill. A cloud-only file gets a warning instead, since it can still be opened.
Availability availability(const FileEntry& entry) {
    switch (entry.observedAvailability.value_or(FileAvailability::unavailable)) {
    case FileAvailability::local:
        return {QStringLiteral("原件可用"), InventoryAppearance::success};
    case FileAvailability::cloudOnly:
        return {QStringLiteral("仅云端"), InventoryAppearance::warning};
    case FileAvailability::unavailable:
        break;
    }
    return {QStringLiteral("无法核实原件"), InventoryAppearance::danger};
}

} // namespace

// Decides whether setValues() may keep the cards it has. Whatever rebuild() draws or branches on
// has to take part here; a value left out could change alone and the old card would stay on
// screen.
bool FileDetail::Values::operator==(const Values& other) const {
    // Entries are compared by the fields the cards depend on, so two entries that differ elsewhere
    // count as the same and cause no rebuild.
    const auto sameEntry = [](const FileEntry& a, const FileEntry& b) {
        return a.url == b.url && a.relativePath == b.relativePath && a.size == b.size && a.modifiedAt == b.modifiedAt &&
               a.typeDescription == b.typeDescription && a.observedAvailability == b.observedAvailability &&
               a.document == b.document;
    };
    return sameEntry(entry, other.entry) && memberships == other.memberships && match == other.match &&
           isComparisonBase == other.isComparisonBase && comparisonBaseName == other.comparisonBaseName &&
           canArchiveCopy == other.canArchiveCopy && archiveCopyBuilt == other.archiveCopyBuilt &&
           compareBuilt == other.compareBuilt && canTrash == other.canTrash;
}

// The location wins over the page: a match with both shows only its location, one with just page 3
// gives "第 3 页", and one with neither gives nothing, so rebuild() leaves the pill out.
std::optional<QString> FileDetail::hitPill(const DocumentMatch& match) {
    if (match.location) {
        return *match.location;
    }
    if (match.page) {
        return QStringLiteral("第 %1 页").arg(*match.page);
    }
    return std::nullopt;
}

// No card is built here; the area stays empty until the first setValues(). Clicks use the
// workspace long after construction, so it has to outlive this view.
FileDetail::FileDetail(Workspace& workspace, Actions actions, QWidget* parent, ThumbnailService* thumbnails)
    : QScrollArea(parent), m_workspace(workspace), m_actions(std::move(actions)), m_thumbnails(thumbnails) {
    setObjectName(kName);
    setAccessibleName(QStringLiteral("文件详情"));
}

void FileDetail::setValues(const Values& values) {
    // Equal values return early, which spares the widgets and with them the scroll position and
    // any text selection. The m_built test is for the first call: values equal to the default ones
    // would otherwise never be drawn.
    if (m_built && values == m_values) {
        return;
    }
    // Stored before rebuild(), which takes no argument and reads everything from m_values.
    m_values = values;
    m_built = true;
    rebuild();
}

void FileDetail::rebuild() {
    // takeWidget() hands ownership of the old content back, so it must be deleted here; its child
    // widgets and their connections go with it. On the first call it returns null and the delete
    // does nothing. m_content is read only after scrollingColumn() has run, because the previous
    // content is gone by then.
    delete takeWidget();
    QVBoxLayout* column = scrollingColumn(this, m_content);
    QWidget* parent = m_content;
    const FileEntry& entry = m_values.entry;

    // The file.
    InventoryCard* file = card(14, parent, 12);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new LocalThumbnail(entry, 56, file, m_thumbnails), 0, Qt::AlignTop);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(4);
    auto* name = new WrappingText(entry.name(), TextStyles::font(TextStyle::headline), InventoryAppearance::primary, file);
    name->setObjectName(kFileNameName);
    name->setAccessibleName(QStringLiteral("文件名"));
    identity->addWidget(name);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(6);
    const Availability shown = availability(entry);
    auto* pill = new InventoryStatusPill(shown.text, std::nullopt, shown.tint, file);
    pill->setObjectName(kAvailabilityName);
    pills->addWidget(pill);
    // A file without an extension gets no second pill; "pdf" is shown as "PDF".
    if (const QString extension = FileSystem::extension(entry.url); !extension.isEmpty()) {
        auto* type = new InventoryStatusPill(extension.toUpper(), std::nullopt, InventoryAppearance::secondary, file);
        type->setObjectName(kExtensionName);
        pills->addWidget(type);
    }
    pills->addStretch(1);
    identity->addLayout(pills);
    header->addLayout(identity, 1);
    file->contentLayout()->addLayout(header);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Uses the same fallback as availability(), so the open button and the pill agree: a file
    // shown as unverifiable has no open button, while a cloud-only one keeps it. Reveal and copy
    // below are offered in every state.
    const FileAvailability state = entry.observedAvailability.value_or(FileAvailability::unavailable);
    if (state == FileAvailability::local || state == FileAvailability::cloudOnly) {
        auto* open = new KitButton(QStringLiteral("打开原件"), QStringLiteral("arrow.up.forward"),
                                   KitButton::Style::prominent, KitButton::ControlSize::regular, file);
        open->setObjectName(kOpenName);
        // The path is captured by value, so the button keeps acting on the file it was built for
        // and does not depend on the local entry reference, which ends with rebuild().
        connect(open, &QAbstractButton::clicked, this,
                [this, url = entry.url] { m_workspace.open(QUrl::fromLocalFile(url)); });
        actions->addWidget(open);
    }
    auto* reveal = new KitButton(QStringLiteral("在文件管理器中显示"), QStringLiteral("folder"),
                                 KitButton::Style::bordered, KitButton::ControlSize::regular, file);
    reveal->setObjectName(kRevealName);
    reveal->setSymbolOnly(true);
    connect(reveal, &QAbstractButton::clicked, this, [this, url = entry.url] { m_workspace.reveal({url}); });
    actions->addWidget(reveal);
    auto* copy = new KitButton(QStringLiteral("复制路径"), QStringLiteral("doc.on.doc"), KitButton::Style::bordered,
                               KitButton::ControlSize::regular, file);
    copy->setObjectName(kCopyPathName);
    copy->setSymbolOnly(true);
    copy->setToolTip(QStringLiteral("复制完整路径"));
    // Copies the full path as stored, not the shortened form the location box displays.
    connect(copy, &QAbstractButton::clicked, this, [url = entry.url] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(url);
    });
    actions->addWidget(copy);
    actions->addStretch(1);
    file->contentLayout()->addLayout(actions);
    column->addWidget(file);

    // The details.
    InventoryCard* details = card(12, parent, 8);
    QVBoxLayout* lines = details->contentLayout();
    const QFont callout = TextStyles::font(TextStyle::callout);
    // Two collections A and B become "A · B" in one wrapping text; with none, the whole row is
    // left out.
    if (!m_values.memberships.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(new KitSymbolView(QStringLiteral("rectangle.stack"), InventoryAppearance::accent,
                                         SymbolTable::sideForFontSize(12), details));
        auto* names = new WrappingText(m_values.memberships.join(QStringLiteral(" · ")), callout,
                                       InventoryAppearance::accent, details);
        names->setObjectName(kMembershipsName);
        names->setAccessibleName(QStringLiteral("所属合集"));
        row->addWidget(names, 1);
        lines->addLayout(row);
    }
    // A missing excerpt and an empty one are treated alike: heading, text and divider are all
    // skipped, so the card starts with the metadata or the collections.
    if (const std::optional<QString> excerpt = indexedExcerpt(entry); excerpt && !excerpt->isEmpty()) {
        lines->addWidget(heading(QStringLiteral("正文摘录"), details));
        auto* body = new WrappingText(*excerpt, callout, InventoryAppearance::primary, details);
        body->setObjectName(kExcerptName);
        body->setAccessibleName(QStringLiteral("正文摘录"));
        // Five lines at most; the rest scrolls inside.
        body->setMaximumHeight(int(QFontMetricsF(callout).lineSpacing() * 5) + 2);
        // The height cap comes from the font: at a line spacing of 17.5, five lines make 87.5, cut
        // to 87, plus 2 gives 89 pixels. Longer excerpts are reached through this scroll bar.
        body->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        lines->addWidget(body);
        lines->addWidget(new KitDivider(Qt::Horizontal, details));
    }
    lines->addWidget(heading(QStringLiteral("元数据"), details));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    const QString unknown = QStringLiteral("未知");
    const QFont digits = TextStyles::tabularDigits(callout);
    // Appends one label and value pair and returns nothing to keep. It captures the locals by
    // reference, so it must not be used after rebuild() returns.
    const auto addRow = [&](const QString& label, const QString& value, const QFont& font, const QString& name) {
        // A new QGridLayout already reports one row, so the first pair lands in row 1 and the next
        // ones in 2 and 3. Row 0 stays empty and takes no visible space.
        const int at = grid->rowCount();
        grid->addWidget(text(label, callout, InventoryAppearance::secondary, details), at, 0);
        KitLabel* shownValue = text(value, font, InventoryAppearance::primary, details);
        shownValue->setObjectName(name);
        shownValue->setSelectable(true);
        grid->addWidget(shownValue, at, 1);
    };
    addRow(QStringLiteral("类型"), entry.typeDescription.value_or(unknown), callout, QStringLiteral("fileDetail.type"));
    // The test asks whether a size is recorded, not whether it is above zero: an empty file shows
    // a formatted 0, and only a missing size reads "未知".
    addRow(QStringLiteral("大小"), entry.size ? Formatting::fileSize(*entry.size) : unknown, digits,
           QStringLiteral("fileDetail.size"));
    addRow(QStringLiteral("修改时间"), entry.modifiedAt ? Formatting::dateTime(*entry.modifiedAt) : unknown, digits,
           QStringLiteral("fileDetail.modified"));
    // The index status appears only without a match; with one, the hit card further down takes its
    // place.
    if (const std::optional<QString> status = entry.documentStatus(); status && !m_values.match) {
        addRow(QStringLiteral("正文索引"), *status, callout, kIndexStatusName);
    }
    // Spare width goes to the values, so the labels stay as narrow as their text.
    grid->setColumnStretch(1, 1);
    lines->addLayout(grid);
    lines->addWidget(new KitDivider(Qt::Horizontal, details));
    lines->addWidget(heading(QStringLiteral("所在位置"), details));
    auto* box = new PathBox(details);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    auto* place = new WrappingText(Formatting::tildePath(entry.url),
                                   TextStyles::monospaced(TextStyles::font(TextStyle::caption)),
                                   InventoryAppearance::secondary, box);
    place->setObjectName(kLocationName);
    place->setAccessibleName(QStringLiteral("所在位置"));
    boxLayout->addWidget(place);
    lines->addWidget(box);
    column->addWidget(details);

    // The hit in the document.
    if (m_values.match) {
        InventoryCard* hit = card(12, parent, 6, InventoryAppearance::info.opacity(0.06),
                                  InventoryAppearance::info.opacity(0.22));
        hit->setObjectName(kHitName);
        auto* row = new QHBoxLayout;
        row->addWidget(heading(QStringLiteral("命中正文"), hit, InventoryAppearance::info));
        row->addStretch(1);
        if (const std::optional<QString> where = hitPill(*m_values.match)) {
            auto* pillWidget = new InventoryStatusPill(*where, std::nullopt, InventoryAppearance::info, hit);
            pillWidget->setObjectName(kHitPillName);
            row->addWidget(pillWidget);
        }
        hit->contentLayout()->addLayout(row);
        auto* excerpt = new WrappingText(m_values.match->excerpt, callout, InventoryAppearance::primary, hit);
        excerpt->setAccessibleName(QStringLiteral("命中正文"));
        hit->contentLayout()->addWidget(excerpt);
        column->addWidget(hit);
    }

    // The file operations.
    InventoryCard* operations = card(12, parent, 7);
    QVBoxLayout* buttons = operations->contentLayout();
    buttons->addWidget(heading(QStringLiteral("文件操作"), operations));
    // Two separate switches: canArchiveCopy decides whether the button exists at all,
    // archiveCopyBuilt whether it is marked as not yet available.
    if (m_values.canArchiveCopy) {
        KitButton* archive =
            wideButton(QStringLiteral("归档副本到其他目录…"), QStringLiteral("doc.on.doc"), kArchiveCopyName, operations);
        connect(archive, &QAbstractButton::clicked, this, [this] { m_actions.archiveCopy(); });
        if (!m_values.archiveCopyBuilt) {
            markNotYetAvailable(archive);
        }
        buttons->addWidget(archive);
    }
    // The base button is always present. For the file that is already the base it changes its
    // title and is disabled, so the choice cannot be repeated.
    KitButton* base = wideButton(m_values.isComparisonBase ? QStringLiteral("已设为对比基准") : QStringLiteral("选为对比基准"),
                                 QStringLiteral("pin"), kBaseName, operations);
    base->setEnabled(!m_values.isComparisonBase);
    connect(base, &QAbstractButton::clicked, this, [this] { m_actions.selectComparisonBase(); });
    buttons->addWidget(base);
    // Comparing needs a base that is another file. With base "a.pdf" and a different file shown,
    // the title is "与「a.pdf」对比"; without a base, or on the base itself, there is no button.
    if (!m_values.isComparisonBase && m_values.comparisonBaseName) {
        KitButton* compare = wideButton(QStringLiteral("与「%1」对比").arg(*m_values.comparisonBaseName),
                                        QStringLiteral("rectangle.split.2x1"), kCompareName, operations);
        connect(compare, &QAbstractButton::clicked, this, [this] { m_actions.compareWithBase(); });
        if (!m_values.compareBuilt) {
            markNotYetAvailable(compare);
        }
        buttons->addWidget(compare);
    }
    buttons->addWidget(new KitDivider(Qt::Horizontal, operations));
    KitButton* trash = wideButton(QStringLiteral("移到回收站"), QStringLiteral("trash"), kTrashName, operations);
    trash->setTint(InventoryAppearance::danger);
    // Unlike the archive button, this one stays visible when the action is not allowed and is only
    // disabled.
    trash->setEnabled(m_values.canTrash);
    connect(trash, &QAbstractButton::clicked, this, [this] { m_actions.moveToTrash(); });
    buttons->addWidget(trash);
    column->addWidget(operations);
    // Takes up the leftover height, so the cards keep to the top when the view is taller than they
    // are.
    column->addStretch(1);
}

} // namespace veldmark
