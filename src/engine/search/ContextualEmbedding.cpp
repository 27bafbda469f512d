#include "engine/search/ContextualEmbedding.h"

#include <algorithm>

namespace veldmark {

void ContextualEmbedding::addUp(std::vector<Component>& components) {
    // Components of one index are added up, so their order among themselves does not matter.
    std::sort(components.begin(), components.end(),
              [](const Component& a, const Component& b) { return a.index < b.index; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (kept > 0 && components[kept - 1].index == components[i].index) {
            components[kept - 1].value += components[i].value;
        } else {
            components[kept++] = components[i];
        }
    }
    components.resize(kept);
}

} // namespace veldmark
