#include "app/development/DevelopmentOverview.h"

#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veldmark {

namespace {

constexpr int kBadge = 28;
constexpr int kGap = 12;
constexpr int kVertical = 6;
constexpr int kInset = 12;

QFont linkFont() {
    return TextStyles::font(TextStyle::callout, QFont::Medium);
}

} // namespace

DevelopmentOverviewLink::DevelopmentOverviewLink(WorkspaceSection section, QWidget* parent)
    : QAbstractButton(parent), m_section(section) {
    setText(WorkspaceSections::subtitle(section));
    setAccessibleName(WorkspaceSections::subtitle(section));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize DevelopmentOverviewLink::sizeHint() const {
    const int height = std::max(kBadge, QFontMetrics(linkFont()).height()) + 2 * kVertical;
    return QSize(kInset * 2 + kBadge + kGap + QFontMetrics(linkFont()).horizontalAdvance(text()) + kGap + 12, height);
}

void DevelopmentOverviewLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if ((m_hovering || isDown()) && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush((isDown() ? InventoryAppearance::activeFill : InventoryAppearance::hoverFill).color());
        painter.drawRoundedRect(area, 8, 8);
    }
    if (hasFocus()) {
        painter.setPen(QPen(InventoryAppearance::accent.color(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }
    const qreal middle = height() / 2.0;
    const KitColor tint = isEnabled() ? WorkspaceSections::tint(m_section) : InventoryAppearance::secondary;
    InventoryIconBadge::paint(painter, QRectF(kInset, middle - kBadge / 2.0, kBadge, kBadge),
                              WorkspaceSections::symbol(m_section), tint);
    const qreal chevron = 10;
    const QRectF chevronArea(width() - kInset - chevron, middle - chevron / 2, chevron, chevron);
    SymbolTable::paint(painter, chevronArea, QStringLiteral("chevron.right"), InventoryAppearance::secondary.color());
    painter.setFont(linkFont());
    painter.setPen(isEnabled() ? InventoryAppearance::primary.color() : InventoryAppearance::secondary.color());
    const qreal left = kInset + kBadge + kGap;
    const QRectF title(left, 0, chevronArea.left() - kGap - left, height());
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(linkFont()).elidedText(text(), Qt::ElideRight, title.width()));
}

void DevelopmentOverviewLink::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void DevelopmentOverviewLink::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DevelopmentOverviewLink::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

DevelopmentOverview::DevelopmentOverview(std::function<void(WorkspaceSection)> open, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(QStringLiteral("概览"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(6);
    using Section = WorkspaceSection;
    const QList<QPair<QString, QList<Section>>> groups{
        {QStringLiteral("软件与工具链"), {Section::runtimes, Section::packages, Section::applications}},
        {QStringLiteral("项目与后台"), {Section::project, Section::docker, Section::background}},
    };
    for (const auto& [title, sections] : groups) {
        auto* header = new KitLabel(page);
        header->setFullText(title);
        header->setColor(InventoryAppearance::secondary);
        header->setFontFactory([] { return TextStyles::font(TextStyle::caption, QFont::DemiBold); });
        header->setAccessibleName(title);
        column->addSpacing(column->count() > 0 ? 10 : 0);
        column->addWidget(header);
        auto* card = new InventoryCard(4, 10, InventoryAppearance::elevated, InventoryAppearance::cardBorder, page);
        for (Section section : sections) {
            auto* link = new DevelopmentOverviewLink(section, card);
            link->setObjectName(kLinkName + QString::number(WorkspaceSections::all().indexOf(section)));
            if (WorkspaceSections::isAvailable(section)) {
                connect(link, &QAbstractButton::clicked, this, [open, section] { open(section); });
            } else {
                markNotYetAvailable(link);
            }
            card->contentLayout()->addWidget(link);
            m_links.append(link);
        }
        column->addWidget(card);
    }
    column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);
}

DevelopmentOverviewLink* DevelopmentOverview::link(WorkspaceSection section) const {
    for (DevelopmentOverviewLink* link : m_links) {
        if (link->section() == section) {
            return link;
        }
    }
    return nullptr;
}

} // namespace veldmark
