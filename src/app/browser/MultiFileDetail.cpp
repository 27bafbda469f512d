/*
 * Builds a scrolling column of three cards from a snapshot of values: a summary of the selection,
 * the batch actions and a list of the first files. Both the constructor and setValues() end in
 * rebuild(), which discards the whole column and lays it out again from m_values, so no widget is
 * updated in place. Clicks go out through the callbacks in m_actions; nothing here changes the
 * files or the selection itself. Each callback behind a usable control must be set, because
 * calling an empty std::function throws.
 */
#include "app/browser/MultiFileDetail.h"

#include "app/browser/FileMenu.h"
#include "app/browser/InspectorParts.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/SymbolTable.h"

#include <QHBoxLayout>
#include <QMenu>

namespace veldmark {

using namespace InspectorParts;

// Adds in 64 bits from 0, so an empty selection gives 0. Entries sized 1000, unset and 24 add up
// to 1024, with nothing in the result to show that one size was unknown.
qint64 MultiFileDetail::totalBytes(const QList<FileEntry>& files) {
    qint64 total = 0;
    for (const FileEntry& file : files) {
        total += file.size.value_or(0);
    }
    return total;
}

// The callbacks are moved in once and have no setter. The first rebuild() runs on default Values,
// so the view shows zero files until setValues() is called.
MultiFileDetail::MultiFileDetail(Actions actions, QWidget* parent)
    : QScrollArea(parent), m_actions(std::move(actions)) {
    setObjectName(kName);
    setAccessibleName(QStringLiteral("所选文件"));
    rebuild();
}

// Stores the values before rebuilding, since rebuild() reads only m_values. Each call replaces all
// the child widgets, so pointers to them must not be kept across it.
void MultiFileDetail::setValues(const Values& values) {
    m_values = values;
    rebuild();
}

// Builds a fresh menu from m_values at each call, so it shows the collections of the latest
// setValues(). The menu is a child of this view, which frees it at the latest when the view goes.
QMenu* MultiFileDetail::collectionMenu() {
    auto* menu = new QMenu(this);
    menu->setAccessibleName(QStringLiteral("加入合集菜单"));
    menu->setToolTipsVisible(true);
    const QColor tint = InventoryAppearance::primary.color();
    for (const QString& name : m_values.collections) {
        QAction* add = menu->addAction(SymbolTable::icon(QStringLiteral("folder"), tint), name);
        // Captures the name by value, because the loop variable is only a reference and the action
        // fires after the loop has ended.
        connect(add, &QAction::triggered, this, [this, name] { m_actions.addToCollection(name); });
    }
    if (!m_values.collections.isEmpty()) {
        menu->addSeparator();
    }
    QAction* create = menu->addAction(SymbolTable::icon(QStringLiteral("plus"), tint), QStringLiteral("保存为新合集…"));
    if (!m_values.createBuilt) {
        create->setEnabled(false);
        create->setToolTip(notYetAvailableText());
    }
    connect(create, &QAction::triggered, this, [this] { m_actions.createCollection(); });
    return menu;
}

void MultiFileDetail::rebuild() {
    // takeWidget() hands ownership back and leaves the scroll area empty; on the first run it
    // returns null, which delete accepts. Deleting the old content also deletes the cards and
    // buttons in it, along with their connections.
    delete takeWidget();
    QVBoxLayout* column = scrollingColumn(this, m_content);
    QWidget* parent = m_content;
    const QList<FileEntry>& files = m_values.files;
    // Once per selection, over all of it; only the first rows are built.
    const QList<FileEntry> documents = FileMenu::documents(files);
    const qsizetype n = files.size();
    const qsizetype d = documents.size();

    InventoryCard* summary = card(14, parent, 12);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new InventoryIconBadge(QStringLiteral("doc.on.doc.fill"), InventoryAppearance::accent, 42, summary));
    auto* counts = new QVBoxLayout;
    counts->setSpacing(3);
    KitLabel* count = text(QStringLiteral("已选 %1 个文件").arg(n), TextStyles::font(TextStyle::headline),
                           InventoryAppearance::primary, summary);
    count->setObjectName(kCountName);
    counts->addWidget(count);
    KitLabel* total = text(QStringLiteral("合计 ") + Formatting::fileSize(totalBytes(files)),
                           TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)),
                           InventoryAppearance::secondary, summary);
    total->setObjectName(kTotalName);
    counts->addWidget(total);
    top->addLayout(counts, 1);
    summary->contentLayout()->addLayout(top);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(6);
    auto* docs = new InventoryStatusPill(QStringLiteral("%1 份可归档文档").arg(d), QStringLiteral("doc.text"),
                                         d > 0 ? InventoryAppearance::info : InventoryAppearance::secondary, summary);
    docs->setObjectName(kDocumentsName);
    pills->addWidget(docs);
    // Needed just for a mixed selection: with n = 5 and d = 3 the pills read 3 and 2.
    if (d < n) {
        auto* others = new InventoryStatusPill(QStringLiteral("%1 项其他文件").arg(n - d), std::nullopt,
                                               InventoryAppearance::secondary, summary);
        others->setObjectName(kOthersName);
        pills->addWidget(others);
    }
    pills->addStretch(1);
    summary->contentLayout()->addLayout(pills);
    column->addWidget(summary);

    InventoryCard* batch = card(12, parent, 8);
    QVBoxLayout* buttons = batch->contentLayout();
    buttons->addWidget(heading(QStringLiteral("批量操作"), batch));
    if (d > 0) {
        KitButton* archive = wideButton(QStringLiteral("批量归档 %1 份文档…").arg(d), QStringLiteral("archivebox"),
                                        kArchiveName, batch, KitButton::Style::prominent);
        archive->setEnabled(m_values.canMutate);
        if (!m_values.archiveBuilt) {
            markNotYetAvailable(archive);
        }
        // The lambda keeps its own copy of the documents, so the callback gets exactly the list
        // counted in the button's label, not the whole selection.
        connect(archive, &QAbstractButton::clicked, this, [this, documents] { m_actions.archive(documents); });
        buttons->addWidget(archive);
    }
    KitButton* add = wideButton(QStringLiteral("加入合集"), QStringLiteral("folder.badge.plus"), kAddName, batch);
    add->setEnabled(m_values.canMutate);
    connect(add, &QAbstractButton::clicked, this, [this, add] {
        // The menu is made at the click, and WA_DeleteOnClose frees it afterwards; without that,
        // each click would leave another menu alive under this view. popup() returns at once, so
        // the handler does not wait for a choice.
        QMenu* menu = collectionMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(add->mapToGlobal(QPoint(0, add->height())));
    });
    buttons->addWidget(add);
    if (!m_values.currentCollection.isEmpty()) {
        KitButton* remove = wideButton(QStringLiteral("从「%1」移除").arg(m_values.currentCollection),
                                       QStringLiteral("folder.badge.minus"), kRemoveName, batch);
        remove->setEnabled(m_values.canMutate);
        connect(remove, &QAbstractButton::clicked, this, [this] { m_actions.removeFromCurrentCollection(); });
        buttons->addWidget(remove);
    }
    KitButton* reveal = wideButton(QStringLiteral("在文件管理器中显示"), QStringLiteral("folder"), kRevealName, batch);
    connect(reveal, &QAbstractButton::clicked, this, [this] { m_actions.showInFileManager(); });
    buttons->addWidget(reveal);
    buttons->addWidget(new KitDivider(Qt::Horizontal, batch));
    KitButton* trash = wideButton(QStringLiteral("移到回收站…"), QStringLiteral("trash"), kTrashName, batch);
    trash->setTint(InventoryAppearance::danger);
    trash->setEnabled(m_values.canMutate);
    connect(trash, &QAbstractButton::clicked, this, [this] { m_actions.moveToTrash(); });
    buttons->addWidget(trash);
    KitButton* clear = wideButton(QStringLiteral("取消选择"), QStringLiteral("xmark.circle"), kClearName, batch,
                                  KitButton::Style::borderless);
    clear->setTint(InventoryAppearance::secondary);
    connect(clear, &QAbstractButton::clicked, this, [this] { m_actions.clearSelection(); });
    buttons->addWidget(clear);
    column->addWidget(batch);

    InventoryCard* list = card(12, parent, 8);
    list->contentLayout()->addWidget(heading(QStringLiteral("选中清单"), list));
    const QFont nameFont = TextStyles::font(TextStyle::caption);
    const QFont sizeFont = TextStyles::tabularDigits(TextStyles::font(TextStyle::caption2));
    // The smaller of n and kListedFiles keeps at(i) in range for short selections. Ten files give
    // eight rows and a closing label that counts 2 more; eight files give eight rows and no label.
    for (qsizetype i = 0; i < std::min<qsizetype>(n, kListedFiles); ++i) {
        const FileEntry& file = files.at(i);
        auto* row = new QWidget(list);
        row->setObjectName(kRowName);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new InventoryFileGlyph(file, 24, row));
        KitLabel* name = text(file.name(), nameFont, InventoryAppearance::primary, row, Qt::ElideMiddle);
        // Ignored makes the layout disregard the label's own width, so a long name is elided in
        // the middle instead of stretching the row past the card.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(name, 1);
        line->addSpacing(4);
        if (file.size) {
            line->addWidget(text(Formatting::fileSize(*file.size), sizeFont, InventoryAppearance::secondary, row));
        }
        list->contentLayout()->addWidget(row);
    }
    if (n > kListedFiles) {
        list->contentLayout()->addSpacing(2);
        KitLabel* more = text(QStringLiteral("另有 %1 个文件…").arg(n - kListedFiles),
                              TextStyles::font(TextStyle::caption2), InventoryAppearance::secondary, list);
        more->setObjectName(kMoreName);
        list->contentLayout()->addWidget(more);
    }
    column->addWidget(list);
    column->addStretch(1);
}

} // namespace veldmark
