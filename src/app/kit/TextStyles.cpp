#include "app/kit/TextStyles.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>

namespace veldmark::TextStyles {

namespace {

// The design sizes of the styles, against a body text of 13.
constexpr qreal kBody = 13.0;

qreal designSize(TextStyle style) {
    switch (style) {
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::caption:
        return 10.5;
    case TextStyle::caption2:
        return 10;
    }
    return kBody;
}

bool digitsHaveOneWidth(const QString& family) {
    QFont font(family);
    font.setPointSize(20);
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero)) {
            return false;
        }
    }
    return true;
}

// Qt has no call for the tabular-figures feature, so the digits come from a family whose digits are tabular
// already: the application's own when it qualifies, else the first installed one that does.
QString tabularFamily(const QString& base) {
    static QHash<QString, QString> chosen;
    const auto known = chosen.constFind(base);
    if (known != chosen.constEnd()) {
        return *known;
    }
    QString result = base;
    if (!digitsHaveOneWidth(base)) {
        const QStringList candidates = {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                                        QStringLiteral("Liberation Sans"),
                                        QFontDatabase::systemFont(QFontDatabase::FixedFont).family()};
        for (const QString& candidate : candidates) {
            if (QFontDatabase::hasFamily(candidate) && digitsHaveOneWidth(candidate)) {
                result = candidate;
                break;
            }
        }
    }
    chosen.insert(base, result);
    return result;
}

} // namespace

QFont sized(qreal size, QFont::Weight weight) {
    QFont font = QApplication::font();
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    font.setPointSizeF(qMax(1.0, base * size / kBody));
    font.setWeight(weight);
    return font;
}

QFont font(TextStyle style, std::optional<QFont::Weight> weight) {
    const QFont::Weight standard = style == TextStyle::headline ? QFont::DemiBold : QFont::Normal;
    return sized(designSize(style), weight.value_or(standard));
}

QFont monospaced(QFont font) {
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({fixed.family()});
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont tabularDigits(QFont font) {
    const QString family = tabularFamily(font.family());
    if (family != font.family()) {
        // The other characters (Chinese ones included) still come from the usual families after it.
        QStringList families = font.families();
        if (families.isEmpty()) {
            families.append(font.family());
        }
        families.prepend(family);
        font.setFamilies(families);
    }
    return font;
}

} // namespace veldmark::TextStyles
