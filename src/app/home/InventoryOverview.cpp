#include "app/home/InventoryOverview.h"

#include "app/home/FolderPanel.h"
#include "app/home/ToolLauncher.h"
#include "app/kit/InventoryKeycap.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/monitor/SystemPulse.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace veldmark {

namespace {

constexpr int kMaximumWidth = 1050;

// Looks like a search field, but is one button: the typing happens in the search panel it opens.
class HomeSearchBar : public QAbstractButton {
public:
    HomeSearchBar(const QKeySequence& key, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("home.searchBar"));
        setAccessibleName(QStringLiteral("全局搜索"));
        setFixedHeight(46);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        m_keyText = key.toString(QKeySequence::NativeText);
        m_keycap = new InventoryKeycap(m_keyText, this);
        m_keycap->setAttribute(Qt::WA_TransparentForMouseEvents);
        setToolTip(QStringLiteral("全局搜索 (") + m_keyText + QLatin1Char(')'));
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const QSize cap = m_keycap->sizeHint();
        m_keycap->setGeometry(width() - 15 - cap.width(), (height() - cap.height()) / 2, cap.width(), cap.height());
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) {
            painter.setOpacity(0.55);
        }
        const QRectF area(rect());
        KitPainting::fill(painter, area, 10, InventoryAppearance::elevated.color());
        KitPainting::strokeInside(painter, area, 10, InventoryAppearance::hairline.color(), 1);
        const qreal side = SymbolTable::sideForFontSize(16);
        SymbolTable::paint(painter, QRectF(15, (height() - side) / 2, side, side), QStringLiteral("magnifyingglass"),
                           InventoryAppearance::accent.color());
        painter.setFont(TextStyles::sized(14));
        painter.setPen(InventoryAppearance::secondary.color());
        const qreal left = 15 + side + 12;
        painter.drawText(QRectF(left, 0, m_keycap->x() - 12 - left, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip,
                         QStringLiteral("搜索文件、正文、项目、应用或工具"));
        if (hasFocus()) {
            KitPainting::strokeInside(painter, area, 10, InventoryAppearance::accent.opacity(0.5).color(), 2);
        }
    }

private:
    QString m_keyText;
    InventoryKeycap* m_keycap;
};

} // namespace

QString InventoryOverview::folderName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QStringLiteral("/") : name;
}

int InventoryOverview::folderColumnWidth(int width) {
    return static_cast<int>(std::lround(std::min(std::max(0.26 * width, 272.0), 320.0)));
}

int InventoryOverview::sideMargin(int width) {
    return width < 1000 ? 16 : 24;
}

bool InventoryOverview::compactMode(int height) {
    return height < 680;
}

int InventoryOverview::toolGridWidth(int width) {
    return std::min(width - folderColumnWidth(width) - 2 * sideMargin(width) - 1, kMaximumWidth);
}

InventoryOverview::InventoryOverview(Actions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_panel = new FolderPanel(m_actions, this);
    row->addWidget(m_panel);
    auto* divider = new KitDivider(Qt::Vertical, this);
    divider->setObjectName(QStringLiteral("home.divider"));
    row->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("home.quickArea"));
    scroll->setAccessibleName(QStringLiteral("工具"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_quickContent = new QWidget(scroll);
    m_quickContent->setAutoFillBackground(false);
    m_quickLayout = new QVBoxLayout(m_quickContent);
    m_quickLayout->setContentsMargins(0, 0, 0, 0);
    m_quickLayout->setSpacing(0);

    // The card spans the whole quick area, outside the margins and the width limit of what follows.
    std::function<void()> openMonitor;
    if (m_actions.openTool && (!m_actions.toolAvailable || m_actions.toolAvailable(Tool::memory))) {
        openMonitor = [this] { m_actions.openTool(Tool::memory); };
    }
    m_pulse = new SystemPulse(std::move(openMonitor), m_actions.pulseClock, m_actions.pulseReaders, m_quickContent);
    m_quickLayout->addWidget(m_pulse);

    m_stack = new QWidget(m_quickContent);
    m_stackLayout = new QVBoxLayout(m_stack);
    m_stackLayout->setContentsMargins(0, 0, 0, 0);

    auto* warning = new KitButton(QString(), QStringLiteral("exclamationmark.triangle"), KitButton::Style::borderless,
                                  KitButton::ControlSize::regular, m_stack);
    warning->setObjectName(QStringLiteral("home.shortcutWarning"));
    warning->setTint(InventoryAppearance::warning);
    if (m_actions.settings) {
        connect(warning, &QAbstractButton::clicked, this, [this] { m_actions.settings(); });
    }
    warning->hide();
    m_shortcutWarning = warning;
    m_stackLayout->addWidget(warning, 0, Qt::AlignLeft);

    auto* searchBar = new HomeSearchBar(m_actions.globalSearchKey, m_stack);
    if (m_actions.openGlobalSearch) {
        connect(searchBar, &QAbstractButton::clicked, this, [this] { m_actions.openGlobalSearch(); });
    } else {
        markNotYetAvailable(searchBar);
    }
    m_searchBar = searchBar;
    m_stackLayout->addWidget(searchBar);

    m_launcher = new ToolLauncher(m_actions.openTool, m_actions.toolAvailable, m_stack);
    m_launcher->setObjectName(QStringLiteral("home.toolLauncher"));
    m_stackLayout->addWidget(m_launcher);

    auto* centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(1);
    centred->addWidget(m_stack);
    centred->addStretch(1);
    m_quickLayout->addLayout(centred);
    m_centred = centred;
    m_quickLayout->addStretch(1);
    scroll->setWidget(m_quickContent);
    row->addWidget(scroll, 1);
    m_scroll = scroll;
    scroll->viewport()->installEventFilter(this);

    applyLayout();
}

InventoryOverview::~InventoryOverview() = default;

void InventoryOverview::setValues(const Values& values) {
    m_values = values;
    m_panel->setValues(values);
    auto* warning = static_cast<KitButton*>(m_shortcutWarning);
    warning->setVisible(values.shortcutError.has_value());
    warning->setTitle(values.shortcutError.value_or(QString()));
    if (!m_actions.settings) {
        markNotYetAvailable(warning);
    }
}

bool InventoryOverview::eventFilter(QObject* watched, QEvent* event) {
    // A scroll bar that appears takes room from the quick area.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        applyLayout();
    }
    return QWidget::eventFilter(watched, event);
}

void InventoryOverview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

void InventoryOverview::applyLayout() {
    const int w = width();
    const int h = height();
    m_sideMargin = sideMargin(w);
    m_compact = compactMode(h);
    m_panel->setFixedWidth(folderColumnWidth(w));
    int inner = std::max(0, toolGridWidth(w));
    if (m_scroll->verticalScrollBar()->isVisible()) {
        inner = std::min(inner, m_scroll->viewport()->width() - 2 * m_sideMargin);
    }
    m_stack->setFixedWidth(inner);
    const int vertical = m_compact ? 12 : 24;
    m_centred->setContentsMargins(m_sideMargin, vertical, m_sideMargin, vertical);
    m_stackLayout->setSpacing(m_compact ? 12 : 20);
    m_launcher->setWidth(inner);
    m_launcher->setCompact(m_compact);
}

void InventoryOverview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::canvas.color());
}

} // namespace veldmark
