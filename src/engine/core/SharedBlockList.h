// An immutable list kept in implicitly shared blocks: copying it costs one reference count, and a list built
// from another shares every block it took over unchanged. The blocks hang in a shallow tree of shared nodes
// (a few dozen blocks a node, each node knowing how many items and blocks it holds), so a list made from
// another by exchanging a few blocks (`spliced`) costs those blocks and the nodes above them, not one pointer
// per block of the list. With a `Tag` (a type made from a block), each block carries what its tag says of it,
// made once with the block and shared with it, so a pass can skip the blocks its tags rule out without
// reading them.
// Thread rules: immutable once built; copies may be read on any thread at once.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace veldmark {

// A list of a few items held in place, spilling to the heap past N: the scratch lists of an edit mostly
// cost no allocation.
template <typename T, size_t N> class SmallList {
public:
    SmallList() = default;
    SmallList(const SmallList&) = delete;
    SmallList& operator=(const SmallList&) = delete;
    ~SmallList() {
        clear();
        if (m_data != inlineData()) {
            ::operator delete(m_data, std::align_val_t(alignof(T)));
        }
    }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    T& operator[](size_t i) { return m_data[i]; }
    T& back() { return m_data[m_size - 1]; }
    void push_back(T value) {
        if (m_size == m_capacity) {
            grow();
        }
        new (m_data + m_size) T(std::move(value));
        ++m_size;
    }
    void clear() {
        std::destroy(m_data, m_data + m_size);
        m_size = 0;
    }

private:
    T* inlineData() { return reinterpret_cast<T*>(m_inline); }
    void grow() {
        const size_t capacity = 2 * m_capacity;
        T* data = static_cast<T*>(::operator new(capacity * sizeof(T), std::align_val_t(alignof(T))));
        std::uninitialized_move(m_data, m_data + m_size, data);
        std::destroy(m_data, m_data + m_size);
        if (m_data != inlineData()) {
            ::operator delete(m_data, std::align_val_t(alignof(T)));
        }
        m_data = data;
        m_capacity = capacity;
    }
    alignas(T) unsigned char m_inline[N * sizeof(T)];
    T* m_data = inlineData();
    size_t m_size = 0;
    size_t m_capacity = N;
};

