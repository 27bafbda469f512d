// Pieces the browser's sheets are built from: a plain area in one palette colour, the hairline divider, a styled
// text, and the list view of their painted rows, whose selected rows copy their text.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitCardList.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QListView>
#include <QWidget>

class QFrame;

namespace veldmark {

class KitLabel;

// What a sheet shows while its content is on its way: a spinner over `text`, centred in all the room it gets.
QWidget* loadingPanel(const QString& name, const QString& text, QWidget* parent);
// A one-line horizontal divider in the hairline colour.
QFrame* divider(QWidget* parent);
// A one-line text in a text style and a palette colour.
KitLabel* styledLabel(const QString& text, TextStyle style, const KitColor& color, QWidget* parent,
                      std::optional<QFont::Weight> weight = std::nullopt);

// A frameless, transparent list of rows drawn by a delegate; rows may carry buttons (a KitCardList::Delegate).
// Ctrl+C (and its menu entry "复制") copies the display text of the selected rows, one per line, top to bottom.
class SheetListView : public KitCardList {
    Q_OBJECT
public:
    explicit SheetListView(const QString& name, QWidget* parent = nullptr);
    // The text the selected rows copy; empty without a selection.
    QString selectedText() const;

signals:
    // Fonts or colours changed: delegates measure their rows again, then the rows are laid out again.
    void appearanceChanged();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace veldmark
