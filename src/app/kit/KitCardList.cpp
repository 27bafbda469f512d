#include "app/kit/KitCardList.h"

#include "app/kit/KitAccessibleItems.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace veldmark {

namespace {

using KitAccessibleItems::childContaining;
using KitAccessibleItems::positionAmong;


// A card: a list item named by the row's accessible text, holding its buttons.
class CardItem : public QAccessibleInterface {
public:
    CardItem(KitCardList* list, int row) : m_list(list), m_row(row) {}

    bool isValid() const override { return m_list && m_list->model() && m_row < m_list->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    // A list drawn by a plain delegate has cards without buttons.
    int childCount() const override {
        return isValid() && m_list->cardDelegate() ? int(m_list->cardDelegate()->buttons(index()).size()) : 0;
    }
    QAccessibleInterface* child(int at) const override {
        return at >= 0 && at < childCount() ? m_list->accessibleButton(m_row, at) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* item) const override { return positionAmong(*this, item); }
    QAccessibleInterface* childAt(int x, int y) const override { return childContaining(*this, x, y); }
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) {
            return {};
        }
        if (kind == QAccessible::Name) {
            const QString text = index().data(Qt::AccessibleTextRole).toString();
            return text.isEmpty() ? index().data(Qt::DisplayRole).toString() : text;
        }
        return kind == QAccessible::Description ? index().data(Qt::AccessibleDescriptionRole).toString() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect area = m_list->visualRect(index());
        return QRect(m_list->viewport()->mapToGlobal(area.topLeft()), area.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !isValid() || !m_list->viewport()->rect().intersects(m_list->visualRect(index()));
        if (isValid()) {
            const bool selectable = index().flags() & Qt::ItemIsSelectable;
            state.selectable = selectable && m_list->selectionMode() != QAbstractItemView::NoSelection;
            state.selected = state.selectable && m_list->selectionModel()->isSelected(index());
            state.focusable = true;
            state.focused = m_list->hasFocus() && m_list->currentIndex() == index() && !m_list->focusedButton();
            // A row with a check box of its own (ticked with Space) says so, and whether it is ticked.
            state.checkable = index().flags().testFlag(Qt::ItemIsUserCheckable);
            state.checked = index().data(Qt::CheckStateRole).toInt() == Qt::Checked;
        }
        return state;
    }

private:
    QModelIndex index() const { return m_list->model()->index(m_row, 0); }

    QPointer<KitCardList> m_list;
    int m_row;
};

// One button of a card: a push button with the button's title and a press action.
class ButtonItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ButtonItem(KitCardList* list, int row, int button) : m_list(list), m_row(row), m_button(button) {}

    bool isValid() const override {
        return m_list && m_list->model() && m_row < m_list->model()->rowCount() && m_button < buttons().size();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_list ? m_list->accessibleCard(m_row) : nullptr; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !isValid()) {
            return {};
        }
        const KitCardList::Button button = buttons().at(m_button);
        return button.accessibleName.isEmpty() ? button.look.title : button.accessibleName;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect area = m_list->buttonRect(m_row, m_button);
        return QRect(m_list->viewport()->mapToGlobal(area.topLeft()), area.size());
    }
    QAccessible::Role role() const override {
        return isValid() && buttons().at(m_button).checked ? QAccessible::CheckBox : QAccessible::PushButton;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const KitCardList::Button button = buttons().at(m_button);
        state.focusable = true;
        state.disabled = !button.look.enabled;
        state.checkable = button.checked.has_value();
        state.checked = button.checked.value_or(false);
        state.focused = m_list->focusedButton() == std::pair(m_row, m_button);
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && m_list) {
            m_list->press(m_row, m_button);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QList<KitCardList::Button> buttons() const {
        return m_list->cardDelegate()->buttons(m_list->model()->index(m_row, 0));
    }

    QPointer<KitCardList> m_list;
    int m_row;
    int m_button;
};

