#include "app/kit/InventorySheetHeader.h"

#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace veldmark {

InventorySheetHeader::InventorySheetHeader(const QString& title, const std::optional<QString>& subtitle,
                                           const std::optional<QString>& symbol, const KitColor& tint, bool busy,
                                           const QString& closeTitle, std::function<void()> close,
                                           QWidget* parent)
    : QWidget(parent), m_close(std::move(close)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_badge = new InventoryIconBadge(symbol.value_or(QString()), tint, 32, this);
    m_title = new KitLabel(this);
    m_title->setFontFactory([] { return TextStyles::font(TextStyle::title3, QFont::DemiBold); });
    m_subtitle = new KitLabel(this);
    m_subtitle->setFontFactory([] { return TextStyles::font(TextStyle::caption); });
    m_subtitle->setColor(InventoryAppearance::secondary);
    m_subtitle->setElideMode(Qt::ElideMiddle);
    m_subtitle->setSelectable(true);
    for (KitLabel* label : {m_title, m_subtitle}) {
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    m_spinner = new InventorySpinner(this);
    // Its place stays when it hides: the texts keep their width and the header repaints only the spinner when
    // a task starts or ends.
    QSizePolicy spinnerPolicy = m_spinner->sizePolicy();
    spinnerPolicy.setRetainSizeWhenHidden(true);
    m_spinner->setSizePolicy(spinnerPolicy);
    m_closeButton = new QPushButton(closeTitle, this);
    m_closeButton->setObjectName(kCloseName);
    m_closeButton->setAutoDefault(false); // Return belongs to the sheet's own default button
    connect(m_closeButton, &QPushButton::clicked, this, &InventorySheetHeader::triggerClose);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    m_controls = new QHBoxLayout;
    m_controls->setSpacing(12);
    m_controls->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout(this);
    // 14 above and below the row, and one more line below for the divider.
    row->setContentsMargins(20, 14, 20, 15);
    row->setSpacing(12);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addLayout(m_controls);
    row->addWidget(m_closeButton, 0, Qt::AlignVCenter);

    setTitle(title);
    setSubtitle(subtitle);
    setSymbol(symbol);
    setBusy(busy);
}

void InventorySheetHeader::setTitle(const QString& title) {
    m_title->setFullText(title);
    setAccessibleName(title);
}

void InventorySheetHeader::setSubtitle(const std::optional<QString>& subtitle) {
    m_subtitle->setFullText(subtitle.value_or(QString()));
    m_subtitle->setVisible(subtitle && !subtitle->isEmpty());
}

void InventorySheetHeader::setSymbol(const std::optional<QString>& symbol) {
    m_badge->setSymbol(symbol.value_or(QString()));
    m_badge->setVisible(symbol.has_value());
}

void InventorySheetHeader::setTint(const KitColor& tint) {
    m_badge->setTint(tint);
}

void InventorySheetHeader::setBusy(bool busy) {
    m_busy = busy;
    m_spinner->setVisible(busy);
    m_closeButton->setEnabled(!busy || m_closesWhileBusy);
}

void InventorySheetHeader::setClosesWhileBusy(bool closes) {
    m_closesWhileBusy = closes;
    setBusy(m_busy);
}

void InventorySheetHeader::setCloseTitle(const QString& title) {
    m_closeButton->setText(title);
}

void InventorySheetHeader::setClose(std::function<void()> close) {
    m_close = std::move(close);
}

void InventorySheetHeader::addControl(QWidget* control) {
    m_controls->addWidget(control, 0, Qt::AlignVCenter);
}

void InventorySheetHeader::triggerClose() {
    if ((!m_busy || m_closesWhileBusy) && m_close) {
        m_close();
    }
}

void InventorySheetHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::panel.color());
    painter.fillRect(QRect(0, height() - 1, width(), 1), InventoryAppearance::hairline.color());
}

} // namespace veldmark
