// The search field of the sheets: a magnifier, a plain text field, and at its end either a clear button (while
// there is text) or a key hint (while empty and not focused). The text belongs to the caller: the field reports
// each change the user makes and shows what the caller sets.
// Thread rules: main thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;

namespace veldmark {

class InventoryKeycap;
class KitSymbolButton;
class KitSymbolView;

class InventorySearchField : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTextName = QStringLiteral("searchText");
    static inline const QString kClearName = QStringLiteral("clearSearch");
    static inline const QString kHintName = QStringLiteral("searchShortcutHint");

    enum class Trailing { nothing, clearButton, shortcutHint };

    InventorySearchField(const QString& placeholder, const QString& text,
                         const std::optional<QString>& shortcutHint = std::nullopt,
                         std::function<void()> onSubmit = {}, QWidget* parent = nullptr);

    QString text() const;
    // Shows `text` as the caller's value; reports nothing back.
    void setText(const QString& text);
    void setPlaceholder(const QString& placeholder);
    void setShortcutHint(const std::optional<QString>& hint);
    void setOnSubmit(std::function<void()> onSubmit);

    // Whether the text field has the keyboard focus.
    bool isFocused() const { return m_focused; }
    Trailing trailing() const;

    QSize sizeHint() const override;

signals:
    // The user changed the text: typed, deleted or cleared it.
    void textEdited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QLineEdit* m_edit;
    KitSymbolView* m_magnifier;
    KitSymbolButton* m_clear;
    InventoryKeycap* m_hint;
    std::optional<QString> m_shortcutHint;
    std::function<void()> m_onSubmit;
    bool m_focused = false;
};

} // namespace veldmark
