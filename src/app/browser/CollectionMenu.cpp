#include "app/browser/CollectionMenu.h"

#include "app/browser/FileMenu.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

namespace veldmark {

namespace {

QIcon symbolIcon(const QString& symbol) {
    return SymbolTable::icon(symbol, InventoryAppearance::primary.color());
}

} // namespace

// --- the picker ---

QString CollectionMenu::title(qsizetype collections) {
    return collections == 0 ? QStringLiteral("我的合集") : QStringLiteral("我的合集 (%1)").arg(collections);
}

CollectionMenu::CollectionMenu(InventoryModel& model, BrowserWindow window, QWidget* parent)
    : KitMenuButton(QString(), QStringLiteral("folder"), parent), m_model(model), m_window(std::move(window)) {
    setObjectName(kName);
    m_menu = new QMenu(this);
    m_menu->setToolTipsVisible(true);
    // Built as it opens, from the collections stored then.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        m_menu->clear();
        fill(*m_menu);
    });
    setMenu(m_menu);
    refresh();
}

void CollectionMenu::refresh() {
    setTitle(title(FileMenu::collectionNames(m_model).size()));
}

void CollectionMenu::fill(QMenu& menu) {
    menu.setToolTipsVisible(true);
    const QStringList names = FileMenu::collectionNames(m_model);
    const QString open = m_model.collection();
    if (names.isEmpty()) {
        menu.addAction(QStringLiteral("尚无已保存合集"))->setEnabled(false);
    }
    for (const QString& name : names) {
        QAction* choice = menu.addAction(symbolIcon(name == open ? QStringLiteral("checkmark") : QStringLiteral("folder")), name);
        connect(choice, &QAction::triggered, this, [this, name] { m_window.openCollection(name); });
    }
    if (!open.isEmpty()) {
        menu.addSeparator();
        QAction* leave = menu.addAction(QStringLiteral("返回文件清单"));
        leave->setObjectName(kLeaveName);
        connect(leave, &QAction::triggered, this, [this] { m_window.openCollection(QString()); });
    }
    menu.addSeparator();
    QAction* manage = menu.addAction(symbolIcon(QStringLiteral("rectangle.stack")), QStringLiteral("管理文件合集…"));
    manage->setObjectName(kManageName);
    if (!m_window.sheetAvailable || !m_window.sheetAvailable(QStringLiteral("showsCollections"))) {
        manage->setEnabled(false);
        manage->setToolTip(notYetAvailableText());
    }
    connect(manage, &QAction::triggered, this,
            [this] { m_window.change([](WindowState& state) { state.showsCollections = true; }); });
}

// --- the band of the open collection ---

QList<FileEntry> CollectionBar::loadedMembers(const FileInventory& snapshot, const QSet<QString>& members) {
    QList<FileEntry> kept;
    for (const FileEntry& entry : snapshot.entries()) {
        if (members.contains(entry.relativePath)) {
            kept.append(entry);
        }
    }
    return kept;
}

CollectionBar::CollectionBar(InventoryModel& model, BrowserWindow window, QWidget* parent)
    : QWidget(parent), m_model(model), m_window(std::move(window)) {
    setObjectName(kName);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(10);
    m_pill = new InventoryStatusPill(QString(), QStringLiteral("folder.fill"), InventoryAppearance::accent, this);
    m_pill->setObjectName(kPillName);
    row->addWidget(m_pill);
    m_count = new KitLabel(this);
    m_count->setObjectName(kCountName);
    m_count->setColor(InventoryAppearance::secondary);
    m_count->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)); });
    row->addWidget(m_count);
    row->addStretch(1);
    row->addSpacing(4);
    m_archive = new KitButton(QStringLiteral("归档合集…"), QStringLiteral("archivebox"), KitButton::Style::bordered,
                              KitButton::ControlSize::small, this);
    m_archive->setObjectName(kArchiveName);
    connect(m_archive, &QAbstractButton::clicked, this, [this] {
        const std::optional<FileInventory> snapshot = m_model.inventory();
        const QList<FileEntry> files = snapshot ? loadedMembers(*snapshot, members()) : QList<FileEntry>{};
        const QString name = m_model.collection();
        m_window.change([&](WindowState& state) {
            state.archiveCollectionName = name;
            state.classifiedArchiveFiles = files;
            state.showsArchive = true;
        });
    });
    row->addWidget(m_archive);
    m_leave = new KitButton(QStringLiteral("退出合集"), QStringLiteral("xmark.circle"), KitButton::Style::bordered,
                            KitButton::ControlSize::small, this);
    m_leave->setObjectName(kLeaveName);
    m_leave->setToolTip(QStringLiteral("返回文件清单"));
    connect(m_leave, &QAbstractButton::clicked, this, [this] { m_window.openCollection(QString()); });
    row->addWidget(m_leave);
    refresh();
}

QSet<QString> CollectionBar::members() const {
    const std::optional<InventorySource> source = m_model.source();
    if (!source || !source->collections) {
        return {};
    }
    return source->collections->value(m_model.collection());
}

void CollectionBar::refresh() {
    const QString name = m_model.collection();
    m_pill->setText(QStringLiteral("合集 · ") + name);
    m_pill->setToolTip(name);
    const qsizetype count = members().size();
    m_count->setFullText(QStringLiteral("%1 个成员").arg(count));
    const bool built = m_window.sheetAvailable && m_window.sheetAvailable(QStringLiteral("showsArchive"));
    m_archive->setEnabled(built && count > 0);
    m_archive->setToolTip(built ? QStringLiteral("预览此合集里已加载文档的归档") : notYetAvailableText());
}

void CollectionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KitPainting::fill(painter, QRectF(rect()), 8, InventoryAppearance::activeFill.color());
}

} // namespace veldmark
