/*
 * Edits a block list and a plain vector of vectors in the same way and demands that both answer
 * alike, and that the list an edit started from stays as it was. `listOf` builds a list from
 * vectors, `spliced` derives a new one from it, and `expectHolds` reads the result by index, by
 * position and by cursor. Sharing between lists is judged by the addresses of blocks, not by their
 * contents.
 */
#include "engine/core/SharedBlockList.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace veldmark;

namespace {

// Depends on the block's items alone, so `expectHolds` can work it out again from the plain block
// and notice a tag that belongs to another one. An empty block sums to 0.
struct Sum {
    explicit Sum(const std::vector<int>& block) : total(std::accumulate(block.begin(), block.end(), 0)) {}
    int total;
};

using List = SharedBlockList<int, Sum>;
using Blocks = std::vector<std::vector<int>>;

// Puts a copy of each vector into a new shared object, so two lists made from equal vectors have
// no block in common; the pointer comparisons in the tests rely on this.
List listOf(const Blocks& blocks) {
    List::Builder builder(1 << 20);
    for (const auto& block : blocks) {
        builder.appendBlock(std::make_shared<const List::Block>(block));
    }
    return builder.finish();
}

// Everything a reader asks of the list agrees with the plain blocks.
void expectHolds(const List& list, const Blocks& blocks, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(list.blockCount(), qsizetype(blocks.size()));
    // Counts the items passed so far. For numbered(3), with blocks of 1, 2 and 3 items, the starts
    // are 0, 1 and 3, the ends 1, 3 and 6, and position 4 is located at block 2, item 1.
    qsizetype position = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
        ASSERT_EQ(list.block(qsizetype(b)), blocks[b]) << "block " << b;
        EXPECT_EQ(list.tag(qsizetype(b)).total, std::accumulate(blocks[b].begin(), blocks[b].end(), 0));
        ASSERT_EQ(list.blockStart(qsizetype(b)), position);
        for (size_t i = 0; i < blocks[b].size(); ++i, ++position) {
            ASSERT_EQ(list.locate(position), (std::pair<qsizetype, qsizetype>(qsizetype(b), qsizetype(i))));
            ASSERT_EQ(list.at(position), blocks[b][i]);
        }
        ASSERT_EQ(list.blockEnd(qsizetype(b)), position);
    }
    EXPECT_EQ(list.size(), position);
    EXPECT_EQ(list.isEmpty(), position == 0);
    qsizetype walked = 0;
    for (List::Cursor cursor(list); !cursor.atEnd(); cursor.next(), ++walked) {
        ASSERT_EQ(cursor.block(), blocks[size_t(walked)]);
    }
    EXPECT_EQ(walked, qsizetype(blocks.size()));
}

std::vector<int> run(int from, int count) {
    std::vector<int> items(static_cast<size_t>(count));
    std::iota(items.begin(), items.end(), from);
    return items;
}

Blocks numbered(int count) {
    Blocks blocks;
    for (int b = 0; b < count; ++b) {
        // Sizes go round 1, 2, 3, 4 and starts lie ten apart, so no item occurs in two blocks:
        // block 5 is 50, 51.
        blocks.push_back(run(b * 10, 1 + b % 4));
    }
    return blocks;
}

} // namespace

