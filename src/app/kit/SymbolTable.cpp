#include "app/kit/SymbolTable.h"

#include "app/kit/InventoryAppearance.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace veldmark::SymbolTable {

namespace {

const QString kBreeze = QStringLiteral("breeze");

// Symbols whose breeze counterpart loses its inner mark when drawn in one colour are drawn (empty icon name).
const QList<Row>& table() {
    static const QList<Row> rows = [] {
        const char* const pairs[][2] = {
            {"app.dashed", "view-app-grid-symbolic"},
            {"archivebox", "folder-tar"},
            {"archivebox.fill", "folder-tar"},
            {"arrow.clockwise", "view-refresh"},
            {"arrow.down", "arrow-down"},
            {"arrow.down.circle", "download"},
            {"arrow.counterclockwise", "edit-undo"},
            {"arrow.left.arrow.right", "exchange-positions"},
            {"arrow.right", "arrow-right"},
            {"arrow.right.circle", ""},
            {"arrow.right.circle.fill", ""},
            {"arrow.triangle.2.circlepath", "media-playlist-repeat"},
            {"arrow.turn.down.right", "mail-forward"},
            {"arrow.up", "arrow-up"},
            {"arrow.up.arrow.down", "view-sort"},
            {"arrow.up.circle", ""},
            {"arrow.up.forward", ""},
            {"arrow.up.forward.app", "window-new"},
            {"arrow.up.forward.square", "window-new"},
            {"arrow.up.left", ""},
            {"arrow.up.right", ""},
            {"arrow.up.right.circle", ""},
            {"arrow.up.right.square", "window-new"},
            {"arrow.uturn.backward", "edit-undo"},
            {"arrow.uturn.backward.circle", "edit-undo"},
            {"calendar", "view-calendar"},
            {"character.cursor.ibeam", "insert-text"},
            {"chart.bar.xaxis", "view-statistics"},
            {"checklist", "edit-select-all"},
            {"checkmark", "dialog-ok"},
            {"checkmark.circle", ""},
            {"checkmark.circle.fill", ""},
            {"checkmark.seal", "security-high-symbolic"},
            {"checkmark.seal.fill", "security-high-symbolic"},
            {"chevron.down", "go-down"},
            {"chevron.left", "go-previous"},
            {"chevron.left.forwardslash.chevron.right", "format-text-code"},
            {"chevron.right", "go-next"},
            {"chevron.up", "go-up"},
            {"circle", ""},
            {"circle.fill", ""},
            {"clipboard", "edit-paste"},
            {"clock", "clock"},
            {"clock.arrow.circlepath", "view-history"},
            {"clock.badge.exclamationmark", "appointment-missed-symbolic"},
            {"curlybraces", "code-context"},
            {"cylinder", "network-server-database"},
            {"doc", "view-pages-single"},
            {"doc.on.doc", "edit-copy"},
            {"doc.on.doc.fill", "edit-copy"},
            {"doc.richtext", "x-office-document"},
            {"doc.text", "text-x-generic"},
            {"doc.text.magnifyingglass", "document-preview"},
            {"ellipsis", "view-more-horizontal-symbolic"},
            {"ellipsis.circle", "view-more-horizontal-symbolic"},
            {"exclamationmark.circle.fill", ""},
            {"exclamationmark.triangle", ""},
            {"exclamationmark.triangle.fill", ""},
            {"externaldrive", "drive-harddisk"},
            {"externaldrive.badge.exclamationmark", "drive-harddisk-symbolic"},
            {"eye", "view-visible"},
            {"eye.slash", "view-hidden"},
            {"film", "emblem-videos-symbolic"},
            {"folder", "folder"},
            {"folder.badge.gearshape", "folder-build"},
            {"folder.badge.minus", "list-remove"},
            {"folder.badge.plus", "folder-new"},
            {"folder.fill", "folder-open-symbolic"},
            {"gauge.with.dots.needle.50percent", "speedometer"},
            {"gear", "configure"},
            {"gearshape", "folder-build"},
            {"house", "go-home-symbolic"},
            {"info.circle", "help-about-symbolic"},
            {"info.circle.fill", ""},
            {"internaldrive", "drive-harddisk"},
            {"key", "dialog-password"},
            {"key.fill", "password-copy"},
            {"leaf.fill", ""},
            {"line.3.horizontal.decrease.circle", "view-filter"},
            {"list.bullet", "format-list-unordered"},
            {"list.bullet.rectangle", "view-list-details"},
            {"lock.fill", "object-locked"},
            {"lock.shield", "security-high"},
            {"magnifyingglass", "edit-find"},
            {"memorychip", "media-flash-memory-stick"},
            {"minus.circle", "process-stop"},
            {"minus.circle.fill", ""},
            {"paperplane", "document-send"},
            {"pause.circle", ""},
            {"pause.fill", "media-playback-pause"},
            {"pencil", "document-edit"},
            {"photo", "viewimage"},
            {"pin", "pin"},
            {"pin.fill", "window-pin"},
            {"pin.slash", "window-unpin"},
            {"play.circle", ""},
            {"play.fill", "media-playback-start"},
            {"play.rectangle", "media-playback-playing"},
            {"plus", "list-add"},
            {"plus.bubble", "edit-comment"},
            {"plus.circle", ""},
            {"power", "system-shutdown"},
            {"questionmark.folder", ""},
            {"rectangle.split.2x1", "view-split-left-right"},
            {"rectangle.split.3x3", "grid-rectangular"},
            {"rectangle.stack", "view-multiple-objects"},
            {"shield.checkered", "security-high-symbolic"},
            {"shippingbox", "package-x-generic"},
            {"sidebar.right", "sidebar-expand-right"},
            {"slider.horizontal.3", "configure"},
            {"sparkles", "tools-wizard"},
            {"square.and.arrow.down", "download"},
            {"square.and.arrow.up", "document-export"},
            {"square.grid.2x2", "view-grid-symbolic"},
            {"square.stack", "document-multiple"},
            {"star", "non-starred-symbolic"},
            {"star.fill", "starred-symbolic"},
            {"stop.circle", ""},
            {"tablecells", "x-office-spreadsheet"},
            {"terminal", "akonadiconsole"},
            {"text.magnifyingglass", "edit-find-replace"},
            {"trash", "edit-delete"},
            {"tray", "mail-folder-inbox"},
            {"tray.and.arrow.down", "mail-receive"},
            {"tray.full.fill", "mail-inbox-symbolic"},
            {"waveform", "view-media-visualization"},
            {"waveform.path.ecg", "office-chart-line"},
            {"wrench.and.screwdriver", "tools-symbolic"},
            {"xmark", "edit-delete-remove"},
            {"xmark.circle", ""},
            {"xmark.circle.fill", "window-close"},
        };
        QList<Row> list;
        for (const auto& pair : pairs) {
            list.append(Row{QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1])});
        }
        return list;
    }();
    return rows;
}

