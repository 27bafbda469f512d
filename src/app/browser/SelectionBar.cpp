#include "app/browser/SelectionBar.h"

#include "app/browser/FileMenu.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/model/InventoryModel.h"
#include "engine/core/Error.h"

#include <QHBoxLayout>
#include <QMenu>

namespace veldmark {

namespace {

KitButton* button(const QString& title, const QString& symbol, const QString& help, const QString& name,
                  QWidget* parent) {
    // Symbols at the kit's regular size: the bar's actions are read by their symbol alone.
    auto* made = new KitButton(title, symbol, KitButton::Style::borderless, KitButton::ControlSize::regular, parent);
    made->setObjectName(name);
    made->setSymbolOnly(true);
    made->setToolTip(help);
    made->setTint(InventoryAppearance::secondary);
    return made;
}

} // namespace

SelectionBar::SelectionBar(InventoryModel& model, BrowserWindow window, Workspace& workspace,
                           std::function<void(const FileEntry&)> preview, QWidget* parent)
    : QWidget(parent), m_model(model), m_window(std::move(window)), m_workspace(workspace),
      m_preview(std::move(preview)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* band = new KitBackdrop(InventoryAppearance::activeFill, this);
    outer->addWidget(band);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);

    m_inspector = button(QStringLiteral("详情"), QStringLiteral("sidebar.right"),
                         QStringLiteral("切换文件详情 (%1)").arg(BrowserKeys::inspector().toString(QKeySequence::NativeText)),
                         kInspectorName, band);
    // After the title: a button's title sets its shortcut too.
    m_inspector->setShortcut(BrowserKeys::inspector());
    connect(m_inspector, &QAbstractButton::clicked, this, [this] {
        m_window.change([](WindowState& state) { state.showsInspector = !state.showsInspector; });
    });
    row->addWidget(m_inspector);
    row->addStretch(1);

    m_quickLook = button(QStringLiteral("快速查看"), QStringLiteral("eye"), QStringLiteral("快速查看 (空格)"),
                         kQuickLookName, band);
    connect(m_quickLook, &QAbstractButton::clicked, this, [this] {
        if (m_files.size() == 1) {
            m_preview(m_files.first());
        }
    });
    row->addWidget(m_quickLook);

    m_compare = button(QStringLiteral("对比"), QStringLiteral("rectangle.split.2x1"), QStringLiteral("对比两份文档"),
                       kCompareName, band);
    connect(m_compare, &QAbstractButton::clicked, this, [this] {
        if (m_files.size() == 2) {
            const QList<FileEntry> pair = m_files;
            m_window.change([&pair](WindowState& state) {
                state.comparisonBase = pair.at(0);
                state.comparisonTarget = pair.at(1);
            });
        }
    });
    row->addWidget(m_compare);

    m_rename = button(QStringLiteral("批量重命名"), QStringLiteral("character.cursor.ibeam"),
                      QStringLiteral("批量重命名"), kRenameName, band);
    connect(m_rename, &QAbstractButton::clicked, this, [this] {
        const QList<FileEntry> files = m_files;
        m_window.change([&files](WindowState& state) {
            state.renameFiles = files;
            state.showsRename = true;
        });
    });
    row->addWidget(m_rename);

    m_collect = button(QStringLiteral("收纳"), QStringLiteral("tray.and.arrow.down"), QStringLiteral("放入临时收纳区"),
                       kCollectName, band);
    m_collect->setSymbolOnly(false);
    connect(m_collect, &QAbstractButton::clicked, this, [this] { m_model.collect(m_files); });
    row->addWidget(m_collect);

    m_menu = button(QStringLiteral("文件操作"), QStringLiteral("ellipsis.circle"),
                    QStringLiteral("加入合集、归档和更多操作"), kMenuName, band);
    connect(m_menu, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = fileMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_menu->mapToGlobal(QPoint(0, m_menu->height())));
    });
    row->addWidget(m_menu);

    m_clear = button(QStringLiteral("取消选择"), QStringLiteral("xmark"), QStringLiteral("取消选择"), kClearName, band);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_model.setSelection(std::nullopt); });
    row->addWidget(m_clear);
    refresh();
}

void SelectionBar::refresh() {
    m_files = m_model.selectedFiles();
    setEnabled(!m_model.searching() && !m_model.movingToTrash());
    m_inspector->setTint(m_window.state().showsInspector ? InventoryAppearance::accent
                                                         : InventoryAppearance::secondary);
    m_quickLook->setVisible(m_files.size() == 1);
    m_compare->setVisible(m_files.size() == 2);
    const auto gate = [this](KitButton* control, const QString& sheet, const QString& help) {
        const bool built = m_window.sheetAvailable && m_window.sheetAvailable(sheet);
        control->setEnabled(built);
        control->setToolTip(built ? help : notYetAvailableText());
    };
    gate(m_compare, QStringLiteral("comparisonTarget"), QStringLiteral("对比两份文档"));
    gate(m_rename, QStringLiteral("showsRename"), QStringLiteral("批量重命名"));
}

QMenu* SelectionBar::fileMenu() {
    auto* menu = new QMenu(this);
    menu->setAccessibleName(QStringLiteral("文件操作菜单"));
    menu->setToolTipsVisible(true);
    const QList<FileEntry> files = m_model.selectedFiles();
    for (const LibraryAlbum& album : m_model.albums()) {
        if (album.rule) {
            continue;
        }
        QAction* add = menu->addAction(SymbolTable::icon(QStringLiteral("folder"), InventoryAppearance::primary.color()),
                                       QStringLiteral("加入「%1」").arg(album.name));
        connect(add, &QAction::triggered, this, [this, files, id = album.id] {
            try {
                m_model.attach(m_model.fileReferences(files), id);
            } catch (const Error& error) {
                m_model.showLibraryMessage(error.message());
            }
        });
    }
    FileMenu::fill(*menu, FileMenu::items(m_model, m_window, m_workspace, files));
    return menu;
}

} // namespace veldmark
