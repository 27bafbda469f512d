// A point in time as seconds since 2001-01-01 00:00:00 UTC, the form every record stores.
// Thread rules: plain value.
#pragma once

#include <QDateTime>
#include <compare>

namespace veldmark {

struct Date {
    // Seconds between 1970-01-01 and 2001-01-01 UTC.
    static constexpr double kReferenceOffset = 978307200.0;

    double seconds = 0; // since 2001-01-01 00:00:00 UTC

    static Date now();
    static Date fromUnix(double unixSeconds) { return Date{unixSeconds - kReferenceOffset}; }
    static Date fromDateTime(const QDateTime& value);
    double toUnix() const { return seconds + kReferenceOffset; }
    QDateTime toDateTime() const;
    Date addingSeconds(double delta) const { return Date{seconds + delta}; }

    friend auto operator<=>(const Date&, const Date&) = default;
    friend bool operator==(const Date&, const Date&) = default;
};

} // namespace veldmark
