// STAND-IN until the metadata reader lands on main; replaced by it on merge.
#pragma once

#include <QByteArray>
#include <QString>

namespace veldmark::DevelopmentMetadata {

inline constexpr qint64 kSizeLimit = 4'194'304;

QString text(const QString& path, qint64 limit = kSizeLimit);

} // namespace veldmark::DevelopmentMetadata