// The list: its children are the cards.
class CardListItem : public QAccessibleWidget {
public:
    explicit CardListItem(KitCardList* list) : QAccessibleWidget(list, QAccessible::List) {}

    int childCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int at) const override {
        return at >= 0 && at < childCount() ? list()->accessibleCard(at) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* item) const override { return positionAmong(*this, item); }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = list()->indexAt(at);
        return index.isValid() ? list()->accessibleCard(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (const auto focused = list()->focusedButton()) {
            return list()->accessibleButton(focused->first, focused->second);
        }
        const QModelIndex current = list()->currentIndex();
        return list()->hasFocus() && current.isValid() ? list()->accessibleCard(current.row()) : nullptr;
    }

private:
    KitCardList* list() const { return static_cast<KitCardList*>(widget()); }
};

QAccessibleInterface* cardListFactory(const QString& key, QObject* object) {
    if (key == QLatin1String(KitCardList::staticMetaObject.className())) {
        if (auto* list = qobject_cast<KitCardList*>(object)) {
            return new CardListItem(list);
        }
    }
    return nullptr;
}

} // namespace

// --- the delegate ---

KitCardList::Delegate::Delegate(KitCardList* list) : QStyledItemDelegate(list), m_list(list) {}

void KitCardList::Delegate::paintButtons(QPainter& painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    const QList<Button> shown = buttons(index);
    const QList<QRect> places = buttonRects(option.rect, index);
    for (int i = 0; i < shown.size() && i < places.size(); ++i) {
        KitButton::Look look = shown.at(i).look;
        const Place place{index.row(), i};
        look.hovering = look.enabled && m_list->m_hover == place;
        look.down = look.enabled && m_list->m_down == place && m_list->m_hover == place;
        look.focused = m_list->hasFocus() && m_list->m_focus == place;
        KitButton::paint(painter, QRectF(places.at(i)), look);
    }
}

// --- the list ---

KitButton::Look KitCardList::symbolButton(const QString& title, const QString& symbol, const KitColor& tint,
                                          qreal side) {
    KitButton::Look look;
    look.title = title;
    look.symbol = symbol;
    look.style = KitButton::Style::borderless;
    look.tint = tint;
    look.symbolOnly = true;
    look.font = [side] {
        QFont font = TextStyles::font(TextStyle::body);
        font.setPointSizeF(side / SymbolTable::sideForFontSize(1));
        return font;
    };
    return look;
}

KitCardList::KitCardList(QWidget* parent) : QListView(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(cardListFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
}

KitCardList::~KitCardList() {
    dropAccessibleItems();
}

void KitCardList::setCardDelegate(Delegate* delegate) {
    m_delegate = delegate;
    setItemDelegate(delegate);
}

QList<KitCardList::Button> KitCardList::buttonsOf(int row) const {
    if (!m_delegate || !model() || row < 0 || row >= model()->rowCount()) {
        return {};
    }
    return m_delegate->buttons(model()->index(row, 0));
}

QRect KitCardList::buttonRect(int row, int button) const {
    if (!m_delegate || !model() || row < 0 || row >= model()->rowCount()) {
        return {};
    }
    const QModelIndex index = model()->index(row, 0);
    const QRect card = visualRect(index);
    if (!card.isValid()) {
        return {};
    }
    return m_delegate->buttonRects(card, index).value(button);
}

std::optional<std::pair<int, int>> KitCardList::focusedButton() const {
    if (!hasFocus() || !m_focus) {
        return std::nullopt;
    }
    return std::pair(m_focus->row, m_focus->button);
}

bool KitCardList::isEnabled(const Place& place) const {
    const QList<Button> buttons = buttonsOf(place.row);
    return place.button >= 0 && place.button < buttons.size() && buttons.at(place.button).look.enabled;
}

void KitCardList::setFocusedButton(int row, int button) {
    if (isEnabled(Place{row, button})) {
        setFocusPlace(Place{row, button});
    }
}

void KitCardList::press(int row, int button) {
    const QList<Button> buttons = buttonsOf(row);
    if (button < 0 || button >= buttons.size() || !buttons.at(button).look.enabled) {
        return;
    }
    // The press may change the list under this card; let the view finish with the event first.
    const QPersistentModelIndex index(model()->index(row, 0));
    const QString id = buttons.at(button).id;
    QMetaObject::invokeMethod(
        this,
        [this, index, id] {
            if (index.isValid()) {
                emit buttonPressed(index, id);
            }
        },
        Qt::QueuedConnection);
}

std::optional<KitCardList::Place> KitCardList::hit(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || !m_delegate) {
        return std::nullopt;
    }
    const QList<QRect> places = m_delegate->buttonRects(visualRect(index), index);
    for (int i = 0; i < places.size(); ++i) {
        if (places.at(i).contains(point)) {
            return Place{index.row(), i};
        }
    }
    return std::nullopt;
}

