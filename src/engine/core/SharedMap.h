// A sorted map kept in implicitly shared blocks of a few dozen entries, hung in the shallow tree of shared
// nodes of a SharedBlockList: copying it costs one reference count, and changing one key copies the block
// holding it and the few nodes above it, never the entries of the other blocks nor one pointer per block.
// Its reading side follows QMap's, so code written against a QMap of the same keys reads it.
// Thread rules: a value; copies may be read on any thread at once, each copy changed by one thread.
#pragma once

#include "engine/core/SharedBlockList.h"

#include <QList>
#include <QMap>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace veldmark {

template <typename Key, typename Value> class SharedMap {
    using Item = std::pair<Key, Value>;
    using List = SharedBlockList<Item>;
    using Block = typename List::Block;
    // Entries per block; a block grown past twice this is cut.
    static constexpr size_t kBlock = 16;

public:
    class const_iterator {
    public:
        const_iterator() = default;
        const Key& key() const { return (*m_items)[m_index].first; }
        const Value& value() const { return (*m_items)[m_index].second; }
        const Value& operator*() const { return value(); }
        const_iterator& operator++() {
            if (++m_index == m_items->size()) {
                enter(m_block + 1);
            }
            return *this;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_block == b.m_block && a.m_index == b.m_index;
        }

    private:
        friend class SharedMap;
        const_iterator(const List* list, qsizetype block, size_t index) : m_list(list), m_index(index) {
            enter(block);
            m_index = index;
        }
        void enter(qsizetype block) {
            m_block = block;
            m_index = 0;
            m_items = block < m_list->blockCount() ? &m_list->block(block) : nullptr;
        }
        const List* m_list = nullptr;
        qsizetype m_block = 0;
        size_t m_index = 0;
        const Block* m_items = nullptr;
    };
    using iterator = const_iterator;

    SharedMap() = default;
    SharedMap(const QMap<Key, Value>& map) { // NOLINT: stands in for the QMap it replaced
        typename List::Builder builder{qsizetype(kBlock)};
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            builder.append(Item{it.key(), it.value()});
        }
        m_list = builder.finish();
    }
    SharedMap(std::initializer_list<Item> items) : SharedMap(QMap<Key, Value>(items)) {}

    qsizetype size() const { return m_list.size(); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool isSharedWith(const SharedMap& other) const { return m_list.isSharedWith(other.m_list); }

    const_iterator cbegin() const { return const_iterator(&m_list, 0, 0); }
    const_iterator cend() const { return const_iterator(&m_list, m_list.blockCount(), 0); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator constBegin() const { return cbegin(); }
    const_iterator constEnd() const { return cend(); }
    // The entry of `key`, or cend().
    const_iterator constFind(const Key& key) const {
        const auto [block, index, found] = locate(key);
        return found ? const_iterator(&m_list, block, index) : cend();
    }
    const_iterator find(const Key& key) const { return constFind(key); }
    // The first entry whose key is not less than `key`.
    const_iterator lowerBound(const Key& key) const {
        const auto [block, index, found] = locate(key);
        (void)found;
        return const_iterator(&m_list, block, index); // a block holds a key not less than any it would take
    }

    bool contains(const Key& key) const { return std::get<2>(locate(key)); }
    Value value(const Key& key, const Value& otherwise = Value()) const {
        const auto [block, index, found] = locate(key);
        return found ? m_list.block(block)[index].second : otherwise;
    }
    QList<Key> keys() const {
        QList<Key> result;
        result.reserve(size());
        for (auto it = cbegin(); it != cend(); ++it) {
            result.append(it.key());
        }
        return result;
    }
    QMap<Key, Value> toMap() const {
        QMap<Key, Value> map;
        for (auto it = cbegin(); it != cend(); ++it) {
            map.insert(map.cend(), it.key(), it.value());
        }
        return map;
    }

    // Sets the value of `key`: the block holding it is copied, the others are shared.
    void insert(const Key& key, const Value& value) {
        const Key* const keys = &key;
        adjust(&keys, &keys + 1, [](const Key* k) -> const Key& { return *k; },
               [&value](const Key*, const Value*) { return std::optional<Value>(value); });
    }
    // Removes `key`; the number of entries removed (0 or 1).
    qsizetype remove(const Key& key) {
        if (!contains(key)) {
            return 0;
        }
        const Key* const keys = &key;
        adjust(&keys, &keys + 1, [](const Key* k) -> const Key& { return *k; },
               [](const Key*, const Value*) { return std::optional<Value>(); });
        return 1;
    }
    // Removes every key k with from <= k < to; the number removed.
    qsizetype removeRange(const Key& from, const Key& to) {
        std::vector<typename List::Splice> splices;
        qsizetype removed = 0;
        const auto start = locate(from);
        qsizetype block = std::get<0>(start);
        size_t index = std::get<1>(start);
        for (; block < m_list.blockCount(); ++block, index = 0) {
            const Block& items = m_list.block(block);
            const auto first = items.begin() + qsizetype(index);
            const auto last = std::find_if(first, items.end(), [&](const Item& item) { return !(item.first < to); });
            if (first != last) {
                Block kept(items.begin(), first);
                kept.insert(kept.end(), last, items.end());
                splices.push_back({block, block + 1, listOf(std::move(kept))});
                removed += last - first;
            }
            if (last != items.end()) {
                break;
            }
        }
        m_list = m_list.spliced(splices);
        return removed;
    }

    // Sets the value of each key of `changes` (ascending, distinct), or removes the key where the value is
    // nullopt: each block the keys fall in is copied once, and the nodes above those blocks.
    void update(const std::vector<std::pair<Key, std::optional<Value>>>& changes) {
        adjust(changes.begin(), changes.end(), [](const auto& change) -> const Key& { return change.first; },
               [](const auto& change, const Value*) { return change.second; });
    }
    // For each of [first, last) (ascending and distinct by `keyOf`), gives its key the value
    // `change(item, held)` answers, `held` the key's value or null where the map has none; nullopt removes
    // the key. One search a key, and each block the keys fall in copied once.
    template <typename It, typename KeyOf, typename Change>
    void adjust(It first, It last, KeyOf&& keyOf, Change&& change) {
        if (first == last) {
            return;
        }
        if (m_list.isEmpty()) {
            m_list = listOf(merge(nullptr, first, last, keyOf, change));
            return;
        }
        SmallList<typename List::Splice, 2> splices;
        const qsizetype lastBlock = m_list.blockCount() - 1;
        for (auto c = first; c != last;) {
            // The keys up to a block's last fall in it; those past every block, in the last one.
            const auto found = m_list.lowerBound([&](const Item& item) { return item.first < keyOf(*c); });
            const qsizetype block = std::min(found.block, lastBlock);
            const Block& items = found.items ? *found.items : m_list.block(block);
            auto end = c;
            while (end != last && (block == lastBlock || !(items.back().first < keyOf(*end)))) {
                ++end;
            }
            splices.push_back({block, block + 1, listOf(merge(&items, c, end, keyOf, change))});
            c = end;
        }
        m_list = m_list.spliced(splices.begin(), splices.end());
    }

    // Calls `visit(key, before, after)` for every key whose value differs between the maps (a side without
    // the key gives nullopt), in key order; blocks and nodes both maps share are skipped without looking at
    // them.
    template <typename Visit> static void forEachDifference(const SharedMap& a, const SharedMap& b, Visit&& visit) {
        if (a.isSharedWith(b)) {
            return;
        }
        typename List::Cursor x(a.m_list);
        typename List::Cursor y(b.m_list);
        size_t xi = 0;
        size_t yi = 0;
        const auto advance = [](typename List::Cursor& cursor, size_t& index) {
            if (++index == cursor.block().size()) {
                cursor.next();
                index = 0;
            }
        };
        while (!x.atEnd() || !y.atEnd()) {
            if (xi == 0 && yi == 0 && !x.atEnd() && !y.atEnd() && List::Cursor::skipShared(x, y)) {
                continue;
            }
            const Item* p = x.atEnd() ? nullptr : &x.block()[xi];
            const Item* q = y.atEnd() ? nullptr : &y.block()[yi];
            if (p && (!q || p->first < q->first)) {
                visit(p->first, std::optional<Value>(p->second), std::optional<Value>());
                advance(x, xi);
            } else if (q && (!p || q->first < p->first)) {
                visit(q->first, std::optional<Value>(), std::optional<Value>(q->second));
                advance(y, yi);
            } else {
                if (!(p->second == q->second)) {
                    visit(p->first, std::optional<Value>(p->second), std::optional<Value>(q->second));
                }
                advance(x, xi);
                advance(y, yi);
            }
        }
    }

    friend bool operator==(const SharedMap& a, const SharedMap& b) {
        if (a.isSharedWith(b)) {
            return true;
        }
        if (a.size() != b.size()) {
            return false;
        }
        bool same = true;
        forEachDifference(a, b, [&](const Key&, const auto&, const auto&) { same = false; });
        return same;
    }

private:
    // The block that holds `key` or would (blockCount() for a key past every other), its place there, and
    // whether it is held.
    std::tuple<qsizetype, size_t, bool> locate(const Key& key) const {
        const auto found = m_list.lowerBound([&key](const Item& item) { return item.first < key; });
        const Item* item = found.item();
        return {found.block, size_t(found.offset), item && !(key < item->first)};
    }

    // The entries of `items` (may be null) with the changes [c, end) made; the entries between two changed
    // keys go over in one copy.
    template <typename It, typename KeyOf, typename Change>
    static Block merge(const Block* items, It c, It end, KeyOf& keyOf, Change& change) {
        static const Block none;
        const Block& old = items ? *items : none;
        Block merged;
        merged.reserve(old.size() + size_t(std::distance(c, end)));
        auto at = old.begin();
        for (; c != end; ++c) {
            const Key& key = keyOf(*c);
            const auto place = std::lower_bound(at, old.end(), key,
                                                [](const Item& item, const Key& k) { return item.first < k; });
            merged.insert(merged.end(), at, place);
            at = place;
            const Value* held = nullptr;
            if (at != old.end() && !(key < at->first)) {
                held = &at->second; // the key is changed
                ++at;
            }
            if (std::optional<Value> value = change(*c, held)) {
                merged.emplace_back(key, std::move(*value));
            }
        }
        merged.insert(merged.end(), at, old.end());
        return merged;
    }

    // `items` as a list of blocks, cut in even parts of at most twice the block size; empty for none.
    static List listOf(Block items) {
        typename List::Builder builder{qsizetype(2 * kBlock)};
        const size_t parts = (items.size() + 2 * kBlock - 1) / (2 * kBlock);
        if (parts == 1) {
            builder.appendBlock(std::make_shared<const Block>(std::move(items)));
        } else {
            for (size_t p = 0; p < parts; ++p) {
                const auto from = qsizetype(items.size() * p / parts);
                const auto to = qsizetype(items.size() * (p + 1) / parts);
                builder.appendBlock(std::make_shared<const Block>(std::make_move_iterator(items.begin() + from),
                                                                  std::make_move_iterator(items.begin() + to)));
            }
        }
        return builder.finish();
    }

    List m_list;
};

} // namespace veldmark