const QHash<QString, QString>& iconNames() {
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> map;
        for (const Row& row : table()) {
            map.insert(row.symbol, row.themeIcon);
        }
        return map;
    }();
    return names;
}

// The one-colour SVG of a breeze icon: the small sizes and the symbolic folder hold the monochrome designs, the
// large sizes of some contexts are in colour.
// Small symbols come from the 16-pixel designs, whose lines stay whole when drawn that small.
QString monochromeFile(const QString& iconName, int pixels = 22) {
    const bool small = pixels <= 18;
    static QHash<QString, QString> found;
    const QString cacheKey = (small ? QStringLiteral("s|") : QStringLiteral("l|")) + iconName;
    const auto cached = found.constFind(cacheKey);
    if (cached != found.constEnd()) {
        return *cached;
    }
    static const char* const kContexts[] = {"actions", "places", "status", "devices", "emblems", "mimetypes", "apps"};
    static const char* const kLarge[] = {"22", "16", "24", "symbolic"};
    static const char* const kSmall[] = {"16", "22", "24", "symbolic"};
    const char* const* kSizes = small ? kSmall : kLarge;
    QString result;
    for (const QString& base : QIcon::themeSearchPaths()) {
        for (const char* context : kContexts) {
            for (int i = 0; i < 4; ++i) {
                const char* size = kSizes[i];
                const QString file = QStringLiteral("%1/%2/%3/%4/%5.svg")
                                         .arg(base, kBreeze, QLatin1String(context), QLatin1String(size), iconName);
                if (QFileInfo::exists(file)) {
                    result = file;
                    break;
                }
            }
            if (!result.isEmpty()) {
                break;
            }
        }
        if (!result.isEmpty()) {
            break;
        }
    }
    found.insert(cacheKey, result);
    return result;
}

