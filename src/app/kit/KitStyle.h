// The application's Qt style: every standard control (push and tool buttons, text fields, combo boxes, check
// boxes, radio buttons, tabs, scroll bars, progress bars, sliders, group frames, menus and tooltips) drawn in
// the kit's look from InventoryAppearance, in the light and the dark appearance. A plain QPushButton or
// QLineEdit in a sheet looks like the kit's own; the kit's widgets draw only what a style cannot say. Thread
// rules: main thread only.
#pragma once

#include <QProxyStyle>

class QAbstractButton;
class QApplication;

namespace veldmark {

class KitStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The look a plain push button takes beside the bordered one it has by default.
    enum class ButtonRole { bordered, prominent, destructive };

    KitStyle();

    // Sets the style on the application once; later calls change nothing.
    static void install(QApplication& app);
    // Whether `widget` is drawn by the kit's style.
    static bool drawsWidget(const QWidget* widget);

    static void setButtonRole(QAbstractButton* button, ButtonRole role);
    static ButtonRole buttonRole(const QWidget* button);
    // A list, text view or field that shows what lies under it instead of the text background.
    static void makeTransparent(QWidget* view);

    // Whether a focused control shows its ring: unless the pointer or the window's activation gave it the
    // focus, so a control focused by the keyboard or through the accessibility bus shows where the focus is.
    static bool showsFocusRing(const QWidget* widget);
    // Remembers how `widget` took the focus (the kit's own controls call it from their focus-in event).
    static void noteFocus(QWidget* widget, Qt::FocusReason reason);

    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace veldmark