TEST(SharedBlockList, SplicesGiveWhatAListBuiltFromTheBlocksGives) {
    struct Case {
        const char* what;
        int blocks;
        // Half-open block indexes into the list before the edit, ascending and not overlapping;
        // {17, 17} puts blocks in front of block 17 and takes none out.
        std::vector<std::pair<qsizetype, qsizetype>> ranges; // each exchanged for `brought` new blocks
        int brought = 1;
    };
    const std::vector<Case> cases{
        {"into an empty list", 0, {{0, 0}}},
        {"the single block replaced", 1, {{0, 1}}},
        {"the single block removed", 1, {}},
        {"before the first", 40, {{0, 0}}},
        {"the first replaced", 40, {{0, 1}}},
        {"the last replaced", 300, {{299, 300}}},
        {"after the last", 300, {{300, 300}}},
        {"a middle one replaced", 300, {{150, 151}}},
        {"several at once, far apart", 300, {{0, 1}, {17, 17}, {150, 152}, {299, 300}}},
        {"a range across nodes", 300, {{5, 260}}},
        {"everything", 300, {{0, 300}}},
        // More than a few nodes' worth brought to one place: the leaf there becomes several, and so may the
        // nodes above it.
        {"many blocks brought to one place", 300, {{150, 150}}, 40},
        {"many blocks in place of a few", 300, {{10, 12}, {200, 201}}, 300},
        {"many blocks into an empty list", 0, {{0, 0}}, 70},
    };
    for (const Case& c : cases) {
        const Blocks before = numbered(c.blocks);
        const List list = listOf(before);
        Blocks after;
        std::vector<List::Splice> splices;
        qsizetype copied = 0;
        for (const auto& [first, last] : c.ranges) {
            // `copied` is the first old block not yet dealt with: after {17, 17} it is 17, so
            // {150, 152} first takes over blocks 17 to 149 and then leaves it at 152.
            after.insert(after.end(), before.begin() + copied, before.begin() + first);
            Blocks made;
            for (int m = 0; m < c.brought; ++m) {
                made.push_back(run(1000 * (m + 1) + int(first), 1 + m % 3));
            }
            after.insert(after.end(), made.begin(), made.end());
            splices.push_back(List::Splice{first, last, listOf(made)});
            copied = last;
        }
        if (c.ranges.empty() && c.blocks == 1) {
            splices.push_back(List::Splice{0, 1, List()}); // a block taken out for nothing
            copied = 1;
        }
        after.insert(after.end(), before.begin() + copied, before.end());
        const List spliced = list.spliced(splices);
        expectHolds(spliced, after, c.what);
        expectHolds(list, before, std::string(c.what) + ", the list it was made from");
        // Blocks no splice touched are the very same objects.
        qsizetype shared = 0;
        for (qsizetype b = 0; b < list.blockCount(); ++b) {
            for (qsizetype s = 0; s < spliced.blockCount(); ++s) {
                shared += list.blockPtr(b) == spliced.blockPtr(s) ? 1 : 0;
            }
        }
        qsizetype untouched = c.blocks;
        for (const auto& [first, last] : c.ranges) {
            untouched -= last - first;
        }
        // The removal set up by hand is not in `ranges`, so `untouched` would still be 1 there.
        // For the four far-apart ranges it is 300 - 1 - 0 - 2 - 1 = 296.
        EXPECT_EQ(shared, c.ranges.empty() ? 0 : untouched) << c.what;
    }
}

TEST(SharedBlockList, ManyEditsInSequenceHoldWhatAPlainListHolds) {
    // Blocks put in, replaced and taken out one edit after another, as levels are read and folders go: after
    // each the list holds what the plain blocks hold, and two cursors over the lists before and after an
    // edit step past what they share without looking at it.
    std::mt19937 random(7);
    Blocks plain = numbered(50);
    List list = listOf(plain);
    int next = 5000;
    for (int edit = 0; edit < 600; ++edit) {
        const qsizetype count = qsizetype(plain.size());
        const qsizetype first = count == 0 ? 0 : qsizetype(random() % size_t(count + 1));
        // Kinds 0 to 4 only put blocks in, 5 only takes out, 6 to 9 exchange. When `first` is the
        // block count nothing can be taken out: 6 to 9 then append, and 5 becomes an edit that
        // changes nothing.
        const int kind = int(random() % 10);
        qsizetype last = first;
        if (kind >= 6 && first < count) { // exchange one or a few
            last = std::min(count, first + 1 + qsizetype(random() % 3));
        } else if (kind == 5 && first < count) { // take a long run out
            last = std::min(count, first + 1 + qsizetype(random() % 40));
        }
        Blocks made;
        for (int m = 0, n = kind == 5 ? 0 : 1 + int(random() % 3); m < n; ++m) {
            made.push_back(run(next, 1 + int(random() % 5)));
            next += 10;
        }
        const List before = list;
        list = list.spliced({List::Splice{first, last, listOf(made)}});
        plain.erase(plain.begin() + first, plain.begin() + last);
        plain.insert(plain.begin() + first, made.begin(), made.end());
        expectHolds(list, plain, "after edit " + std::to_string(edit));

        // The walk of both side by side stops only at blocks one of them does not hold.
        std::set<const List::Block*> inBefore, inAfter;
        for (qsizetype i = 0; i < before.blockCount(); ++i) {
            inBefore.insert(before.blockPtr(i).get());
        }
        for (qsizetype i = 0; i < list.blockCount(); ++i) {
            inAfter.insert(list.blockPtr(i).get());
        }
        List::Cursor a(before);
        List::Cursor b(list);
        qsizetype looked = 0;
        while (!a.atEnd() && !b.atEnd()) {
            if (List::Cursor::skipShared(a, b)) {
                continue;
            }
            ++looked;
            // A block missing from the other list was taken out or brought by this edit, so only
            // its own cursor moves and the two meet again at the next shared block. If both blocks
            // are shared neither may move, and the break keeps the loop from running forever.
            if (!inAfter.count(&a.block())) {
                a.next();
            } else if (!inBefore.count(&b.block())) {
                b.next();
            } else {
                ADD_FAILURE() << "a shared block not skipped, edit " << edit;
                break;
            }
        }
        // Each look passes one block taken out or one brought: exchanging 2 blocks for 3 allows at
        // most 5 looks, however long the lists are.
        EXPECT_LE(looked, (last - first) + qsizetype(made.size())) << "edit " << edit;
    }
}