// --- drawn symbols, in black on a transparent square of edge `s` ---


void strokeMark(QPainter& p, const QString& mark, qreal s, qreal width) {
    QPen pen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto at = [s](qreal x, qreal y) { return QPointF(x * s, y * s); };
    if (mark == QLatin1String("checkmark")) {
        const QPointF points[] = {at(0.31, 0.52), at(0.45, 0.66), at(0.70, 0.37)};
        p.drawPolyline(points, 3);
    } else if (mark == QLatin1String("xmark")) {
        p.drawLine(at(0.36, 0.36), at(0.64, 0.64));
        p.drawLine(at(0.64, 0.36), at(0.36, 0.64));
    } else if (mark == QLatin1String("exclamationmark")) {
        p.drawLine(at(0.5, 0.29), at(0.5, 0.56));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(at(0.5, 0.71), width * 0.62, width * 0.62);
    } else if (mark == QLatin1String("info")) {
        p.drawLine(at(0.5, 0.46), at(0.5, 0.72));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(at(0.5, 0.31), width * 0.62, width * 0.62);
    } else if (mark == QLatin1String("minus")) {
        p.drawLine(at(0.31, 0.5), at(0.69, 0.5));
    } else if (mark == QLatin1String("plus")) {
        p.drawLine(at(0.31, 0.5), at(0.69, 0.5));
        p.drawLine(at(0.5, 0.31), at(0.5, 0.69));
    } else if (mark == QLatin1String("arrow.right")) {
        p.drawLine(at(0.30, 0.5), at(0.69, 0.5));
        const QPointF head[] = {at(0.53, 0.34), at(0.69, 0.5), at(0.53, 0.66)};
        p.drawPolyline(head, 3);
    } else if (mark == QLatin1String("arrow.up")) {
        p.drawLine(at(0.5, 0.70), at(0.5, 0.31));
        const QPointF head[] = {at(0.34, 0.47), at(0.5, 0.31), at(0.66, 0.47)};
        p.drawPolyline(head, 3);
    } else if (mark == QLatin1String("arrow.up.right")) {
        p.drawLine(at(0.33, 0.67), at(0.66, 0.34));
        const QPointF head[] = {at(0.41, 0.34), at(0.66, 0.34), at(0.66, 0.59)};
        p.drawPolyline(head, 3);
    } else if (mark == QLatin1String("arrow.up.left")) {
        p.drawLine(at(0.67, 0.67), at(0.34, 0.34));
        const QPointF head[] = {at(0.59, 0.34), at(0.34, 0.34), at(0.34, 0.59)};
        p.drawPolyline(head, 3);
    } else if (mark == QLatin1String("pause")) {
        p.drawLine(at(0.42, 0.34), at(0.42, 0.66));
        p.drawLine(at(0.58, 0.34), at(0.58, 0.66));
    } else if (mark == QLatin1String("play")) {
        QPainterPath triangle;
        triangle.moveTo(at(0.41, 0.32));
        triangle.lineTo(at(0.70, 0.5));
        triangle.lineTo(at(0.41, 0.68));
        triangle.closeSubpath();
        p.setBrush(Qt::black);
        p.drawPath(triangle);
    } else if (mark == QLatin1String("stop")) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(at(0.35, 0.35), at(0.65, 0.65)), s * 0.04, s * 0.04);
    } else if (mark == QLatin1String("questionmark")) {
        QPainterPath hook;
        hook.moveTo(at(0.38, 0.40));
        hook.cubicTo(at(0.38, 0.24), at(0.64, 0.24), at(0.63, 0.40));
        hook.cubicTo(at(0.62, 0.50), at(0.50, 0.50), at(0.50, 0.60));
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(at(0.5, 0.74), width * 0.62, width * 0.62);
    }
}

// The marks drawn inside a circle or a triangle, or alone, found by the name's start.
const char* const kMarks[] = {"checkmark", "xmark", "exclamationmark", "info", "minus", "plus", "arrow.right",
                              "arrow.up.right", "arrow.up.left", "arrow.up", "pause", "play", "stop", "questionmark"};