std::optional<KitCardList::Place> KitCardList::step(const std::optional<Place>& from, bool next) const {
    const int rows = model() ? model()->rowCount() : 0;
    if (rows == 0) {
        return std::nullopt;
    }
    int row = from ? from->row : (next ? 0 : rows - 1);
    int button = from ? from->button + (next ? 1 : -1) : (next ? 0 : int(buttonsOf(row).size()) - 1);
    while (row >= 0 && row < rows) {
        const int count = int(buttonsOf(row).size());
        for (; button >= 0 && button < count; button += next ? 1 : -1) {
            if (isEnabled(Place{row, button})) {
                return Place{row, button};
            }
        }
        row += next ? 1 : -1;
        button = next ? 0 : int(buttonsOf(row).size()) - 1;
    }
    return std::nullopt;
}

void KitCardList::setFocusPlace(const std::optional<Place>& place) {
    m_focus = place;
    if (place) {
        scrollTo(model()->index(place->row, 0));
        if (QAccessible::isActive()) {
            QAccessibleEvent event(accessibleButton(place->row, place->button), QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
    }
    viewport()->update();
}

std::optional<KitCardList::Place> KitCardList::nearest(int row, int column) const {
    const int count = int(buttonsOf(row).size());
    for (int distance = 0; distance < count; ++distance) {
        for (const int candidate : {column - distance, column + distance}) {
            if (candidate >= 0 && candidate < count && isEnabled(Place{row, candidate})) {
                return Place{row, candidate};
            }
        }
    }
    return std::nullopt;
}

bool KitCardList::focusNextPrevChild(bool next) {
    if (hasFocus() && !m_oneTabStop) {
        if (const std::optional<Place> target = step(m_focus, next)) {
            setFocusPlace(target);
            return true;
        }
        m_focus.reset();
    }
    return QListView::focusNextPrevChild(next);
}

void KitCardList::focusInEvent(QFocusEvent* event) {
    const bool hadCurrent = currentIndex().isValid();
    QListView::focusInEvent(event);
    if (m_oneTabStop) {
        const QModelIndex current = currentIndex();
        if (!hadCurrent || !current.isValid()) {
            // The first card with a button becomes current, and its button takes the focus (currentChanged).
            if (const std::optional<Place> first = step(std::nullopt, true)) {
                selectionModel()->setCurrentIndex(model()->index(first->row, 0), QItemSelectionModel::NoUpdate);
            }
            return;
        }
        if (!m_focus || m_focus->row != current.row() || !isEnabled(*m_focus)) {
            m_focus = nearest(current.row(), m_focus ? m_focus->button : 0);
        }
        if (m_focus) {
            setFocusPlace(m_focus);
        } else {
            viewport()->update();
        }
        return;
    }
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        setFocusPlace(step(std::nullopt, event->reason() == Qt::TabFocusReason));
    } else if (!m_focus || !isEnabled(*m_focus)) {
        setFocusPlace(step(std::nullopt, true));
    }
}

void KitCardList::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    viewport()->update();
}

