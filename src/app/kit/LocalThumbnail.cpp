#include "app/kit/LocalThumbnail.h"

#include "app/kit/InventoryFileGlyph.h"

#include <QPainter>
#include <QShowEvent>
#include <cmath>

namespace veldmark {

LocalThumbnail::LocalThumbnail(const FileEntry& entry, qreal size, QWidget* parent, ThumbnailService* service)
    : QWidget(parent), m_entry(entry), m_size(size), m_requests(new ThumbnailRequests(service, this)) {
    setFixedSize(sizeHint());
    connect(m_requests, &ThumbnailRequests::updated, this, [this](const QString& url) {
        if (url == m_entry.url)
            refresh();
    });
}

void LocalThumbnail::setEntry(const FileEntry& entry) {
    const bool renewed = ThumbnailService::identity(entry) != ThumbnailService::identity(m_entry);
    m_entry = entry;
    if (renewed) {
        m_requests->keepOnly({m_entry});
        m_state = {};
    }
    if (isVisible())
        refresh();
}

QSize LocalThumbnail::sizeHint() const {
    const int side = static_cast<int>(std::ceil(m_size));
    return {side, side};
}

int LocalThumbnail::pixels(qreal size, qreal devicePixelRatio) {
    return std::max(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
}

void LocalThumbnail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void LocalThumbnail::refresh() {
    m_state = m_requests->state(m_entry, pixels(m_size, devicePixelRatioF()));
    setToolTip(help(m_entry, m_state));
    update();
}

void LocalThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    paint(painter, square, m_entry, m_state);
}

void LocalThumbnail::paint(QPainter& painter, const QRectF& square, const FileEntry& entry,
                           const ThumbnailState& state) {
    if (state.picture && !state.picture->isNull()) {
        const QSizeF fitted = QSizeF(state.picture->size()).scaled(square.size(), Qt::KeepAspectRatio);
        const QRectF target(square.center().x() - fitted.width() / 2, square.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, *state.picture);
        painter.restore();
        return;
    }
    const qreal side = square.width() * 0.54;
    InventoryFileGlyph::paint(painter, QRectF(square.center().x() - side / 2, square.center().y() - side / 2, side, side),
                              entry);
}

QString LocalThumbnail::help(const FileEntry& entry, const ThumbnailState& state) {
    return state.failure.value_or(entry.name());
}

} // namespace veldmark
