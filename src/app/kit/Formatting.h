// The one place views turn numbers, dates and paths into text: byte counts, dates and times, percentages and
// paths with the home folder written as a tilde, all in the current locale.
// Thread rules: any thread (formatters are kept per thread).
#pragma once

#include "engine/core/Date.h"

#include <QString>

namespace veldmark::Formatting {

// A byte count in the file style: decimal units (1 kB = 1,000 bytes), "532 字节" below one unit.
QString fileSize(qint64 bytes);
// A byte count in the memory style: binary units (1 KB = 1,024 bytes).
QString memorySize(qint64 bytes);

// The abbreviated date ("2024年3月5日"), the short time ("14:05"), and both, in the local time zone.
QString date(const Date& date);
QString time(const Date& date);
QString dateTime(const Date& date);

// A whole number with the digit grouping of the current locale ("12,345").
QString count(qint64 value);

// A fraction as a whole percentage (0.423 gives "42%").
QString percent(double fraction);

// A path as people read it, wherever a view shows one: the home folder replaced by "~", but only where the home
// folder ends at a path component ("/home/ann/x" gives "~/x"; "/home/anna" stays as it is), and bytes that are
// not UTF-8 shown as U+FFFD (FileSystem::displayText).
QString tildePath(const QString& path);
// `text` made of parts joined by " · " (a place, a kind, a version…), each part that is a path written as
// tildePath writes it.
QString tildePaths(const QString& text);

} // namespace veldmark::Formatting
