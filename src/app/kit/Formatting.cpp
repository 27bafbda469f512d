#include "app/kit/Formatting.h"

#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"

#include <QDir>
#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/unum.h>

namespace veldmark::Formatting {

namespace {

// Qt picks the unit before rounding, so 999,999 bytes would read "1,000 kB"; a count that rounds up to a whole
// next unit is given to it as exactly that unit. Digits after the point grow with the unit: 12 kB, 1.2 MB, 1.23 GB.
QString byteCount(qint64 bytes, QLocale::DataSizeFormats format) {
    const QLocale locale(TextRules::localeName());
    const double base = (format & QLocale::DataSizeBase1000) ? 1000.0 : 1024.0;
    const double magnitude = std::abs(double(bytes));
    if (magnitude < base) {
        return locale.formattedDataSize(bytes, 0, format);
    }
    int unit = qMin(6, int(std::floor(std::log(magnitude) / std::log(base) + 1e-12)));
    auto decimals = [](int u) { return u == 1 ? 0 : (u == 2 ? 1 : 2); };
    const double scale = std::pow(10.0, decimals(unit));
    if (unit < 6 && std::round(magnitude / std::pow(base, unit) * scale) / scale >= base) {
        ++unit;
        const double whole = std::pow(base, unit);
        bytes = bytes < 0 ? -qint64(whole) : qint64(whole);
    }
    return locale.formattedDataSize(bytes, decimals(unit), format);
}

struct DateFormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};
struct NumberFormatCloser {
    void operator()(UNumberFormat* format) const { unum_close(format); }
};

// The local zone as ICU should see it: Qt's idea of the system zone (which follows TZ), when ICU knows the name.
QString zoneForIcu() {
    const QString zone = QString::fromLatin1(QTimeZone::systemTimeZoneId());
    if (zone.isEmpty()) {
        return {};
    }
    UChar canonical[128];
    UBool isSystem = false;
    UErrorCode status = U_ZERO_ERROR;
    ucal_getCanonicalTimeZoneID(reinterpret_cast<const UChar*>(zone.utf16()), int32_t(zone.size()), canonical, 128,
                                &isSystem, &status);
    return U_SUCCESS(status) ? zone : QString();
}

QString formatted(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle, const Date& date) {
    const QByteArray locale = TextRules::localeName().toLatin1();
    const QString zone = zoneForIcu();
    using Key = std::tuple<QByteArray, QString, int, int>;
    thread_local std::map<Key, std::unique_ptr<UDateFormat, DateFormatCloser>> formats;
    const Key key{locale, zone, int(timeStyle), int(dateStyle)};
    auto found = formats.find(key);
    if (found == formats.end()) {
        UErrorCode status = U_ZERO_ERROR;
        UDateFormat* format =
            udat_open(timeStyle, dateStyle, locale.constData(),
                      zone.isEmpty() ? nullptr : reinterpret_cast<const UChar*>(zone.utf16()),
                      zone.isEmpty() ? 0 : int32_t(zone.size()), nullptr, 0, &status);
        if (U_FAILURE(status) || !format) {
            return date.toDateTime().toLocalTime().toString(Qt::ISODate);
        }
        found = formats.emplace(key, std::unique_ptr<UDateFormat, DateFormatCloser>(format)).first;
    }
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_format(found->second.get(), date.toUnix() * 1000.0, buffer, 256, nullptr, &status);
    if (U_FAILURE(status)) {
        return date.toDateTime().toLocalTime().toString(Qt::ISODate);
    }
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}

} // namespace

QString fileSize(qint64 bytes) {
    return byteCount(bytes, QLocale::DataSizeSIFormat);
}

QString memorySize(qint64 bytes) {
    return byteCount(bytes, QLocale::DataSizeTraditionalFormat);
}

QString date(const Date& value) {
    return formatted(UDAT_NONE, UDAT_MEDIUM, value);
}

QString time(const Date& value) {
    return formatted(UDAT_SHORT, UDAT_NONE, value);
}

QString dateTime(const Date& value) {
    return formatted(UDAT_SHORT, UDAT_MEDIUM, value);
}

QString count(qint64 value) {
    return QLocale(TextRules::localeName()).toString(value);
}

QString percent(double fraction) {
    const QByteArray locale = TextRules::localeName().toLatin1();
    thread_local std::map<QByteArray, std::unique_ptr<UNumberFormat, NumberFormatCloser>> formats;
    auto found = formats.find(locale);
    if (found == formats.end()) {
        UErrorCode status = U_ZERO_ERROR;
        UNumberFormat* format = unum_open(UNUM_PERCENT, nullptr, 0, locale.constData(), nullptr, &status);
        if (U_FAILURE(status) || !format) {
            return QString::number(qRound(fraction * 100)) + QLatin1Char('%');
        }
        unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 0);
        found = formats.emplace(locale, std::unique_ptr<UNumberFormat, NumberFormatCloser>(format)).first;
    }
    UChar buffer[64];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unum_formatDouble(found->second.get(), fraction, buffer, 64, nullptr, &status);
    if (U_FAILURE(status)) {
        return QString::number(qRound(fraction * 100)) + QLatin1Char('%');
    }
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}

QString tildePath(const QString& raw) {
    const QString path = FileSystem::displayText(raw);
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QLatin1String("/")) {
        return path;
    }
    if (path == home) {
        return QStringLiteral("~");
    }
    if (path.startsWith(home) && path.at(home.size()) == QLatin1Char('/')) {
        return QLatin1Char('~') + path.mid(home.size());
    }
    return path;
}

QString tildePaths(const QString& text) {
    const QString separator = QStringLiteral(" · ");
    QStringList parts = text.split(separator);
    for (QString& part : parts) {
        part = tildePath(part);
    }
    return parts.join(separator);
}

} // namespace veldmark::Formatting
