/*
 * Builds the home screen's left column once and then only shows, hides and fills its parts. Input
 * flows outward: clicks, in the panel itself or in its list and card, end in the callbacks of the
 * Actions copied at construction. State flows inward through setValues(), which picks either the
 * invitation or the folder list and looks up the selected folder for the card. The panel keeps no
 * values of its own, so a click on a folder changes nothing here until new values arrive.
 */
#include "app/home/FolderPanel.h"

#include "app/home/AppIcon.h"
#include "app/home/SourceCard.h"
#include "app/home/SourceList.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace veldmark {

namespace {


// Renders the icon anew on each paint at the widget's current pixel ratio, so it stays sharp when
// the window moves to a screen with another scale.
class AppIconView : public QWidget {
public:
    explicit AppIconView(QWidget* parent) : QWidget(parent) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, applicationIconPixmap(44, devicePixelRatioF()));
    }
};

} // namespace

// Callbacks are copied here and passed on to the list and the card as further copies, so changing
// the caller's Actions later has no effect. Visibility is not decided here, so the panel needs a
// setValues() call to settle what it shows.
FolderPanel::FolderPanel(const InventoryOverview::Actions& actions, QWidget* parent)
    : QWidget(parent), m_actions(actions) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(10);
    header->addWidget(new AppIconView(this));
    auto* name = new KitLabel(this);
    name->setFullText(QStringLiteral("Lumaro"));
    name->setFontFactory([] {
        QFont font = TextStyles::sized(23, QFont::Bold);
        font.setStyleHint(QFont::SansSerif);
        return font;
    });
    header->addWidget(name);
    header->addStretch(1);
    m_settings = new KitButton(QStringLiteral("启动器设置"), QStringLiteral("slider.horizontal.3"),
                               KitButton::Style::borderless, KitButton::ControlSize::regular, this);
    m_settings->setObjectName(kSettingsName);
    m_settings->setSymbolOnly(true);
    m_settings->setTint(InventoryAppearance::secondary);
    // Settled once, at construction: the click is connected only when the callback exists, which
    // is why its handler needs no check of its own, unlike the folder buttons below.
    if (m_actions.settings) {
        m_settings->setToolTip(QStringLiteral("启动器设置 (") +
                               m_actions.settingsKey.toString(QKeySequence::NativeText) + QLatin1Char(')'));
        connect(m_settings, &QAbstractButton::clicked, this, [this] { m_actions.settings(); });
    } else {
        markNotYetAvailable(m_settings);
    }
    header->addWidget(m_settings);
    column->addLayout(header);

    // Title row.
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(18, 0, 18, 10);
    auto* title = new KitLabel(this);
    title->setFullText(QStringLiteral("扫描目录"));
    title->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    title->setAccessibleName(QStringLiteral("扫描目录"));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    m_addFolder = new KitButton(QStringLiteral("添加目录…"), QStringLiteral("plus"), KitButton::Style::borderless,
                                KitButton::ControlSize::regular, this);
    m_addFolder->setObjectName(kAddFolderName);
    m_addFolder->setToolTip(QStringLiteral("添加目录，也可从文件管理器拖入文件夹"));
    connect(m_addFolder, &QAbstractButton::clicked, this, [this] {
        if (m_actions.chooseDirectory) {
            m_actions.chooseDirectory();
        }
    });
    titleRow->addWidget(m_addFolder);
    column->addLayout(titleRow);

    // No folders yet.
    m_empty = new InventoryEmptyState(QStringLiteral("拖入一个文件夹"), QStringLiteral("folder.badge.plus"),
                                      QStringLiteral("先加载当前层，进入子目录时再读取。"), InventoryAppearance::accent,
                                      this);
    m_empty->setObjectName(kEmptyStateName);
    m_chooseFolder = new KitButton(QStringLiteral("选取目录…"), QStringLiteral("plus"), KitButton::Style::prominent,
                                   KitButton::ControlSize::large, m_empty);
    m_chooseFolder->setObjectName(kChooseFolderName);
    connect(m_chooseFolder, &QAbstractButton::clicked, this, [this] {
        if (m_actions.chooseDirectory) {
            m_actions.chooseDirectory();
        }
    });
    m_empty->addControl(m_chooseFolder);
    // Has the same stretch as the list below; setValues() shows just one of the two, and that one
    // takes the free height.
    column->addWidget(m_empty, 1);

    // The folders and the selected one's card.
    SourceList::Actions list;
    list.select = [this](const QUuid& id) {
        if (m_actions.setSourceID) {
            m_actions.setSourceID(id);
        }
    };
    // Selects the folder before browsing. browse() takes no id, so the order is what ties it to
    // the opened folder.
    list.open = [this](const QUuid& id) {
        if (m_actions.setSourceID) {
            m_actions.setSourceID(id);
        }
        if (m_actions.browse) {
            m_actions.browse();
        }
    };
    // Handed over without a wrapper, so a callback the owner left unset reaches the list as an
    // empty function. The same holds for the card's actions below.
    list.rescan = m_actions.rescanSource;
    list.toggleDocumentSearch = m_actions.toggleDocumentSearch;
    list.remove = m_actions.removeSource;
    m_list = new SourceList(std::move(list), this);
    m_list->setObjectName(kListName);
    m_list->setAccessibleName(QStringLiteral("扫描目录"));
    column->addWidget(m_list, 1);
    m_divider = new KitDivider(Qt::Horizontal, this);
    m_divider->setObjectName(kDividerName);
    column->addWidget(m_divider);

    SourceCard::Actions card;
    card.browse = m_actions.browse;
    card.rescan = m_actions.rescanSource;
    card.pauseScan = m_actions.pauseScan;
    card.toggleDocumentSearch = m_actions.toggleDocumentSearch;
    card.largeFiles = m_actions.largeFiles;
    card.recentFiles = m_actions.recentFiles;
    card.openDiskAnalysis = m_actions.openDiskAnalysis;
    m_card = new SourceCard(std::move(card), this);
    m_card->setObjectName(kCardName);
    column->addWidget(m_card);
}

// Replaces everything shown with the given snapshot; call it again after any change. Both buttons
// that add a folder are disabled until the values are ready.
void FolderPanel::setValues(const InventoryOverview::Values& values) {
    const bool empty = values.sources.isEmpty();
    // Hidden while there are no folders, because the invitation has its own button for the same
    // action.
    m_addFolder->setVisible(!empty);
    m_addFolder->setEnabled(values.ready);
    m_chooseFolder->setEnabled(values.ready);
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
    m_list->sourceModel()->setValues(values.sources, values.sourceID, values.scanningID, values.sourceErrors);

    // Stays empty when no folder is selected or when sourceID matches none in the list, for
    // example after the selected folder was removed. The divider and card are then hidden, and the
    // card is not given new values.
    std::optional<InventorySource> selected;
    for (const InventorySource& source : values.sources) {
        if (values.sourceID && source.id == *values.sourceID) {
            selected = source;
            break;
        }
    }
    m_divider->setVisible(!empty && selected);
    m_card->setVisible(!empty && selected);
    if (selected) {
        m_card->setValues(SourceCard::Values{*selected, values.fileCount, values.loading, values.error, values.ready});
    }
}

void FolderPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::panel.color());
}

} // namespace veldmark
