#include "engine/search/ContextualEmbedding.h"

#include <algorithm>
#include <array>

namespace veldmark {

namespace {

using Component = ContextualEmbedding::Component;

// Sorts by index and keeps the order of components of one index. A text's vector sums hundreds of
// components, which a radix sort orders in a few passes over them, whatever their order.
void sortByIndex(std::vector<Component>& components) {
    if (components.size() < 64) {
        // A word's few components: inserted in place, with no buffer.
        for (std::size_t i = 1; i < components.size(); ++i) {
            const Component c = components[i];
            std::size_t at = i;
            for (; at > 0 && components[at - 1].index > c.index; --at) {
                components[at] = components[at - 1];
            }
            components[at] = c;
        }
        return;
    }
    constexpr int kDigitBits = 8;
    constexpr quint32 kDigits = quint32(1) << kDigitBits;
    quint32 largest = 0;
    for (const Component& c : components) {
        largest = std::max(largest, c.index);
    }
    thread_local std::vector<Component> other;
    other.resize(components.size());
    for (int shift = 0; shift < 32 && (largest >> shift) != 0; shift += kDigitBits) {
        std::array<std::size_t, kDigits> starts{};
        for (const Component& c : components) {
            ++starts[(c.index >> shift) & (kDigits - 1)];
        }
        std::size_t at = 0;
        for (std::size_t& start : starts) {
            const std::size_t count = start;
            start = at;
            at += count;
        }
        for (const Component& c : components) {
            other[starts[(c.index >> shift) & (kDigits - 1)]++] = c;
        }
        components.swap(other);
    }
}

} // namespace

void ContextualEmbedding::addUp(std::vector<Component>& components) {
    // Components of one index are added up in the order they came.
    sortByIndex(components);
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
