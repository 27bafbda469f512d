// A list of cards drawn by a delegate, whose buttons are real actions although no widget stands behind them: a
// click presses one, Tab reaches each enabled button in turn, card by card, before the focus moves on, Return or
// Space presses the one with the focus, and the accessibility bus sees every card as a list item holding its
// buttons as push buttons with their names and a press action. A long list is one Tab stop instead
// (setOneTabStop): the focused button follows the current card, so the arrow keys walk the cards (Up and Down) and a
// card's buttons (Left and Right).
// Thread rules: main thread only.
#pragma once

#include "app/kit/KitButton.h"

#include <QAccessible>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>
#include <optional>

namespace veldmark {

class KitCardList : public QListView {
    Q_OBJECT
public:
    struct Button {
        Button() = default;
        Button(QString id, KitButton::Look look, QString accessibleName = {}, std::optional<bool> checked = {})
            : id(std::move(id)), look(std::move(look)), accessibleName(std::move(accessibleName)), checked(checked) {}
        QString id; // what buttonPressed() reports
        KitButton::Look look;
        QString accessibleName;      // what the bus says, when it is not the look's title
        std::optional<bool> checked; // a switch: a check box on the bus, with this state
    };

    // Draws the cards and says which buttons each has and where they lie.
    class Delegate : public QStyledItemDelegate {
    public:
        explicit Delegate(KitCardList* list);
        // The card's buttons in the order Tab visits them.
        virtual QList<Button> buttons(const QModelIndex& index) const = 0;
        // Where each of buttons() lies in a card drawn in `card`, in the same order.
        virtual QList<QRect> buttonRects(const QRect& card, const QModelIndex& index) const = 0;

    protected:
        // Paints the card's buttons with the pointer, press and keyboard focus the list knows of.
        void paintButtons(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
        KitCardList* list() const { return m_list; }

    private:
        KitCardList* m_list;
    };

    // A row's button that is its symbol alone, `side` pixels large, in `tint`; `title` is what the bus and the
    // tooltip say.
    static KitButton::Look symbolButton(const QString& title, const QString& symbol, const KitColor& tint, qreal side);

    explicit KitCardList(QWidget* parent = nullptr);
    ~KitCardList() override;

    void setCardDelegate(Delegate* delegate);
    Delegate* cardDelegate() const { return m_delegate; }

    // Tab enters the list at the button last reached and leaves it with the next Tab; the arrow keys move among the
    // buttons. For lists of thousands of cards, which Tab could not walk through.
    void setOneTabStop(bool one) { m_oneTabStop = one; }

    // Where a button lies in the viewport; an empty rectangle when the card is not shown.
    QRect buttonRect(int row, int button) const;
    // The button Tab last reached, as (row, button), while the list has the focus.
    std::optional<std::pair<int, int>> focusedButton() const;
    // Gives the keyboard focus within the list to a button, as Tab would; for lists whose rows move under it.
    // Nothing for a disabled or unknown one.
    void setFocusedButton(int row, int button);
    // Presses a button as a click would; nothing for a disabled or unknown one.
    void press(int row, int button);

    // The accessible items of the cards and buttons (see KitCardList.cpp).
    QAccessibleInterface* accessibleCard(int row);
    QAccessibleInterface* accessibleButton(int row, int button);

signals:
    void buttonPressed(const QModelIndex& index, const QString& id);

protected:
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void reset() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    friend class Delegate;

    struct Place {
        int row = -1;
        int button = -1;
        friend bool operator==(const Place&, const Place&) = default;
    };

    QList<Button> buttonsOf(int row) const;
    bool isEnabled(const Place& place) const;
    std::optional<Place> hit(const QPoint& point) const;
    // The next enabled button after `from` (the first one, or the last going back, when there is none).
    std::optional<Place> step(const std::optional<Place>& from, bool next) const;
    void setFocusPlace(const std::optional<Place>& place);
    // Forgets every accessible item: rows moved or went.
    void dropAccessibleItems();

    // The enabled button of `row` nearest to the `column`th; none when the row has no enabled button.
    std::optional<Place> nearest(int row, int column) const;

    Delegate* m_delegate = nullptr;
    bool m_oneTabStop = false;
    std::optional<Place> m_focus;
    std::optional<Place> m_hover;
    std::optional<Place> m_down;
    QHash<int, QAccessible::Id> m_cardItems;
    QHash<QPair<int, int>, QAccessible::Id> m_buttonItems;
};

} // namespace veldmark
