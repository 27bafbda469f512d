/*
 * Applies the same inserts, removals and batched updates to a shared map and to a QMap and demands
 * that both hold the same entries. `expectSame` compares a whole map with its reference, and
 * `differences` gathers what `forEachDifference` reports about two maps. Two of the tests edit a
 * copy, to see that its source stays as it was and that the difference names just the changed
 * keys. The random generators have fixed seeds, so a failing run repeats.
 */
#include "engine/core/SharedMap.h"

#include <QMap>
#include <QRandomGenerator>
#include <QString>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

using namespace veldmark;

namespace {

using Map = SharedMap<QString, int>;

// Pads to five digits so that text order is number order up to 99999: k00009 comes before k00010,
// whereas k9 would come after k10.
QString key(int i) {
    return QStringLiteral("k%1").arg(i, 5, 10, QLatin1Char('0'));
}

void expectSame(const Map& map, const QMap<QString, int>& reference) {
    ASSERT_EQ(map.size(), reference.size());
    EXPECT_EQ(map.toMap(), reference);
    EXPECT_EQ(map.keys(), reference.keys());
    for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
        // Lookups are checked apart from the full listing, as a search may go to the wrong block
        // even when the entries are listed correctly.
        ASSERT_TRUE(map.contains(it.key())) << it.key().toStdString();
        EXPECT_EQ(map.value(it.key()), it.value());
        const auto found = map.constFind(it.key());
        ASSERT_NE(found, map.cend());
        EXPECT_EQ(found.key(), it.key());
    }
}

// Keeps the rows in the order they are reported, so comparing them checks the order too. No first
// value means the key was added, no second one that it was removed.
std::vector<std::tuple<QString, std::optional<int>, std::optional<int>>> differences(const Map& a, const Map& b) {
    std::vector<std::tuple<QString, std::optional<int>, std::optional<int>>> found;
    Map::forEachDifference(a, b, [&](const QString& k, const std::optional<int>& before, const std::optional<int>& after) {
        found.emplace_back(k, before, after);
    });
    return found;
}

} // namespace

// Random inserts, removals, range removals and batched updates against a QMap, across block splits and emptied
// blocks.
TEST(SharedMap, FollowsAQMapThroughEdits) {
    QRandomGenerator random(33);
    QMap<QString, int> reference;
    Map map;
    for (int step = 0; step < 4000; ++step) {
        const int i = int(random.bounded(600));
        switch (random.bounded(10)) {
        case 0: {
            const int to = i + int(random.bounded(80));
            const auto first = reference.lowerBound(key(i));
            const auto last = reference.lowerBound(key(to));
            // Counted before the erase, which invalidates both iterators. The end is exclusive, so
            // equal bounds expect 0.
            const qsizetype expected = std::distance(first, last);
            reference.erase(first, last);
            ASSERT_EQ(map.removeRange(key(i), key(to)), expected);
            break;
        }
        case 1:
        case 2:
        case 3:
            ASSERT_EQ(map.remove(key(i)), reference.remove(key(i)));
            break;
        case 4: {
            // Several keys at once, some set and some removed, around and past the blocks' ends.
            std::map<QString, std::optional<int>> changes;
            for (int n = int(random.bounded(200)); n > 0; --n) {
                const int k = i + int(random.bounded(300));
                // A key drawn twice keeps its last change, and a removal may name a key the map
                // lacks.
                changes[key(k)] = random.bounded(3) == 0 ? std::nullopt : std::optional<int>(step + n);
            }
            for (const auto& [k, value] : changes) {
                if (value) {
                    reference.insert(k, *value);
                } else {
                    reference.remove(k);
                }
            }
            // The ordered map hands the changes over in ascending key order with no key twice;
            // when n was drawn as 0 the batch is empty.
            map.update(std::vector<std::pair<QString, std::optional<int>>>(changes.begin(), changes.end()));
            ASSERT_EQ(map.size(), reference.size());
            break;
        }
        default:
            reference.insert(key(i), step);
            map.insert(key(i), step);
        }
    }
    expectSame(map, reference);
    // Every key starts with k, so "zz" lies behind the last entry and "a" before the first: both
    // ends of the map are asked for something absent.
    EXPECT_FALSE(map.contains(QStringLiteral("zz")));
    EXPECT_EQ(map.value(QStringLiteral("zz"), -1), -1);
    EXPECT_EQ(map.constFind(QStringLiteral("a")), map.cend());
    EXPECT_EQ(map.lowerBound(QStringLiteral("zz")), map.cend());
    if (!reference.isEmpty()) {
        EXPECT_EQ(map.lowerBound(QString()).key(), reference.firstKey());
    }
    // Emptied to nothing, and built again.
    map.removeRange(QString(), QStringLiteral("z"));
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.begin(), map.end());
    map.insert(QStringLiteral("again"), 1);
    expectSame(map, {{QStringLiteral("again"), 1}});
}

