// The ease-out curve of the views' short animations: quick at first, settling gently.
// Thread rules: any thread.
#pragma once

#include <QEasingCurve>

namespace veldmark {

// The cubic Bézier from (0, 0) to (1, 1) with control points (0, 0) and (0.58, 1).
inline QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace veldmark
