// The outcome texts of a move to the Trash started from the model.
// Thread rules: pure functions; safe on any thread.
#pragma once

#include <QList>
#include <QString>
#include <utility>

namespace veldmark::TrashTexts {

// One file that could not be moved: its relative path and the failure's message.
using Failure = std::pair<QString, QString>;

// Failure lines listed before the remainder line.
inline constexpr qsizetype kListedFailures = 6;

// "已将 n 个文件移到回收站".
QString status(qsizetype moved);

// The count line, one line per listed failure ("path · message") and, beyond the listed ones, the remainder
// line, joined by line feeds. Requires: `failures` is not empty.
QString failures(qsizetype moved, const QList<Failure>& failures);

} // namespace veldmark::TrashTexts