// A copy shares every block; one change copies one block, and the difference of the two is that change.
TEST(SharedMap, CopiesShareBlocksAndDifferencesNameOnlyWhatChanged) {
    QMap<QString, int> reference;
    for (int i = 0; i < 10000; ++i) {
        reference.insert(key(i), i);
    }
    const Map before(reference);
    expectSame(before, reference);

    Map after = before;
    EXPECT_TRUE(after.isSharedWith(before));
    EXPECT_TRUE(differences(before, after).empty());
    after.insert(key(5000), -1);
    after.remove(key(7000));
    // Sorts right behind k07000 and before k07001, so a removal and an addition are neighbours and
    // must still come out as two rows in key order.
    after.insert(QStringLiteral("k07000x"), 3);
    EXPECT_FALSE(after.isSharedWith(before));
    expectSame(before, reference); // the copy it came from is untouched

    const auto found = differences(before, after);
    using Row = std::tuple<QString, std::optional<int>, std::optional<int>>;
    const std::vector<Row> expected{
        Row{key(5000), 5000, -1},
        Row{key(7000), 7000, std::nullopt},
        Row{QStringLiteral("k07000x"), std::nullopt, 3},
    };
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(before == after);
    // Undoes the three changes entry by entry; equality then has to come from comparing entries.
    after.insert(key(5000), 5000);
    after.insert(key(7000), 7000);
    after.remove(QStringLiteral("k07000x"));
    EXPECT_TRUE(before == after) << "equal entries in blocks of their own";
    EXPECT_TRUE(differences(before, after).empty());
    EXPECT_TRUE(differences(Map(), Map()).empty());
    EXPECT_EQ(differences(Map(), Map{{QStringLiteral("a"), 1}}).size(), 1u);
}

// Maps of many blocks (a tree of nodes above them): a copy changed in batches here and there differs from the
// map it came from in exactly those keys, read back through the differences, the iterators and lookups.
TEST(SharedMap, LargeMapsChangedInBatchesAgainstAQMap) {
    struct Case {
        int keys;
        int batches;
        int perBatch;
    };
    for (const Case& c : {Case{0, 3, 5}, Case{1, 2, 1}, Case{300, 5, 40}, Case{20000, 12, 30}, Case{20000, 3, 4000}}) {
        SCOPED_TRACE(c.keys);
        QRandomGenerator random(quint32(c.keys + c.perBatch));
        QMap<QString, int> reference;
        for (int i = 0; i < c.keys; ++i) {
            // Only even numbers are used, which leaves the odd ones free: a batch can hit both
            // present and absent keys.
            reference.insert(key(2 * i), i);
        }
        const Map before(reference);
        Map after = before;
        QMap<QString, int> changed = reference;
        for (int batch = 0; batch < c.batches; ++batch) {
            std::map<QString, std::optional<int>> changes;
            // The added 10 keeps the bound above zero when there are no keys, and lets a batch
            // begin past the last one.
            const int around = int(random.bounded(2 * c.keys + 10));
            for (int n = 0; n < c.perBatch; ++n) {
                const QString k = key(around + int(random.bounded(3 * c.perBatch + 3)));
                // Values set here are negative and the original ones are not, so overwriting an
                // original entry is a difference for certain.
                changes[k] = random.bounded(3) == 0 ? std::nullopt : std::optional<int>(-1 - n);
            }
            for (const auto& [k, value] : changes) {
                if (value) {
                    changed.insert(k, *value);
                } else {
                    changed.remove(k);
                }
            }
            after.update(std::vector<std::pair<QString, std::optional<int>>>(changes.begin(), changes.end()));
            const int from = int(random.bounded(2 * c.keys + 10));
            const int to = from + int(random.bounded(200));
            // The range may take away keys a batch has added; those are then in neither map and
            // must not be reported.
            changed.erase(changed.lowerBound(key(from)), changed.lowerBound(key(to)));
            after.removeRange(key(from), key(to));
        }
        expectSame(before, reference);
        expectSame(after, changed);

        std::vector<std::tuple<QString, std::optional<int>, std::optional<int>>> expected;
        auto x = reference.cbegin();
        auto y = changed.cbegin();
        while (x != reference.cend() || y != changed.cend()) {
            // Merges the two sorted maps into the expected rows. With k00000 and k00002 before and
            // k00002 and k00003 after, it gives a removal of k00000, a row for k00002 only if its
            // value changed, and an addition of k00003. The tests for the ends come first because
            // an end iterator has no key to read.
            if (y == changed.cend() || (x != reference.cend() && x.key() < y.key())) {
                expected.emplace_back(x.key(), x.value(), std::nullopt);
                ++x;
            } else if (x == reference.cend() || y.key() < x.key()) {
                expected.emplace_back(y.key(), std::nullopt, y.value());
                ++y;
            } else {
                if (x.value() != y.value()) {
                    expected.emplace_back(x.key(), x.value(), y.value());
                }
                ++x;
                ++y;
            }
        }
        EXPECT_EQ(differences(before, after), expected);
        EXPECT_EQ(before == after, expected.empty());
        for (int probe = 0; probe < 50; ++probe) {
            const QString k = key(int(random.bounded(2 * c.keys + 10)));
            const auto found = after.lowerBound(k);
            const auto wanted = changed.lowerBound(k);
            // Both must be at the end together before the keys are read.
            ASSERT_EQ(found == after.cend(), wanted == changed.cend());
            if (wanted != changed.cend()) {
                EXPECT_EQ(found.key(), wanted.key());
            }
        }
    }
}
