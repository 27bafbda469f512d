// Small widgets the components are built from: a text label in a palette colour (optionally cut off in the middle
// and selectable), a painted symbol, and a symbol-only button that keeps a text as accessible name and tooltip.
// All of them take their colours again when the appearance changes.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QLabel>
#include <QSpacerItem>
#include <QToolButton>
#include <functional>

namespace veldmark {

// A one-line or wrapping text in a palette colour and a font that follows the application font.
class KitLabel : public QLabel {
    Q_OBJECT
public:
    explicit KitLabel(QWidget* parent = nullptr);

    // The whole text; what shows may be cut off with an ellipsis.
    void setFullText(const QString& text);
    const QString& fullText() const { return m_text; }
    // Ellipsis at the end (Qt::ElideRight), in the middle (Qt::ElideMiddle), or wrapping (Qt::ElideNone).
    void setElideMode(Qt::TextElideMode mode);
    void setColor(const KitColor& color);
    void setFontFactory(std::function<QFont()> font);
    // Text the user can select; copying a cut-off text copies the whole of it.
    void setSelectable(bool selectable);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A wrapping text never grows past its maximum width, so its height is the one for that width.
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refresh();
    void copySelection();

    QString m_text;
    Qt::TextElideMode m_elide = Qt::ElideRight;
    KitColor m_color = InventoryAppearance::primary;
    std::function<QFont()> m_font;
};

// A symbol of the symbol table painted in a palette colour, in a square of `side`.
class KitSymbolView : public QWidget {
public:
    KitSymbolView(const QString& symbol, const KitColor& tint, qreal side, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setTint(const KitColor& tint);
    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    KitColor m_tint;
    qreal m_side;
};

// A borderless button showing only a symbol; `text` is its accessible name and tooltip.
class KitSymbolButton : public QToolButton {
    Q_OBJECT
public:
    KitSymbolButton(const QString& symbol, const KitColor& tint, const QString& text, qreal side,
                    QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return m_symbol; }
    // A new accessible name and tooltip (a disclosure that says "展开" or "收起").
    void setTitle(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    QString m_symbol;
    KitColor m_tint;
    qreal m_side;
};

// A one-point line in the hairline colour, across (a horizontal rule) or down (between columns).
class KitDivider : public QWidget {
public:
    explicit KitDivider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A plain area painted in one palette colour, reaching its edges, or with rounded corners of `radius`.
class KitBackdrop : public QWidget {
public:
    explicit KitBackdrop(const KitColor& color, QWidget* parent = nullptr, qreal radius = 0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitColor m_color;
    qreal m_radius;
};

// Room in a layout for a picture that only decorates (the program's icon beside its title). Qt lists every child
// widget on the accessibility bus, so the picture is no widget: the widget under it paints it with paint().
class KitPictureSlot : public QSpacerItem {
public:
    KitPictureSlot(int side, std::function<QPixmap(int side, qreal devicePixelRatio)> picture);
    // Paints the picture where the slot lies; `owner` holds the slot's layout, `onto` is the widget painted.
    void paint(QPainter& painter, const QWidget* owner, const QWidget* onto) const;

private:
    int m_side;
    std::function<QPixmap(int, qreal)> m_picture;
};

// True for the events after which a widget should take its colours and fonts again.
bool isAppearanceChange(const QEvent* event);

} // namespace veldmark
