#include "app/kit/ReduceMotion.h"

#include <QApplication>

namespace veldmark::ReduceMotion {

namespace {

std::optional<bool>& forced() {
    static std::optional<bool> value;
    return value;
}

} // namespace

bool enabled() {
    if (forced()) {
        return *forced();
    }
    return !QApplication::isEffectEnabled(Qt::UI_General);
}

void setOverride(std::optional<bool> value) {
    forced() = value;
}

} // namespace veldmark::ReduceMotion
