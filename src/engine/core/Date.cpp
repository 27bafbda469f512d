/*
 * Converts between Date's seconds since 2001 and Qt's clock by way of Unix milliseconds, the
 * finest step QDateTime keeps.
 */
#include "engine/core/Date.h"

namespace veldmark {

Date Date::now() {
    return fromUnix(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

Date Date::fromDateTime(const QDateTime& value) {
    return fromUnix(static_cast<double>(value.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Date::toDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(qRound64(toUnix() * 1000.0));
}

} // namespace veldmark
