// Small shared pieces of the accessible items that lists with buttons in their rows serve to the bus.
// Thread rules: main thread only.
#pragma once

#include <QAccessibleInterface>

namespace veldmark::KitAccessibleItems {

// Where `item` stands among the children of `parent`; -1 when it is none of them.
inline int positionAmong(const QAccessibleInterface& parent, const QAccessibleInterface* item) {
    for (int i = 0; i < parent.childCount(); ++i) {
        if (parent.child(i) == item) {
            return i;
        }
    }
    return -1;
}

// The child of `parent` whose place holds the point (x, y) on the screen, if any.
inline QAccessibleInterface* childContaining(const QAccessibleInterface& parent, int x, int y) {
    for (int i = 0; i < parent.childCount(); ++i) {
        QAccessibleInterface* child = parent.child(i);
        if (child && child->rect().contains(x, y)) {
            return child;
        }
    }
    return nullptr;
}

} // namespace veldmark::KitAccessibleItems
