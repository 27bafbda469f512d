// The text styles of the views (title 3, headline, body, callout, caption, caption 2) and the fonts of fixed
// sizes the components use, all scaled from the application font, so a user's larger font grows every view.
// Thread rules: main thread only.
#pragma once

#include <QFont>
#include <optional>

namespace veldmark {

enum class TextStyle { title3, headline, body, callout, caption, caption2 };

namespace TextStyles {

// The style's font; the headline is semibold unless `weight` says otherwise.
QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
// The system font at `size` points of the design, where the body text is 13.
QFont sized(qreal size, QFont::Weight weight = QFont::Normal);
// `font` with the monospaced family of the platform.
QFont monospaced(QFont font);
// `font` set in a family whose digits all have the same width (for counts and sizes that change in place).
QFont tabularDigits(QFont font);

} // namespace TextStyles

} // namespace veldmark