// The names the drawing code gives a shape of their own.
bool hasDrawnShape(const QString& symbol) {
    if (symbol == QLatin1String("leaf.fill") || symbol == QLatin1String("arrow.up.forward") ||
        symbol.contains(QLatin1String("triangle")) || symbol.contains(QLatin1String("circle"))) {
        return true;
    }
    for (const char* mark : kMarks) {
        if (symbol.startsWith(QLatin1String(mark))) {
            return true;
        }
    }
    return false;
}

QImage drawnSymbol(const QString& symbol, int s) {
    QImage image(s, s, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal line = qMax(1.0, s * 0.085);
    const QRectF circle = QRectF(0, 0, s, s).adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08);
    const bool filled = symbol.endsWith(QLatin1String(".fill"));

    QString mark;
    for (const char* candidate : kMarks) {
        if (symbol.startsWith(QLatin1String(candidate))) {
            mark = QLatin1String(candidate);
            break;
        }
    }
    if (symbol == QLatin1String("arrow.up.forward")) {
        mark = QStringLiteral("arrow.up.right");
    }

    if (symbol == QLatin1String("leaf.fill")) {
        QPainterPath leaf;
        leaf.moveTo(s * 0.16, s * 0.84);
        leaf.cubicTo(s * 0.10, s * 0.40, s * 0.40, s * 0.14, s * 0.86, s * 0.14);
        leaf.cubicTo(s * 0.88, s * 0.62, s * 0.60, s * 0.90, s * 0.16, s * 0.84);
        leaf.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(leaf);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(QPen(Qt::black, line * 0.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.20, s * 0.80), QPointF(s * 0.66, s * 0.34));
    } else if (symbol.contains(QLatin1String("triangle"))) {
        QPainterPath triangle;
        triangle.moveTo(s * 0.5, s * 0.10);
        triangle.lineTo(s * 0.94, s * 0.86);
        triangle.lineTo(s * 0.06, s * 0.86);
        triangle.closeSubpath();
        p.setPen(QPen(Qt::black, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(filled ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
        p.drawPath(triangle);
        if (filled) {
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        }
        p.translate(0, s * 0.07);
        strokeMark(p, QStringLiteral("exclamationmark"), s, line);
    } else if (symbol.contains(QLatin1String("circle"))) {
        if (filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawEllipse(circle);
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        } else {
            p.setPen(QPen(Qt::black, line));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle.adjusted(line / 2, line / 2, -line / 2, -line / 2));
        }
        if (!mark.isEmpty()) {
            strokeMark(p, mark, s, line * 1.1);
        }
    } else if (!mark.isEmpty()) {
        strokeMark(p, mark, s, line * 1.2);
    } else {
        // A name without a shape of its own: a plain rounded tile, so the row keeps its place.
        // A symbol the views use that the table cannot draw is a fault of the table (drawings are cached, so
        // this says it once per size and colour).
        qWarning("SymbolTable: \"%s\" has neither a theme icon nor a drawn shape", qUtf8Printable(symbol));
        p.setPen(QPen(Qt::black, line));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(circle.adjusted(line, line, -line, -line), s * 0.18, s * 0.18);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.09, s * 0.09);
    }
    p.end();
    return image;
}

// Drawn smaller than its design, a one-pixel stroke spreads over less than a pixel and shows faint: its
// coverage is raised by the ratio of the sizes, so the stroke keeps the weight and colour it was drawn with.
void strengthen(QImage& image, int designSide) {
    if (designSide <= image.width() || image.width() < 1) {
        return;
    }
    const double factor = double(designSide) / image.width();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Premultiplied: every channel grows with the coverage.
            const auto grow = [factor](int value) { return std::min(255, int(std::lround(value * factor))); };
            const QRgb pixel = line[x];
            const int alpha = grow(qAlpha(pixel));
            line[x] = qRgba(std::min(alpha, grow(qRed(pixel))), std::min(alpha, grow(qGreen(pixel))),
                            std::min(alpha, grow(qBlue(pixel))), alpha);
        }
    }
}

QImage renderedSymbol(const QString& symbol, int s) {
    const QString iconName = themeIconName(symbol);
    if (!iconName.isEmpty()) {
        const QString file = monochromeFile(iconName, s);
        if (!file.isEmpty()) {
            QSvgRenderer renderer(file);
            if (renderer.isValid()) {
                QImage image(s, s, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                QPainter p(&image);
                renderer.render(&p, QRectF(0, 0, s, s));
                p.end();
                strengthen(image, renderer.defaultSize().width());
                return image;
            }
        }
        const QIcon themed = QIcon::fromTheme(iconName);
        if (!themed.isNull()) {
            QImage image = themed.pixmap(QSize(s, s), 1.0).toImage();
            if (!image.isNull()) {
                return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            }
        }
    }
    return drawnSymbol(symbol, s);
}

} // namespace

