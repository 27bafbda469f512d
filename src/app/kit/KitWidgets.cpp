#include "app/kit/KitWidgets.h"

#include "app/kit/KitPainting.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

namespace veldmark {

bool isAppearanceChange(const QEvent* event) {
    switch (event->type()) {
    // A new application palette reaches a widget as the change of its own resolved palette.
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
    case QEvent::StyleChange:
        return true;
    default:
        return false;
    }
}

KitLabel::KitLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Inside a button a label would take the button's text role, which its colour does not set.
    setForegroundRole(QPalette::WindowText);
    refresh();
}

void KitLabel::setFullText(const QString& text) {
    m_text = text;
    refresh();
    // The size hint follows the whole text even when the cut-off text on screen stays the same.
    updateGeometry();
}

void KitLabel::setElideMode(Qt::TextElideMode mode) {
    m_elide = mode;
    setWordWrap(mode == Qt::ElideNone);
    refresh();
}

void KitLabel::setColor(const KitColor& color) {
    m_color = color;
    refresh();
}

void KitLabel::setFontFactory(std::function<QFont()> font) {
    m_font = std::move(font);
    refresh();
}

void KitLabel::setSelectable(bool selectable) {
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    // Selecting by mouse should not put a focus frame on the label or take the keyboard from the sheet.
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
}

QSize KitLabel::sizeHint() const {
    if (m_elide == Qt::ElideNone) {
        // As wide as the text on one line, up to the maximum width, and as high as that width needs; centred
        // layouts give a label its size hint, so the hint must already hold every line.
        const QMargins margins = contentsMargins();
        const int natural = QFontMetrics(font()).horizontalAdvance(text()) + margins.left() + margins.right() + 1;
        const int width = qMin(natural, qMin(maximumWidth(), QLabel::sizeHint().width() * 4));
        return QSize(width, heightForWidth(width));
    }
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // Characters from a fallback family (Chinese ones in a Latin font) may stand taller than the font itself.
    const int height = qMax(metrics.height() + margins.top() + margins.bottom(), QLabel::sizeHint().height());
    return QSize(metrics.horizontalAdvance(m_text) + margins.left() + margins.right() + 1, height);
}

int KitLabel::heightForWidth(int width) const {
    return QLabel::heightForWidth(qMin(width, maximumWidth()));
}

QSize KitLabel::minimumSizeHint() const {
    if (m_elide == Qt::ElideNone) {
        return QLabel::minimumSizeHint();
    }
    const QFontMetrics metrics(font());
    return QSize(qMin(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("…")) * 3),
                 sizeHint().height());
}

void KitLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (isAppearanceChange(event)) {
        refresh();
    }
}

void KitLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (m_elide != Qt::ElideNone) {
        refresh();
    }
}

void KitLabel::refresh() {
    if (m_font) {
        const QFont wanted = m_font();
        if (font() != wanted) {
            setFont(wanted);
        }
    }
    QPalette palette = this->palette();
    const QColor color = m_color.textColor();
    if (palette.color(QPalette::WindowText) != color || palette.color(QPalette::Text) != color) {
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        setPalette(palette);
    }
    QString shown = m_text;
    if (m_elide != Qt::ElideNone) {
        shown = QFontMetrics(font()).elidedText(m_text, m_elide, qMax(0, contentsRect().width()));
        if (contentsRect().width() <= 0) {
            shown = m_text; // not laid out yet
        }
    }
    if (text() != shown) {
        setText(shown);
    }
}

void KitLabel::copySelection() {
    QString selected = selectedText();
    if (selected.isEmpty()) {
        return;
    }
    // A selection across the ellipsis means the user wants what the ellipsis stands for.
    if (text() != m_text && selected.contains(QStringLiteral("…"))) {
        selected = m_text;
    }
    QGuiApplication::clipboard()->setText(selected);
}

void KitLabel::keyPressEvent(QKeyEvent* event) {
    if (hasSelectedText() && event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void KitLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (!(textInteractionFlags() & Qt::TextSelectableByMouse)) {
        QLabel::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("复制"), this, [this] { copySelection(); });
    copy->setEnabled(hasSelectedText());
    menu.addAction(QStringLiteral("全选"), this, [this] { setSelection(0, int(text().size())); });
    menu.exec(event->globalPos());
}

KitSymbolView::KitSymbolView(const QString& symbol, const KitColor& tint, qreal side, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_tint(tint), m_side(side) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void KitSymbolView::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    update();
}

void KitSymbolView::setTint(const KitColor& tint) {
    m_tint = tint;
    update();
}

QSize KitSymbolView::sizeHint() const {
    const int side = qCeil(m_side);
    return QSize(side, side);
}

void KitSymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SymbolTable::paint(painter, QRectF(rect()), m_symbol, m_tint.color());
}

KitSymbolButton::KitSymbolButton(const QString& symbol, const KitColor& tint, const QString& text, qreal side,
                                 QWidget* parent)
    : QToolButton(parent), m_symbol(symbol), m_tint(tint), m_side(side) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setTitle(text);
    setCursor(Qt::ArrowCursor);
    setIconSize(QSize(qCeil(side), qCeil(side)));
    refreshIcon();
}

void KitSymbolButton::setTitle(const QString& text) {
    setText(text);
    setAccessibleName(text);
    setToolTip(text);
}

void KitSymbolButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    refreshIcon();
}

void KitSymbolButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (isAppearanceChange(event)) {
        refreshIcon();
    }
}

void KitSymbolButton::refreshIcon() {
    setIcon(SymbolTable::icon(m_symbol, m_tint.color(), m_side));
}

KitDivider::KitDivider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void KitDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::hairline.color());
}

KitPictureSlot::KitPictureSlot(int side, std::function<QPixmap(int, qreal)> picture)
    : QSpacerItem(side, side, QSizePolicy::Fixed, QSizePolicy::Fixed), m_side(side), m_picture(std::move(picture)) {}

void KitPictureSlot::paint(QPainter& painter, const QWidget* owner, const QWidget* onto) const {
    const QRect slot = geometry();
    if (slot.isEmpty() || !m_picture) {
        return;
    }
    const QPoint at = owner->mapTo(onto, slot.topLeft());
    painter.drawPixmap(QRect(at, QSize(m_side, m_side)), m_picture(m_side, onto->devicePixelRatioF()));
}

KitBackdrop::KitBackdrop(const KitColor& color, QWidget* parent, qreal radius)
    : QWidget(parent), m_color(color), m_radius(radius) {}

void KitBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_radius <= 0) {
        painter.fillRect(rect(), m_color.color());
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    KitPainting::fill(painter, QRectF(rect()), m_radius, m_color.color());
}

} // namespace veldmark
