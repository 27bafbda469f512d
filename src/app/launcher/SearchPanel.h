// The floating search panel: a frameless tool window kept on top (on Wayland a window the desktop places),
// painting its own shadow (where the desktop composites) and the outline over the search list it hosts. It says when it should go (Escape, or it lost activation); the
// launcher controller closes and releases it.
// Thread rules: main thread only.
#pragma once

#include "app/launcher/GlobalSearchView.h"

#include <QRect>
#include <QRectF>
#include <QWidget>
#include <functional>

namespace veldmark {

class SearchPanel : public QWidget {
    Q_OBJECT
public:
    // Room around the panel for its shadow, where the desktop composites.
    static constexpr int kShadow = 24;

    // The panel on a screen whose available area is `available` (Qt's downward y): at most 760 × 500, 24
    // points less than the area in each direction, centred across, with 38 % of the free height above it.
    static QRectF frameFor(const QRectF& available);
    // The same, rounded outwards to whole points.
    static QRect roundedFrameFor(const QRect& available);

    SearchPanel(GlobalSearchView::Inputs inputs, std::function<void()> resign, QWidget* parent = nullptr);

    GlobalSearchView* view() const { return m_view; }
    // Where the panel is, without its shadow, in screen coordinates.
    QRect frame() const;
    void setFrame(const QRect& frame);
    // The same size without a position, where the desktop places windows itself.
    void setFrameSize(const QSize& size);
    // The room its shadow takes on every side: kShadow, or 0 where the desktop does not composite.
    int shadowMargin() const { return m_margin; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    GlobalSearchView* m_view;
    QWidget* m_outline;
    std::function<void()> m_resign;
    bool m_wasActive = false;
    int m_margin = 0;
};

} // namespace veldmark
