#include "app/model/ModelClock.h"

#include <QTimer>
#include <cmath>

namespace veldmark {

Date SystemClock::now() const {
    return Date::now();
}

void SystemClock::after(double seconds, QObject* context, std::function<void()> fire) {
    // Qt timers run on the monotonic clock, so a change of the wall clock does not stretch a delay.
    const int ms = static_cast<int>(std::lround(seconds * 1000.0));
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, context, [timer, fire = std::move(fire)] {
        timer->deleteLater();
        fire();
    });
    timer->start(ms);
}

} // namespace veldmark
