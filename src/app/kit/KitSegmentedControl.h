// A row of mutually exclusive segments in one capsule: the browser's layout switcher and every sheet's mode or
// tab picker. Each segment is a real checkable button named by its title, so a click, Tab and the arrow keys,
// Space, and an assistive technology's Toggle all reach it; the control reports the segment that became checked,
// whatever checked it, and never the click alone.
// Thread rules: main thread only.
#pragma once

#include "app/kit/KitButton.h"

#include <QList>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;

namespace veldmark {

class KitSegmentedControl : public QWidget {
    Q_OBJECT
public:
    // `name` is the control's accessible name ("归档视图"). Small segments suit a toolbar, regular ones a sheet.
    explicit KitSegmentedControl(const QString& name, KitButton::ControlSize size = KitButton::ControlSize::regular,
                                 QWidget* parent = nullptr);

    // Appends a segment and returns its index. `title` is its text and accessible name; with `symbolOnly` the
    // segment shows only `symbol` and the title becomes its tooltip. `objectName` is what tests find it by.
    int addSegment(const QString& title, const std::optional<QString>& symbol = std::nullopt,
                   const QString& objectName = {}, bool symbolOnly = false);

    // A new title for the segment at `index` (a count that changes), also its accessible name and tooltip.
    void setTitle(int index, const QString& title);

    int count() const { return int(m_segments.size()); }
    QAbstractButton* segment(int index) const;
    // The checked segment, or -1 while none is.
    int currentIndex() const;
    // Checks the segment at `index` (-1: none) without emitting currentChanged: for a view that follows its model.
    void setCurrentIndex(int index);

signals:
    // The segment at `index` became the checked one other than through setCurrentIndex: by a click, a key, an
    // assistive technology, or the segment's own setChecked()/toggle().
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    KitButton::ControlSize m_size;
    QHBoxLayout* m_row;
    QButtonGroup* m_group;
    QList<QAbstractButton*> m_segments;
    bool m_following = false;
};

} // namespace veldmark
