/*
 * Paints a tinted panel holding either a centred symbol or up to three tilted thumbnail cards, and
 * eases the cards apart when the cover expands. A single number, the spread, drives the geometry:
 * the animation writes it, and each paint turns it into card angles and offsets. The painting is
 * static and takes all it needs as arguments, so it can draw without a widget; the widget passes a
 * callback that asks its own thumbnail requests for each picture.
 */
#include "app/kit/AlbumCover.h"

#include "app/kit/EaseOut.h"
#include "app/kit/KitPainting.h"
#include "app/kit/LocalThumbnail.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/SymbolTable.h"

#include <QPainter>
#include <QVariantAnimation>

namespace veldmark {

namespace {

constexpr qreal kThumbnail = 82;
constexpr qreal kPadding = 5;
constexpr qreal kCard = kThumbnail + 2 * kPadding;

// Linear mix without clamping: 8 and 14 at a spread of 0.5 give 11.
qreal between(qreal folded, qreal expanded, qreal spread) {
    return folded + (expanded - folded) * spread;
}

} // namespace

AlbumCover::AlbumCover(const QList<FileEntry>& files, const KitColor& tint, const QString& symbol, bool expanded,
                       QWidget* parent, ThumbnailService* service)
    : QWidget(parent),
      m_files(files),
      m_tint(tint),
      m_symbol(symbol),
      m_expanded(expanded),
      m_spread(expanded ? 1 : 0),
      m_animation(new QVariantAnimation(this)),
      m_requests(new ThumbnailRequests(service, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(easeOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_spread = value.toReal();
        update();
    });
    connect(m_requests, &ThumbnailRequests::updated, this, qOverload<>(&QWidget::update));
}

void AlbumCover::setFiles(const QList<FileEntry>& files) {
    m_files = files;
    // The same first three files that the fan shows; mid() simply returns fewer when the list is
    // shorter.
    m_requests->keepOnly(m_files.mid(0, 3));
    update();
}

void AlbumCover::setExpanded(bool expanded) {
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    // Stopped before either path below, as a running animation would overwrite the spread set
    // directly when motion is reduced.
    m_animation->stop();
    const qreal target = expanded ? 1 : 0;
    if (ReduceMotion::enabled()) {
        m_spread = target;
        update();
        return;
    }
    // Starts from the current spread rather than from 0 or 1, so reversing halfway continues from
    // where the cards stand instead of jumping.
    m_animation->setStartValue(m_spread);
    m_animation->setEndValue(target);
    m_animation->start();
}

bool AlbumCover::animating() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

QList<AlbumCover::Card> AlbumCover::cards() const {
    return cards(m_files, m_spread);
}

QList<AlbumCover::Card> AlbumCover::cards(const QList<FileEntry>& files, qreal spread) {
    QList<Card> cards;
    const qsizetype shown = std::min<qsizetype>(files.size(), 3);
    for (qsizetype i = shown - 1; i >= 0; --i) {
        // The first file stays upright in the middle, the second leans left and the third right.
        // At spread 0.5 the second gets -11 degrees and x -27, while the first rises by 3.
        const qreal direction = i == 0 ? 0 : (i == 1 ? -1 : 1);
        Card card{files.at(i), direction * between(8, 14, spread),
                  QPointF(direction * between(19, 35, spread), i == 0 ? -6 * spread : 0)};
        cards.append(card);
    }
    return cards;
}

QSize AlbumCover::sizeHint() const {
    return {200, kMinimumHeight};
}

QSize AlbumCover::minimumSizeHint() const {
    return {static_cast<int>(kCard), kMinimumHeight};
}

void AlbumCover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), m_files, m_tint, m_symbol, m_spread, devicePixelRatioF(),
          [this](const FileEntry& file, int pixels) { return m_requests->state(file, pixels); });
}

void AlbumCover::paint(QPainter& painter, const QRectF& bounds, const QList<FileEntry>& files, const KitColor& tint,
                       const QString& symbol, qreal spread, qreal devicePixelRatio, const Thumbnail& thumbnail) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    KitPainting::fill(painter, bounds, 8, tint.opacity(between(0.08, 0.16, spread)).color());

    if (files.isEmpty()) {
        const qreal side = SymbolTable::sideForFontSize(55);
        SymbolTable::paint(painter, QRectF(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side),
                           symbol, tint.color());
        painter.restore();
        return;
    }
    // Thumbnails are requested in device pixels, one size for the whole fan.
    const int pixels = LocalThumbnail::pixels(kThumbnail, devicePixelRatio);
    const QRectF card(-kCard / 2, -kCard / 2, kCard, kCard);
    for (const Card& placed : cards(files, spread)) {
        painter.save();
        // Translating before rotating keeps the offset along the cover's own axes and turns the
        // card about its centre, since the card rectangle is centred on the origin.
        painter.translate(bounds.center() + placed.offset);
        painter.rotate(placed.angle);
        // A soft shadow below the card, 3 points down.
        for (int ring = 4; ring >= 1; --ring) {
            // Each ring has alpha 10 (10.2 cut down), and the rings overlap, so the shadow is
            // densest near the card and fades outwards.
            KitPainting::fill(painter, card.adjusted(-ring, -ring + 3, ring, ring + 3), 7 + ring,
                              QColor(0, 0, 0, static_cast<int>(255 * 0.16 / 4)));
        }
        KitPainting::fill(painter, card, 7, InventoryAppearance::elevated.color());
        KitPainting::strokeInside(painter, card, 7, InventoryAppearance::hairline.color(), 1);
        const QRectF square = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        LocalThumbnail::paint(painter, square, placed.file, thumbnail(placed.file, pixels));
        painter.restore();
    }
    painter.restore();
}

} // namespace veldmark
