// What a user sees of a window or sheet, checked from its rendered pixels and its widgets: text that is too
// faint against what lies behind it, controls whose edge or fill does not stand out, controls cut off by
// their sheet or a view that cannot scroll to them, focusable controls without a fitting accessible name, and
// widgets the kit's style does not draw.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace veldmark::test {

// The faults of `top` (a window or the sheet in front), each one line that names the kind, the widget and the
// numbers.
QStringList lookFaults(QWidget& top);

} // namespace veldmark::test
