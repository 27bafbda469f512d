// An immutable list kept in implicitly shared blocks: copying it costs one reference count, and a list built
// from another shares every block it took over unchanged, so an edit costs the blocks it touches. With a
// `Tag` (a type made from a block), each block carries what its tag says of it, made once with the block and
// shared with it, so a pass can skip the blocks its tags rule out without reading them.
// Thread rules: immutable once built; copies may be read on any thread at once.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace veldmark {

template <typename T, typename Tag = void> class SharedBlockList {
    static constexpr bool kTagged = !std::is_void_v<Tag>;
    using TagPtr = std::shared_ptr<const std::conditional_t<kTagged, Tag, char>>;

public:
    using Block = std::vector<T>;
    using BlockPtr = std::shared_ptr<const Block>;

    qsizetype size() const { return m_d ? m_d->ends.back() : 0; }
    bool isEmpty() const { return size() == 0; }
    qsizetype blockCount() const { return m_d ? qsizetype(m_d->blocks.size()) : 0; }
    const Block& block(qsizetype index) const { return *m_d->blocks[index]; }
    const BlockPtr& blockPtr(qsizetype index) const { return m_d->blocks[index]; }
    // The list position of the first item of block `index`, and the one after its last: read without
    // touching the block.
    qsizetype blockStart(qsizetype index) const { return index == 0 ? 0 : m_d->ends[index - 1]; }
    qsizetype blockEnd(qsizetype index) const { return m_d->ends[index]; }
    // The tag of block `index`.
    template <typename U = Tag> const U& tag(qsizetype index) const { return *m_d->tags[index]; }

    // The block holding position `at` (0 <= at < size()) and the offset inside it.
    std::pair<qsizetype, qsizetype> locate(qsizetype at) const {
        const auto& ends = m_d->ends;
        const qsizetype b = std::upper_bound(ends.begin(), ends.end(), at) - ends.begin();
        return {b, at - blockStart(b)};
    }
    const T& at(qsizetype position) const {
        const auto [b, offset] = locate(position);
        return (*m_d->blocks[b])[offset];
    }

    // Builds a list from loose items and shared blocks, in order; loose items are packed into new blocks of
    // at most `blockSize`.
    class Builder {
    public:
        explicit Builder(qsizetype blockSize) : m_blockSize(blockSize) {}
        void append(T value) {
            m_loose.push_back(std::move(value));
            if (qsizetype(m_loose.size()) >= m_blockSize) {
                flush();
            }
        }
        void appendBlock(const BlockPtr& block) {
            if (!block || block->empty()) {
                return;
            }
            flush();
            push(block, tagOf(*block), qsizetype(block->size()));
        }
        // Block `index` of `list`, with its tag; the block itself is not read.
        void appendBlock(const SharedBlockList& list, qsizetype index) {
            flush();
            push(list.m_d->blocks[index], kTagged ? list.m_d->tags[index] : TagPtr(),
                 list.blockEnd(index) - list.blockStart(index));
        }
        // A block made elsewhere, with `tag` made for exactly these items (patched from an older block's,
        // say, instead of made again).
        template <typename U = Tag>
            requires kTagged
        void appendBlock(Block items, U tag) {
            if (items.empty()) {
                return;
            }
            flush();
            const auto size = qsizetype(items.size());
            push(std::make_shared<const Block>(std::move(items)), std::make_shared<const Tag>(std::move(tag)), size);
        }
        SharedBlockList finish() {
            flush();
            SharedBlockList list;
            if (!m_data.blocks.empty()) {
                list.m_d = std::make_shared<const Data>(std::move(m_data));
            }
            m_data = Data{};
            return list;
        }

    private:
        void flush() {
            if (!m_loose.empty()) {
                auto block = std::make_shared<const Block>(std::move(m_loose));
                push(block, tagOf(*block), qsizetype(block->size()));
                m_loose = Block();
                m_loose.reserve(std::min<qsizetype>(m_blockSize, 64));
            }
        }
        static TagPtr tagOf(const Block& block) {
            if constexpr (kTagged) {
                return std::make_shared<const Tag>(block);
            } else {
                (void)block;
                return TagPtr();
            }
        }
        void push(const BlockPtr& block, TagPtr tag, qsizetype size) {
            const qsizetype end = (m_data.ends.empty() ? 0 : m_data.ends.back()) + size;
            m_data.blocks.push_back(block);
            m_data.ends.push_back(end);
            if constexpr (kTagged) {
                m_data.tags.push_back(std::move(tag));
            }
        }

        qsizetype m_blockSize;
        Block m_loose;
        typename SharedBlockList::Data m_data;
    };

private:
    struct Data {
        std::vector<BlockPtr> blocks; // never empty ones
        std::vector<qsizetype> ends;  // position after each block
        std::vector<TagPtr> tags;     // per block, when tagged
    };
    std::shared_ptr<const Data> m_d; // null when empty
};

} // namespace veldmark
