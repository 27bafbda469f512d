// Buttons in the styles the views use: prominent (filled with the program's one accent, red when it removes),
// bordered (a plain push button) and borderless (symbol and title without chrome), in three control sizes; a
// switch (a check box drawn as a switch); and how a control says that what it leads to is not built yet.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"

#include <QAbstractButton>
#include <functional>
#include <optional>

class QPainter;

namespace veldmark {

class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { prominent, bordered, borderless };
    enum class ControlSize { small, regular, large };

    // What one drawing of a button shows: the widget fills it from its own state, a list's delegate from a row.
    struct Look {
        QString title;
        std::optional<QString> symbol;
        std::optional<QString> trailingSymbol; // after the title, smaller: a chevron, an arrow
        Style style = Style::bordered;
        ControlSize size = ControlSize::regular;
        KitColor tint = InventoryAppearance::accent;
        bool symbolOnly = false;
        bool destructive = false; // title and symbol in red unless prominent
        bool enabled = true;
        bool down = false;
        bool hovering = false;
        bool focused = false;
        std::function<QFont()> font; // the style's font when empty
    };
    static void paint(QPainter& painter, const QRectF& area, const Look& look);
    static QSize measure(const Look& look);

    KitButton(const QString& title, const std::optional<QString>& symbol, Style style,
              ControlSize size = ControlSize::regular, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSymbol(const std::optional<QString>& symbol);
    // A symbol after the title ("查看 100 MB+ 文件 →").
    void setTrailingSymbol(const std::optional<QString>& symbol);
    // The text and symbol of a borderless button (a prominent one keeps the accent).
    void setTint(const KitColor& tint);
    // Shows the symbol alone; the title stays the accessible name and becomes the tooltip.
    void setSymbolOnly(bool symbolOnly);
    // A button with the destructive role: a bordered or borderless one shows its title and symbol in red.
    void setDestructive(bool destructive);
    void setFontFactory(std::function<QFont()> font);

    const QString& title() const { return m_title; }
    const std::optional<QString>& symbol() const { return m_symbol; }
    Style style() const { return m_style; }
    ControlSize controlSize() const { return m_size; }
    const KitColor& tint() const { return m_tint; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter press the focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Look look() const;

    QString m_title;
    std::optional<QString> m_symbol;
    std::optional<QString> m_trailingSymbol;
    Style m_style;
    ControlSize m_size;
    KitColor m_tint = InventoryAppearance::accent;
    bool m_symbolOnly = false;
    bool m_destructive = false;
    bool m_hovering = false;
    std::function<QFont()> m_font;
};

// A check box drawn as a switch: its title on the leading side, the switch at the trailing end.
class KitSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit KitSwitch(const QString& title, KitButton::ControlSize size = KitButton::ControlSize::regular,
                       QWidget* parent = nullptr);

    // The track and knob alone, as the switch draws them, for lists that draw a switch in each row.
    static QSizeF trackSize(KitButton::ControlSize size);
    // Every switch of the program has the accent when on.
    static void paintTrack(QPainter& painter, const QRectF& track, bool checked, bool enabled,
                           bool focused = false);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    KitButton::ControlSize m_size;
};

// The tooltip of a control whose sheet, face or panel is not built yet.
inline QString notYetAvailableText() {
    return QStringLiteral("此功能尚未提供");
}
// Disables `control` and says why in its tooltip.
void markNotYetAvailable(QWidget* control);

} // namespace veldmark