void KitCardList::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && event->modifiers() == Qt::NoModifier) {
        if (m_focus && isEnabled(*m_focus)) {
            press(m_focus->row, m_focus->button);
            event->accept();
            return;
        }
    }
    if (m_oneTabStop && m_focus && (key == Qt::Key_Left || key == Qt::Key_Right) &&
        event->modifiers() == Qt::NoModifier) {
        const int count = int(buttonsOf(m_focus->row).size());
        for (int button = m_focus->button + (key == Qt::Key_Right ? 1 : -1); button >= 0 && button < count;
             button += key == Qt::Key_Right ? 1 : -1) {
            if (isEnabled(Place{m_focus->row, button})) {
                setFocusPlace(Place{m_focus->row, button});
                break;
            }
        }
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void KitCardList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    if (!m_oneTabStop) {
        return;
    }
    // The focused button follows the current card, in the same column where the card has one.
    const std::optional<Place> place = current.isValid() ? nearest(current.row(), m_focus ? m_focus->button : 0)
                                                         : std::nullopt;
    if (place) {
        if (hasFocus()) {
            setFocusPlace(place);
        } else {
            m_focus = place;
        }
    } else if (m_focus) {
        m_focus.reset();
        viewport()->update();
    }
}

void KitCardList::mousePressEvent(QMouseEvent* event) {
    m_down = event->button() == Qt::LeftButton ? hit(event->position().toPoint()) : std::nullopt;
    if (m_down && !isEnabled(*m_down)) {
        m_down.reset();
    }
    viewport()->update();
    if (!m_down) {
        QListView::mousePressEvent(event);
    }
}

void KitCardList::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<Place> down = m_down;
    m_down.reset();
    viewport()->update();
    if (down && event->button() == Qt::LeftButton && hit(event->position().toPoint()) == down) {
        press(down->row, down->button);
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void KitCardList::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<Place> over = hit(event->position().toPoint());
    if (over != m_hover) {
        m_hover = over;
        viewport()->update();
    }
    QListView::mouseMoveEvent(event);
}

void KitCardList::leaveEvent(QEvent* event) {
    m_hover.reset();
    viewport()->update();
    QListView::leaveEvent(event);
}

void KitCardList::rowsInserted(const QModelIndex& parent, int start, int end) {
    dropAccessibleItems();
    QListView::rowsInserted(parent, start, end);
}

void KitCardList::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    dropAccessibleItems();
    m_hover.reset();
    m_down.reset();
    if (m_focus && m_focus->row >= start) {
        m_focus.reset();
    }
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void KitCardList::reset() {
    dropAccessibleItems();
    m_hover.reset();
    m_down.reset();
    const int rows = model() ? model()->rowCount() : 0;
    if (m_oneTabStop) {
        m_focus.reset(); // the current card goes with the rows
    } else if (m_focus && (m_focus->row >= rows || m_focus->button >= buttonsOf(m_focus->row).size())) {
        m_focus = step(std::nullopt, true);
    }
    QListView::reset();
}

QAccessibleInterface* KitCardList::accessibleCard(int row) {
    auto found = m_cardItems.constFind(row);
    if (found == m_cardItems.cend()) {
        found = m_cardItems.insert(row, QAccessible::registerAccessibleInterface(new CardItem(this, row)));
    }
    return QAccessible::accessibleInterface(*found);
}

QAccessibleInterface* KitCardList::accessibleButton(int row, int button) {
    const QPair<int, int> key(row, button);
    auto found = m_buttonItems.constFind(key);
    if (found == m_buttonItems.cend()) {
        found = m_buttonItems.insert(key, QAccessible::registerAccessibleInterface(new ButtonItem(this, row, button)));
    }
    return QAccessible::accessibleInterface(*found);
}

void KitCardList::dropAccessibleItems() {
    for (const QAccessible::Id id : std::as_const(m_buttonItems)) {
        QAccessible::deleteAccessibleInterface(id);
    }
    for (const QAccessible::Id id : std::as_const(m_cardItems)) {
        QAccessible::deleteAccessibleInterface(id);
    }
    m_buttonItems.clear();
    m_cardItems.clear();
}

} // namespace veldmark
