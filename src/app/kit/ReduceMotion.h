// The kit's one reduce-motion flag: on when the desktop switched interface effects off. Views that animate ask
// it before they do.
// Thread rules: main thread only.
#pragma once

#include <optional>

namespace veldmark::ReduceMotion {

// Whether animations should be left out.
bool enabled();
// Fixes the answer (tests); nullopt returns to the desktop's setting.
void setOverride(std::optional<bool> value);

} // namespace veldmark::ReduceMotion