template <typename T, typename Tag = void> class SharedBlockList {
    static constexpr bool kTagged = !std::is_void_v<Tag>;
    using TagPtr = std::shared_ptr<const std::conditional_t<kTagged, Tag, char>>;
    struct Node;
    using NodePtr = std::shared_ptr<const Node>;
    // Blocks or children per node; a node copied for an edit copies at most this many pointers.
    static constexpr size_t kWidth = 16;

public:
    using Block = std::vector<T>;
    using BlockPtr = std::shared_ptr<const Block>;

private:
    struct NoTag {};
    // A block's size and last item are kept by the node holding it, so an entry is two pointers (one when
    // untagged) and a node stays small.
    struct Entry {
        BlockPtr block; // never an empty one
        [[no_unique_address]] std::conditional_t<kTagged, TagPtr, NoTag> tag;
    };
    // An entry or a child on its way into a node, with what the node keeps of it: a node is built without
    // reading the blocks or nodes below it (their summaries come from the node they were copied from).
    struct Slot {
        Entry entry;
        qsizetype size;
        const T* last;
    };
    struct Child {
        NodePtr node;
        qsizetype items;
        qsizetype blocks;
        const T* last;
        int height;
    };
    // A leaf holds entries; any other node children of one height below it. One allocation a node (with
    // its count): an edit makes a few of them, and a node is never wider than kWidth.
    struct Node {
        explicit Node(int height) : height(height) {
            if (isLeaf()) {
                new (&entries) std::array<Entry, kWidth>();
            } else {
                new (&children) std::array<NodePtr, kWidth>();
            }
        }
        ~Node() {
            if (isLeaf()) {
                entries.~array();
            } else {
                children.~array();
            }
        }
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        int height;       // 0 for a leaf
        size_t count = 0; // entries or children held
        std::array<qsizetype, kWidth> ends;      // items after each entry or child
        std::array<qsizetype, kWidth> blockEnds; // blocks after each child
        std::array<const T*, kWidth> lasts;      // the last item below each entry or child
        union {
            std::array<Entry, kWidth> entries;
            std::array<NodePtr, kWidth> children;
        };

        bool isLeaf() const { return height == 0; }
        size_t width() const { return count; }
        qsizetype items() const { return ends[count - 1]; }
        qsizetype blocks() const { return isLeaf() ? qsizetype(count) : blockEnds[count - 1]; }
        const T* last() const { return lasts[count - 1]; }
        // Slot `i` of a leaf, as a node being built takes it.
        Slot slot(size_t i) const { return Slot{entries[i], ends[i] - (i == 0 ? 0 : ends[i - 1]), lasts[i]}; }
        // The slot of the first of `counts` (ends or blockEnds) past `at`.
        size_t slotOf(const std::array<qsizetype, kWidth>& counts, qsizetype at) const {
            return size_t(std::upper_bound(counts.begin(), counts.begin() + count, at) - counts.begin());
        }
    };
    // Blocks [first, last) of the list exchanged for the blocks of `with` (null: for none).
    struct Op {
        qsizetype first;
        qsizetype last;
        const SharedBlockList* with;
    };
    struct Place {
        const Node* leaf;
        size_t slot;
        qsizetype start; // items before the leaf
    };

public:

    qsizetype size() const { return m_root ? m_root->items() : 0; }
    bool isEmpty() const { return size() == 0; }
    qsizetype blockCount() const { return m_root ? m_root->blocks() : 0; }
    // Whether both are one list (or copies of it).
    bool isSharedWith(const SharedBlockList& other) const { return m_root == other.m_root; }
    const Block& block(qsizetype index) const { return *blockPtr(index); }
    const BlockPtr& blockPtr(qsizetype index) const {
        const auto [leaf, slot, start] = leafOf(index);
        return leaf->entries[slot].block;
    }
    // The list position of the first item of block `index`, and the one after its last: read without
    // touching the block.
    qsizetype blockStart(qsizetype index) const {
        const auto [leaf, slot, start] = leafOf(index);
        return start + (slot == 0 ? 0 : leaf->ends[slot - 1]);
    }
    qsizetype blockEnd(qsizetype index) const {
        const auto [leaf, slot, start] = leafOf(index);
        return start + leaf->ends[slot];
    }
    // The tag of block `index`.
    template <typename U = Tag> const U& tag(qsizetype index) const {
        const auto [leaf, slot, start] = leafOf(index);
        return *leaf->entries[slot].tag;
    }

    // The block holding position `at` (0 <= at < size()) and the offset inside it.
    std::pair<qsizetype, qsizetype> locate(qsizetype at) const {
        const Node* node = m_root.get();
        qsizetype block = 0;
        while (true) {
            const size_t i = node->slotOf(node->ends, at);
            if (i > 0) {
                at -= node->ends[i - 1];
            }
            if (node->isLeaf()) {
                return {block + qsizetype(i), at};
            }
            if (i > 0) {
                block += node->blockEnds[i - 1];
            }
            node = node->children[i].get();
        }
    }
    const T& at(qsizetype position) const {
        const Node* node = m_root.get();
        while (true) {
            const size_t i = node->slotOf(node->ends, position);
            if (i > 0) {
                position -= node->ends[i - 1];
            }
            if (node->isLeaf()) {
                return (*node->entries[i].block)[size_t(position)];
            }
            node = node->children[i].get();
        }
    }

    // Where the first item for which `before` is false stands, the items it holds for coming first: found
    // down the tree by each node's last items, so it costs the compares of one search and no block's look-up.
    struct Found {
        qsizetype block;    // blockCount() when `before` holds for every item
        qsizetype offset;   // in the block
        qsizetype position; // in the list
        const Block* items; // the block; null for none
        const T* item() const { return items ? &(*items)[size_t(offset)] : nullptr; }
    };
    template <typename Before> Found lowerBound(Before&& before) const {
        const Node* node = m_root.get();
        if (!node || before(*node->last())) {
            return Found{blockCount(), 0, size(), nullptr};
        }
        Found found{0, 0, 0, nullptr};
        while (true) {
            // The parent chose this node for its last item, so some slot's last item is not before.
            size_t low = 0;
            size_t high = node->count - 1;
            while (low < high) {
                const size_t middle = low + (high - low) / 2;
                if (before(*node->lasts[middle])) {
                    low = middle + 1;
                } else {
                    high = middle;
                }
            }
            if (low > 0) {
                found.position += node->ends[low - 1];
                found.block += node->isLeaf() ? qsizetype(low) : node->blockEnds[low - 1];
            }
            if (node->isLeaf()) {
                const Block& items = *node->entries[low].block;
                found.offset = std::partition_point(items.begin(), items.end(), before) - items.begin();
                found.position += found.offset;
                found.items = &items;
                return found;
            }
            node = node->children[low].get();
        }
    }

    // Blocks [first, last) exchanged for the blocks of `with`; with first == last, they go in before block
    // `first` (or at the end).
    struct Splice {
        qsizetype first;
        qsizetype last;
        SharedBlockList with;
    };
    // This list with each splice made, the splices ascending and not overlapping. Costs the blocks they
    // touch and bring and the nodes above those, not the list.
    SharedBlockList spliced(const std::vector<Splice>& splices) const {
        return spliced(splices.data(), splices.data() + splices.size());
    }
    SharedBlockList spliced(const Splice* first, const Splice* last) const {
        SmallList<Op, 4> ops;
        for (const Splice& splice : std::span(first, last)) {
            Q_ASSERT(splice.first <= splice.last && splice.last <= blockCount());
            if (splice.first < splice.last || !splice.with.isEmpty()) {
                Q_ASSERT(ops.empty() || ops.back().last <= splice.first);
                ops.push_back(Op{splice.first, splice.last, &splice.with});
            }
        }
        if (ops.empty()) {
            return *this;
        }
        if (!m_root) {
            Builder builder(1);
            for (const Op& op : ops) {
                op.with->forEachSlot([&](Slot slot) { builder.push(std::move(slot)); });
            }
            return builder.finish();
        }
        SmallList<Child, 4> made;
        apply(*m_root, 0, ops.begin(), ops.end(), made);
        SharedBlockList list;
        list.m_root = rooted(made);
        // Edits that emptied nodes leave them narrow; a tree grown much taller than its blocks need (a
        // height of one more than the logarithm of its blocks to half the width) is made again, once in many
        // edits.
        if (list.m_root) {
            int needed = 1;
            for (qsizetype span = 1; span < list.blockCount() + 1; span *= qsizetype(kWidth / 2)) {
                ++needed;
            }
            if (list.m_root->height > needed) {
                Builder builder(1);
                list.forEachSlot([&](Slot slot) { builder.push(std::move(slot)); });
                return builder.finish();
            }
        }
        return list;
    }

    // Walks the blocks in order; two cursors over lists that share parts skip those parts whole.
    class Cursor {
    public:
        explicit Cursor(const SharedBlockList& list) { descend(list.m_root.get()); }
        bool atEnd() const { return m_path.empty(); }
        const Block& block() const { return *blockPtr(); }
        const BlockPtr& blockPtr() const { return m_path.back().node->entries[m_path.back().slot].block; }
        void next() {
            while (!m_path.empty()) {
                Step& step = m_path.back();
                if (++step.slot < step.node->width()) {
                    m_from = m_path.size();
                    if (!step.node->isLeaf()) {
                        descend(step.node->children[step.slot].get());
                    }
                    return;
                }
                m_path.pop_back();
            }
        }
        // When both stand at blocks they share (a node's, or one), steps both past them.
        static bool skipShared(Cursor& a, Cursor& b) {
            for (size_t i = a.m_from; i < a.m_path.size(); ++i) {
                for (size_t j = b.m_from; j < b.m_path.size(); ++j) {
                    if (a.m_path[i].node == b.m_path[j].node) {
                        a.skip(i);
                        b.skip(j);
                        return true;
                    }
                }
            }
            if (a.blockPtr() == b.blockPtr()) {
                a.next();
                b.next();
                return true;
            }
            return false;
        }

    private:
        struct Step {
            const Node* node;
            size_t slot;
        };
        void descend(const Node* node) {
            while (node) {
                m_path.push_back(Step{node, 0});
                node = node->isLeaf() ? nullptr : node->children[0].get();
            }
        }
        // Steps past the node at depth `i`: the step above stands at it, and moves on to the one after.
        void skip(size_t i) {
            m_path.resize(i);
            next();
        }
        // Root to leaf, held in place: a walk allocates nothing. Trees are kept far lower than this.
        struct Path {
            std::array<Step, 32> steps;
            size_t count = 0;
            bool empty() const { return count == 0; }
            size_t size() const { return count; }
            Step& back() { return steps[count - 1]; }
            const Step& back() const { return steps[count - 1]; }
            const Step& operator[](size_t i) const { return steps[i]; }
            void push_back(Step step) {
                Q_ASSERT(count < steps.size());
                steps[count++] = step;
            }
            void pop_back() { --count; }
            void resize(size_t size) { count = size; }
        };
        Path m_path;
        size_t m_from = 0;        // the nodes from this depth down start at the current block
    };

    // Builds a list from loose items and shared blocks, in order; loose items are packed into new blocks of
    // at most `blockSize`.
    class Builder {
    public:
        explicit Builder(qsizetype blockSize) : m_blockSize(blockSize) {}
        void append(T value) {
            if (m_loose.capacity() == 0) {
                // Room for a block only once an item comes: a builder that ends after a full block makes none.
                m_loose.reserve(size_t(std::min<qsizetype>(m_blockSize, 64)));
            }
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
            push(Slot{Entry{block, tagOf(*block)}, qsizetype(block->size()), &block->back()});
        }
        // Block `index` of `list`, with its tag; the block itself is not read.
        void appendBlock(const SharedBlockList& list, qsizetype index) {
            flush();
            const auto [leaf, slot, start] = list.leafOf(index);
            push(leaf->slot(slot));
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
            auto block = std::make_shared<const Block>(std::move(items));
            const T* last = &block->back();
            push(Slot{Entry{std::move(block), std::make_shared<const Tag>(std::move(tag))}, size, last});
        }
        SharedBlockList finish() {
            flush();
            SharedBlockList list;
            if (!m_entries.empty()) {
                SmallList<Child, 4> leaves;
                chunked(m_entries.begin(), m_entries.size(), &SharedBlockList::leaf, leaves);
                list.m_root = rooted(leaves);
            }
            m_entries.clear();
            return list;
        }

    private:
        friend class SharedBlockList;
        void flush() {
            if (!m_loose.empty()) {
                auto block = std::make_shared<const Block>(std::move(m_loose));
                const T* last = &block->back();
                auto tag = tagOf(*block);
                const auto size = qsizetype(block->size());
                push(Slot{Entry{std::move(block), std::move(tag)}, size, last});
                m_loose = Block();
            }
        }
        static decltype(Entry::tag) tagOf(const Block& block) {
            if constexpr (kTagged) {
                return std::make_shared<const Tag>(block);
            } else {
                (void)block;
                return NoTag{};
            }
        }
        void push(Slot slot) { m_entries.push_back(std::move(slot)); }

        qsizetype m_blockSize;
        Block m_loose;
        SmallList<Slot, 4> m_entries;
    };

private:
    Place leafOf(qsizetype index) const {
        const Node* node = m_root.get();
        qsizetype start = 0;
        while (!node->isLeaf()) {
            const size_t i = node->slotOf(node->blockEnds, index);
            if (i > 0) {
                index -= node->blockEnds[i - 1];
                start += node->ends[i - 1];
            }
            node = node->children[i].get();
        }
        return Place{node, size_t(index), start};
    }

    // Calls visit(slot) for every block, in order.
    template <typename Visit> void forEachSlot(Visit&& visit) const {
        if (m_root) {
            visitSlots(*m_root, visit);
        }
    }
    template <typename Visit> static void visitSlots(const Node& node, Visit& visit) {
        for (size_t i = 0; i < node.count; ++i) {
            if (node.isLeaf()) {
                visit(node.slot(i));
            } else {
                visitSlots(*node.children[i], visit);
            }
        }
    }

    // A node of slots [first, last) (at most kWidth of them).
    static Child leaf(Slot* first, Slot* last) {
        auto node = std::make_shared<Node>(0);
        qsizetype items = 0;
        for (size_t i = 0; first != last; ++first, ++i) {
            node->ends[i] = items += first->size;
            node->lasts[i] = first->last;
            node->entries[i] = std::move(first->entry);
            node->count = i + 1;
        }
        const auto blocks = qsizetype(node->count);
        const T* lastItem = node->last();
        return Child{std::move(node), items, blocks, lastItem, 0};
    }
    static Child inner(Child* first, Child* last) {
        const int height = first->height + 1;
        auto node = std::make_shared<Node>(height);
        qsizetype items = 0;
        qsizetype blocks = 0;
        for (size_t i = 0; first != last; ++first, ++i) {
            node->ends[i] = items += first->items;
            node->blockEnds[i] = blocks += first->blocks;
            node->lasts[i] = first->last;
            node->children[i] = std::move(first->node);
            node->count = i + 1;
        }
        const T* lastItem = node->last();
        return Child{std::move(node), items, blocks, lastItem, height};
    }
    // `items` cut into even parts of at most kWidth, each made into a node by `make`.
    template <typename Item, typename Make, typename Out>
    static void chunked(Item* items, size_t count, Make&& make, Out& out) {
        const size_t parts = (count + kWidth - 1) / kWidth;
        for (size_t p = 0; p < parts; ++p) {
            const size_t from = count * p / parts;
            const size_t to = count * (p + 1) / parts;
            out.push_back(make(items + from, items + to));
        }
    }
    // One root over `nodes` (all of one height); null for none.
    template <typename Children> static NodePtr rooted(Children& nodes) {
        if (nodes.empty()) {
            return nullptr;
        }
        NodePtr root;
        if (nodes.size() == 1) {
            root = std::move(nodes[0].node);
        } else {
            std::vector<Child> level(std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
            while (level.size() > 1) {
                std::vector<Child> above;
                above.reserve((level.size() + kWidth - 1) / kWidth);
                chunked(level.data(), level.size(), &SharedBlockList::inner, above);
                level = std::move(above);
            }
            root = std::move(level.front().node);
        }
        while (!root->isLeaf() && root->count == 1) {
            root = root->children[0];
        }
        return root;
    }

    // The nodes, of `node`'s height, that hold what `node` (whose first block is block `offset` of the list)
    // holds once the ops [first, last) (those reaching into it, or putting blocks in at its end when it is the
    // last) are made. Nodes no op reaches are shared.
    template <typename Out>
    static void apply(const Node& node, qsizetype offset, const Op* firstOp, const Op* lastOp, Out& out) {
        const qsizetype end = offset + node.blocks();
        if (node.isLeaf()) {
            SmallList<Slot, 2 * kWidth + 2> entries;
            const auto keep = [&](qsizetype b) { entries.push_back(node.slot(size_t(b - offset))); };
            qsizetype copied = offset;
            for (const Op* op = firstOp; op != lastOp; ++op) {
                for (; copied < op->first; ++copied) {
                    keep(copied);
                }
                if (op->with) {
                    op->with->forEachSlot([&](Slot slot) { entries.push_back(std::move(slot)); });
                }
                copied = std::max(copied, op->last);
            }
            for (; copied < end; ++copied) {
                keep(copied);
            }
            if (!entries.empty()) {
                chunked(entries.begin(), entries.size(), &SharedBlockList::leaf, out);
            }
            return;
        }
        SmallList<Child, 2 * kWidth + 2> children;
        SmallList<Op, 4> reaching;
        for (size_t c = 0; c < node.count; ++c) {
            const qsizetype before = c == 0 ? 0 : node.blockEnds[c - 1];
            const qsizetype from = offset + before;
            const qsizetype to = offset + node.blockEnds[c];
            const bool lastChild = c + 1 == node.count;
            reaching.clear();
            for (const Op* op = firstOp; op != lastOp; ++op) {
                // The blocks brought go into the child holding the first block exchanged (the last child for
                // the end); what is exchanged is taken out of every child it reaches into.
                const bool brings =
                    op->with && op->first >= from && (op->first < to || (lastChild && op->first == to));
                const qsizetype first = std::max(op->first, from);
                const qsizetype last = std::min(op->last, to);
                if (first < last) {
                    reaching.push_back(Op{first, last, brings ? op->with : nullptr});
                } else if (brings) {
                    reaching.push_back(Op{op->first, op->first, op->with});
                }
            }
            if (reaching.empty()) {
                const qsizetype items = node.ends[c] - (c == 0 ? 0 : node.ends[c - 1]);
                children.push_back(Child{node.children[c], items, node.blockEnds[c] - before, node.lasts[c],
                                         node.height - 1});
            } else {
                apply(*node.children[c], from, reaching.begin(), reaching.end(), children);
            }
        }
        if (!children.empty()) {
            chunked(children.begin(), children.size(), &SharedBlockList::inner, out);
        }
    }

    NodePtr m_root; // null when empty
};

} // namespace veldmark
