// A sorted map kept in implicitly shared blocks of a few dozen entries: copying it costs one reference count,
// and changing one key copies the block holding it and the list of block pointers, never the entries of the
// other blocks. Its reading side follows QMap's, so code written against a QMap of the same keys reads it.
// Thread rules: a value; copies may be read on any thread at once, each copy changed by one thread.
#pragma once

#include <QList>
#include <QMap>

#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace veldmark {

template <typename Key, typename Value> class SharedMap {
    using Item = std::pair<Key, Value>;
    using Block = std::vector<Item>;
    using BlockPtr = std::shared_ptr<const Block>;
    static constexpr size_t kBlock = 64;

public:
    class const_iterator {
    public:
        const_iterator() = default;
        const Key& key() const { return (*m_blocks)[m_block]->at(m_index).first; }
        const Value& value() const { return (*m_blocks)[m_block]->at(m_index).second; }
        const Value& operator*() const { return value(); }
        const_iterator& operator++() {
            if (++m_index == (*m_blocks)[m_block]->size()) {
                ++m_block;
                m_index = 0;
            }
            return *this;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_block == b.m_block && a.m_index == b.m_index;
        }

    private:
        friend class SharedMap;
        const_iterator(const std::vector<BlockPtr>* blocks, size_t block, size_t index)
            : m_blocks(blocks), m_block(block), m_index(index) {}
        const std::vector<BlockPtr>* m_blocks = nullptr;
        size_t m_block = 0;
        size_t m_index = 0;
    };
    using iterator = const_iterator;

    SharedMap() = default;
    SharedMap(const QMap<Key, Value>& map) { // NOLINT: stands in for the QMap it replaced
        if (map.isEmpty()) {
            return;
        }
        auto data = std::make_shared<Data>();
        Block items;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            items.emplace_back(it.key(), it.value());
            if (items.size() == kBlock) {
                data->blocks.push_back(std::make_shared<const Block>(std::move(items)));
                items = Block();
            }
        }
        if (!items.empty()) {
            data->blocks.push_back(std::make_shared<const Block>(std::move(items)));
        }
        data->size = map.size();
        m_d = std::move(data);
    }
    SharedMap(std::initializer_list<Item> items) : SharedMap(QMap<Key, Value>(items)) {}

    qsizetype size() const { return m_d ? m_d->size : 0; }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool isSharedWith(const SharedMap& other) const { return m_d == other.m_d; }

    const_iterator cbegin() const { return const_iterator(blocks(), 0, 0); }
    const_iterator cend() const { return const_iterator(blocks(), blocks()->size(), 0); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator constBegin() const { return cbegin(); }
    const_iterator constEnd() const { return cend(); }
    // The entry of `key`, or cend().
    const_iterator constFind(const Key& key) const {
        const auto [block, index, found] = locate(key);
        return found ? const_iterator(blocks(), block, index) : cend();
    }
    const_iterator find(const Key& key) const { return constFind(key); }
    // The first entry whose key is not less than `key`.
    const_iterator lowerBound(const Key& key) const {
        const auto [block, index, found] = locate(key);
        (void)found;
        if (block < blocks()->size() && index == (*blocks())[block]->size()) {
            return const_iterator(blocks(), block + 1, 0);
        }
        return const_iterator(blocks(), block, index);
    }

    bool contains(const Key& key) const { return std::get<2>(locate(key)); }
    Value value(const Key& key, const Value& otherwise = Value()) const {
        const auto [block, index, found] = locate(key);
        return found ? (*blocks())[block]->at(index).second : otherwise;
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
        if (isEmpty()) {
            auto data = std::make_shared<Data>();
            data->blocks.push_back(std::make_shared<const Block>(Block{Item{key, value}}));
            data->size = 1;
            m_d = std::move(data);
            return;
        }
        auto [block, index, found] = locate(key);
        block = std::min(block, blocks()->size() - 1);
        Block items = *(*blocks())[block];
        index = size_t(std::lower_bound(items.begin(), items.end(), key,
                                        [](const Item& item, const Key& k) { return item.first < k; }) -
                       items.begin());
        if (found) {
            items[index].second = value;
            replace(block, std::move(items), 0);
            return;
        }
        items.insert(items.begin() + qsizetype(index), Item{key, value});
        replace(block, std::move(items), 1);
    }
    // Removes `key`; the number of entries removed (0 or 1).
    qsizetype remove(const Key& key) {
        const auto [block, index, found] = locate(key);
        if (!found) {
            return 0;
        }
        Block items = *(*blocks())[block];
        items.erase(items.begin() + qsizetype(index));
        replace(block, std::move(items), -1);
        return 1;
    }
    // Removes every key k with from <= k < to; the number removed.
    qsizetype removeRange(const Key& from, const Key& to) {
        qsizetype removed = 0;
        for (;;) {
            const const_iterator at = lowerBound(from);
            if (at == cend() || !(at.key() < to)) {
                return removed;
            }
            Block items = *(*blocks())[at.m_block];
            const auto first = items.begin() + qsizetype(at.m_index);
            const auto last = std::find_if(first, items.end(), [&](const Item& item) { return !(item.first < to); });
            const qsizetype gone = last - first;
            items.erase(first, last);
            replace(at.m_block, std::move(items), -gone);
            removed += gone;
        }
    }

    // Sets the value of each key of `changes` (ascending, distinct), or removes the key where the value is
    // nullopt: each block the keys fall in is copied once and the list of block pointers once.
    void update(const std::vector<std::pair<Key, std::optional<Value>>>& changes) {
        if (changes.empty()) {
            return;
        }
        const std::vector<BlockPtr>& old = *blocks();
        auto data = std::make_shared<Data>();
        data->blocks.reserve(old.size() + 1);
        const auto add = [&](Block items) {
            // Split in even parts of at most twice the block size.
            const size_t parts = (items.size() + 2 * kBlock - 1) / (2 * kBlock);
            for (size_t p = 0; p < parts; ++p) {
                const auto from = qsizetype(items.size() * p / parts);
                const auto to = qsizetype(items.size() * (p + 1) / parts);
                data->blocks.push_back(std::make_shared<const Block>(items.begin() + from, items.begin() + to));
            }
            data->size += qsizetype(items.size());
        };
        size_t c = 0;
        const auto merge = [&](const Block* items, size_t end) {
            Block merged;
            merged.reserve((items ? items->size() : 0) + (end - c));
            size_t i = 0;
            while ((items && i < items->size()) || c < end) {
                if (c == end || (items && i < items->size() && (*items)[i].first < changes[c].first)) {
                    merged.push_back((*items)[i++]);
                    continue;
                }
                if (items && i < items->size() && !(changes[c].first < (*items)[i].first)) {
                    ++i; // the key is changed
                }
                if (changes[c].second) {
                    merged.emplace_back(changes[c].first, *changes[c].second);
                }
                ++c;
            }
            return merged;
        };
        for (size_t b = 0; b < old.size(); ++b) {
            // The keys up to this block's last fall in it; those past every block, in the last one.
            size_t end = c;
            while (end < changes.size() && (b + 1 == old.size() || !(old[b]->back().first < changes[end].first))) {
                ++end;
            }
            if (end == c) {
                data->blocks.push_back(old[b]);
                data->size += qsizetype(old[b]->size());
                continue;
            }
            add(merge(old[b].get(), end));
        }
        if (old.empty()) {
            add(merge(nullptr, changes.size()));
        }
        m_d = data->size == 0 ? nullptr : std::move(data);
    }

    // Calls `visit(key, before, after)` for every key whose value differs between the maps (a side without
    // the key gives nullopt), in key order; blocks both maps share are skipped without looking at them.
    template <typename Visit> static void forEachDifference(const SharedMap& a, const SharedMap& b, Visit&& visit) {
        if (a.m_d == b.m_d) {
            return;
        }
        const std::vector<BlockPtr>& x = *a.blocks();
        const std::vector<BlockPtr>& y = *b.blocks();
        size_t xb = 0, xi = 0, yb = 0, yi = 0;
        const auto advance = [](const std::vector<BlockPtr>& list, size_t& block, size_t& index) {
            if (++index == list[block]->size()) {
                ++block;
                index = 0;
            }
        };
        while (xb < x.size() || yb < y.size()) {
            if (xi == 0 && yi == 0 && xb < x.size() && yb < y.size() && x[xb] == y[yb]) {
                ++xb;
                ++yb;
                continue;
            }
            const Item* p = xb < x.size() ? &(*x[xb])[xi] : nullptr;
            const Item* q = yb < y.size() ? &(*y[yb])[yi] : nullptr;
            if (p && (!q || p->first < q->first)) {
                visit(p->first, std::optional<Value>(p->second), std::optional<Value>());
                advance(x, xb, xi);
            } else if (q && (!p || q->first < p->first)) {
                visit(q->first, std::optional<Value>(), std::optional<Value>(q->second));
                advance(y, yb, yi);
            } else {
                if (!(p->second == q->second)) {
                    visit(p->first, std::optional<Value>(p->second), std::optional<Value>(q->second));
                }
                advance(x, xb, xi);
                advance(y, yb, yi);
            }
        }
    }

    friend bool operator==(const SharedMap& a, const SharedMap& b) {
        if (a.m_d == b.m_d) {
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
    struct Data {
        std::vector<BlockPtr> blocks; // never an empty one
        qsizetype size = 0;
    };

    const std::vector<BlockPtr>* blocks() const {
        static const std::vector<BlockPtr> none;
        return m_d ? &m_d->blocks : &none;
    }

    // The block that holds `key` or would (the last one for a key past every other), its place there, and
    // whether it is held.
    std::tuple<size_t, size_t, bool> locate(const Key& key) const {
        const std::vector<BlockPtr>& list = *blocks();
        const auto block = std::lower_bound(list.begin(), list.end(), key,
                                            [](const BlockPtr& b, const Key& k) { return b->back().first < k; });
        if (block == list.end()) {
            return {list.size(), 0, false};
        }
        const auto at = std::lower_bound((*block)->begin(), (*block)->end(), key,
                                         [](const Item& item, const Key& k) { return item.first < k; });
        return {size_t(block - list.begin()), size_t(at - (*block)->begin()), at != (*block)->end() && at->first == key};
    }

    // Puts `items` in the place of block `index`, split in two when it grew past twice the block size, gone
    // when empty.
    void replace(size_t index, Block items, qsizetype grown) {
        auto data = std::make_shared<Data>(*m_d);
        auto place = data->blocks.begin() + qsizetype(index);
        if (items.empty()) {
            data->blocks.erase(place);
        } else if (items.size() > 2 * kBlock) {
            Block tail(items.begin() + qsizetype(kBlock), items.end());
            items.resize(kBlock);
            *place = std::make_shared<const Block>(std::move(items));
            data->blocks.insert(place + 1, std::make_shared<const Block>(std::move(tail)));
        } else {
            *place = std::make_shared<const Block>(std::move(items));
        }
        data->size += grown;
        m_d = data->size == 0 ? nullptr : std::move(data);
    }

    std::shared_ptr<const Data> m_d; // null when empty
};

} // namespace veldmark
