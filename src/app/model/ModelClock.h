// The time the model works with: the current date (for file filters and scan times) and cancellable delays
// (search debounce, refresh wait). Tests hand the model a clock they advance by hand.
// Thread rules: `now()` may be called from any thread; `after()` only on the thread of `context`.
#pragma once

#include "engine/core/Date.h"

#include <QObject>
#include <functional>

namespace veldmark {

class ModelClock {
public:
    virtual ~ModelClock() = default;
    // The current date.
    virtual Date now() const = 0;
    // Calls `fire` on `context`'s thread once `seconds` have passed on a monotonic clock; nothing happens when
    // `context` is destroyed first. Callers that want to cancel check their own token inside `fire`.
    virtual void after(double seconds, QObject* context, std::function<void()> fire) = 0;
};

// The wall clock and Qt timers.
class SystemClock final : public ModelClock {
public:
    Date now() const override;
    void after(double seconds, QObject* context, std::function<void()> fire) override;
};

} // namespace veldmark