const QList<Row>& rows() {
    return table();
}

QString themeIconName(const QString& symbol) {
    return iconNames().value(symbol);
}

bool resolvesFromTheme(const QString& symbol) {
    ensureIconTheme();
    const QString iconName = themeIconName(symbol);
    return !iconName.isEmpty() && (!monochromeFile(iconName).isEmpty() || QIcon::hasThemeIcon(iconName));
}

bool resolves(const QString& symbol) {
    return iconNames().contains(symbol) && (resolvesFromTheme(symbol) || hasDrawnShape(symbol));
}

void ensureIconTheme() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    if (QIcon::themeName().isEmpty()) {
        // Without a platform theme Qt only looks in its resources; the desktop's icon folders are the XDG ones.
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList folders =
            QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                      QStandardPaths::LocateDirectory);
        for (const QString& folder : folders) {
            const QString clean = QDir::cleanPath(folder);
            if (!paths.contains(clean)) {
                paths.append(clean);
            }
        }
        if (!paths.contains(QStringLiteral("/usr/share/icons"))) {
            paths.append(QStringLiteral("/usr/share/icons"));
        }
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(kBreeze);
    }
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor")) {
        QIcon::setFallbackThemeName(kBreeze);
    }
}

qreal sideForFontSize(qreal size) {
    return size * 1.2;
}

qreal crispSide(qreal side, qreal room) {
    // The theme's designs of small symbols; drawn larger than the largest, strokes only grow.
    constexpr qreal kSmall = 16;
    constexpr qreal kLarge = 22;
    const qreal pixels = std::round(side);
    if (pixels < kSmall) {
        return room >= kSmall ? kSmall : side;
    }
    return pixels < kLarge ? kSmall : side;
}

QPixmap pixmap(const QString& symbol, qreal side, const QColor& given, qreal devicePixelRatio) {
    ensureIconTheme();
    // A symbol keeps 3:1 wherever the kit draws it, whatever tint its caller chose.
    const QColor tint = InventoryAppearance::symbolColor(given);
    const int pixels = qMax(1, qCeil(side * devicePixelRatio));
    const QString key = QStringLiteral("kit-symbol|%1|%2|%3").arg(symbol).arg(pixels).arg(tint.rgba(), 0, 16);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        cached.setDevicePixelRatio(devicePixelRatio);
        return cached;
    }
    QImage image = renderedSymbol(symbol, pixels);
    {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    QPixmap result = QPixmap::fromImage(image);
    QPixmapCache::insert(key, result);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& tint) {
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0) {
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Whole device pixels, and the theme's own design size when the room is up to two pixels larger: a symbol
    // scaled or set between pixels blurs its one-pixel strokes to half strength.
    qreal pixels = std::max<qreal>(1, std::round(side));
    for (const qreal design : {16.0, 22.0}) {
        if (pixels >= design && pixels <= design + 2) {
            pixels = design;
        }
    }
    const qreal whole = std::max<qreal>(1, std::round(pixels * ratio)) / ratio;
    const QPointF corner(std::round((rect.center().x() - whole / 2) * ratio) / ratio,
                         std::round((rect.center().y() - whole / 2) * ratio) / ratio);
    const QRectF target(corner, QSizeF(whole, whole));
    const QPixmap image = pixmap(symbol, whole, tint, ratio);
    painter.drawPixmap(target, image, QRectF(QPointF(0, 0), image.size()));
}

QIcon icon(const QString& symbol, const QColor& tint, qreal side) {
    QIcon result;
    QColor disabled = tint;
    disabled.setAlphaF(tint.alphaF() * 0.4f);
    for (const qreal ratio : {1.0, 2.0}) {
        result.addPixmap(pixmap(symbol, side, tint, ratio), QIcon::Normal);
        result.addPixmap(pixmap(symbol, side, tint, ratio), QIcon::Active);
        result.addPixmap(pixmap(symbol, side, disabled, ratio), QIcon::Disabled);
    }
    return result;
}

} // namespace veldmark::SymbolTable
