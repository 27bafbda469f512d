#include "engine/store/FullTextArena.h"

#include "engine/core/Parallel.h"

#include "engine/store/InventoryStore.h"
#include "engine/store/SqliteDatabase.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <immintrin.h>

namespace veldmark {

namespace {

// Bytes of text per unit of work: small enough that a first page of a common term needs one or two.
constexpr std::uint64_t kChunkBytes = 1u << 20;

using Parallel::onThreads;
using Parallel::threadCount;

struct Needle {
    const char* bytes;
    std::size_t size;
};

// The tail shorter than a vector, and a body's own part is often little more than one: the first byte is
// tested before a call to compare the rest.
inline const char* findTail(const char* p, const char* end, const Needle& needle) {
    const std::size_t k = needle.size;
    for (; p + k <= end; ++p) {
        if (*p == needle.bytes[0] && std::memcmp(p + 1, needle.bytes + 1, k - 1) == 0) {
            return p;
        }
    }
    return nullptr;
}

// Candidates are positions whose last two needle bytes match: in UTF-8 Chinese those are continuation
// bytes, far rarer than the lead byte every character of a block shares.
__attribute__((target("avx2"))) const char* findAvx2(const char* p, const char* end, const Needle& needle) {
    const std::size_t k = needle.size;
    const __m256i a = _mm256_set1_epi8(needle.bytes[k - 2]);
    const __m256i b = _mm256_set1_epi8(needle.bytes[k - 1]);
    while (p + k + 32 <= end) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k - 2));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k - 1));
        auto mask = unsigned(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(x, a), _mm256_cmpeq_epi8(y, b))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(p + bit, needle.bytes, k - 2) == 0) {
                return p + bit;
            }
            mask &= mask - 1;
        }
        p += 32;
    }
    return findTail(p, end, needle);
}

const char* findSse2(const char* p, const char* end, const Needle& needle) {
    const std::size_t k = needle.size;
    const __m128i a = _mm_set1_epi8(needle.bytes[k - 2]);
    const __m128i b = _mm_set1_epi8(needle.bytes[k - 1]);
    while (p + k + 16 <= end) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k - 2));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k - 1));
        auto mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(p + bit, needle.bytes, k - 2) == 0) {
                return p + bit;
            }
            mask &= mask - 1;
        }
        p += 16;
    }
    return findTail(p, end, needle);
}

// The first occurrence of the needle starting in [p, end) and ending by `end`; nullptr when none.
const char* find(const char* p, const char* end, const Needle& needle) {
    if (needle.size > std::size_t(end - p)) {
        return nullptr;
    }
    if (needle.size == 1) {
        return static_cast<const char*>(std::memchr(p, needle.bytes[0], std::size_t(end - p)));
    }
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? findAvx2(p, end, needle) : findSse2(p, end, needle);
}

// The terms as the bytes SQLite compares, and the longest of them, which is scanned for first.
struct Needles {
    explicit Needles(const QStringList& terms) {
        for (const QString& term : terms) {
            bytes.push_back(SqliteStatement::textBytes(term));
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            list.push_back(Needle{bytes[i].constData(), std::size_t(bytes[i].size())});
            if (list[i].size > list[anchor].size) {
                anchor = i;
            }
        }
    }
    // No term, or only empty ones: nothing to look for.
    bool empty() const { return list.empty() || list[anchor].size == 0; }

    std::vector<QByteArray> bytes;
    std::vector<Needle> list;
    std::size_t anchor = 0;
};

} // namespace

// Bodies are written into blocks allocated once at their final size, so making the arena copies nothing and
// leaves no regrown buffers behind; a block ends where the next body would not fit. A body starts with its
// folded path, whose folder part every record of a level shares: consecutive bodies with the same folder part
// are a run, which holds that part once, and the block holds each body's own part (its name, then its text).
struct Run {
    std::uint32_t folder = 0;     // where its folder part starts in the block's `folders`
    std::uint32_t folderSize = 0;
    qsizetype first = 0;          // its first body in the block
};

struct Block {
    std::unique_ptr<char[]> text;
    std::size_t capacity = 0;
    std::size_t used = 0;
    qsizetype first = 0;                 // the snapshot position of its first body
    std::vector<std::uint32_t> offsets;  // where each body's own part starts, then where the last one ends
    std::vector<Run> runs;               // in order, the first one at body 0
    std::string folders;

    std::string_view folderOf(std::size_t run) const {
        return std::string_view(folders).substr(runs[run].folder, runs[run].folderSize);
    }
    // The run holding body `entry`.
    std::size_t runOf(qsizetype entry) const {
        const auto after = std::upper_bound(runs.begin(), runs.end(), entry,
                                            [](qsizetype e, const Run& run) { return e < run.first; });
        return std::size_t(after - runs.begin()) - 1;
    }
};

// A unit of work: the bodies [from, to) of one block.
struct Chunk {
    std::size_t block;
    qsizetype from;
    qsizetype to;
};

struct FullTextArena::Data {
    FileInventory::Entries entries; // what the bodies were made from
    std::vector<Block> blocks;
    std::vector<Chunk> chunks;
    qsizetype bytes = 0;
};

FullTextArena::FullTextArena(const FileInventory::Entries& entries, const CancellationToken& token) {
    constexpr std::size_t kBlockBytes = 4u << 20;
    auto data = std::make_shared<Data>();
    data->entries = entries;
    const qsizetype n = entries.size();
    const unsigned threads = threadCount(std::size_t(n / 4096 + 1));
    std::vector<std::vector<Block>> made(threads);
    onThreads(threads, [&](unsigned worker) {
        const qsizetype from = n * worker / threads;
        const qsizetype to = n * (worker + 1) / threads;
        std::vector<Block>& blocks = made[worker];
        for (qsizetype i = from; i < to; ++i) {
            token.throwIfCancelled();
            const QByteArray body = SqliteStatement::textBytes(InventoryStore::searchBody(entries.at(i)));
            const std::string_view whole(body.constData(), std::size_t(body.size()));
            // The folder part ends at the path's last "/": the path comes first and ends at the first line break.
            const std::size_t slash = whole.substr(0, whole.find('\n')).rfind('/');
            const std::string_view folder = whole.substr(0, slash == std::string_view::npos ? 0 : slash + 1);
            const std::string_view own = whole.substr(folder.size());
            if (blocks.empty() || blocks.back().used + own.size() > blocks.back().capacity) {
                Block block;
                block.capacity = std::max(kBlockBytes, own.size());
                block.text = std::make_unique_for_overwrite<char[]>(block.capacity);
                block.first = i;
                blocks.push_back(std::move(block));
            }
            Block& block = blocks.back();
            const auto index = qsizetype(block.offsets.size());
            if (block.runs.empty() || block.folderOf(block.runs.size() - 1) != folder) {
                block.runs.push_back(Run{std::uint32_t(block.folders.size()), std::uint32_t(folder.size()), index});
                block.folders.append(folder);
            }
            block.offsets.push_back(std::uint32_t(block.used));
            std::memcpy(block.text.get() + block.used, own.data(), own.size());
            block.used += own.size();
        }
        for (Block& block : blocks) {
            block.offsets.push_back(std::uint32_t(block.used));
            block.folders.shrink_to_fit();
        }
        // The last block is kept at the size it holds: the rest was never written, but room the heap hands
        // out again may well have been, and would stay resident for as long as the arena lives.
        if (!blocks.empty() && blocks.back().used < blocks.back().capacity) {
            Block& last = blocks.back();
            auto exact = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(last.used, 1));
            std::memcpy(exact.get(), last.text.get(), last.used);
            last.text = std::move(exact);
            last.capacity = last.used;
        }
    });
    for (std::vector<Block>& blocks : made) {
        for (Block& block : blocks) {
            data->bytes += qsizetype(block.used + block.folders.size());
            const std::size_t index = data->blocks.size();
            const auto count = qsizetype(block.offsets.size()) - 1;
            qsizetype chunkStart = 0;
            for (qsizetype i = 0; i < count; ++i) {
                if (block.offsets[std::size_t(i) + 1] - block.offsets[std::size_t(chunkStart)] >= kChunkBytes) {
                    data->chunks.push_back(Chunk{index, chunkStart, i + 1});
                    chunkStart = i + 1;
                }
            }
            if (chunkStart < count) {
                data->chunks.push_back(Chunk{index, chunkStart, count});
            }
            data->blocks.push_back(std::move(block));
        }
    }
    m_data = std::move(data);
}

qsizetype FullTextArena::entryCount() const {
    return m_data ? m_data->entries.size() : 0;
}

bool FullTextArena::isOf(const FileInventory::Entries& entries) const {
    return m_data && m_data->entries.isSharedWith(entries);
}

qsizetype FullTextArena::byteCount() const {
    return m_data ? m_data->bytes : 0;
}

namespace {

// What a run's folder part holds of one term: the whole term, or a head of it that a body's own part may go
// on with (the folder part ends with the term's first `j` bytes for each `j` in `heads`).
struct FolderPart {
    bool inside = false;
    std::vector<std::size_t> heads;

    void read(std::string_view folder, const Needle& needle) {
        inside = find(folder.data(), folder.data() + folder.size(), needle) != nullptr;
        heads.clear();
        for (std::size_t j = 1; !inside && j < needle.size && j <= folder.size(); ++j) {
            if (needle.bytes[j - 1] == folder.back() &&
                std::memcmp(folder.data() + folder.size() - j, needle.bytes, j) == 0) {
                heads.push_back(j);
            }
        }
    }
    // Whether the body made of this folder part and the own part [p, end) holds the term.
    bool holds(const char* p, const char* end, const Needle& needle) const {
        if (inside) {
            return true;
        }
        for (std::size_t j : heads) {
            const std::size_t rest = needle.size - j;
            if (rest <= std::size_t(end - p) && std::memcmp(p, needle.bytes + j, rest) == 0) {
                return true;
            }
        }
        return find(p, end, needle) != nullptr;
    }
};

// Scans the bodies [from, to) of one run of a block, with what its folder part holds of each term in `parts`;
// `hit(position)` gets snapshot positions and returns false to stop, as this does then.
template <typename Hit>
bool scanRun(const Block& block, qsizetype from, qsizetype to, const std::vector<Needle>& needles,
             const std::vector<FolderPart>& parts, std::size_t anchor, const CancellationToken& token, Hit& hit) {
    const char* const base = block.text.get();
    const std::vector<std::uint32_t>& offsets = block.offsets;
    const auto others = [&](qsizetype entry) {
        const char* const bodyStart = base + offsets[std::size_t(entry)];
        const char* const bodyEnd = base + offsets[std::size_t(entry) + 1];
        for (std::size_t i = 0; i < needles.size(); ++i) {
            if (i != anchor && !parts[i].holds(bodyStart, bodyEnd, needles[i])) {
                return false;
            }
        }
        return true;
    };
    const Needle& first = needles[anchor];
    if (parts[anchor].inside || !parts[anchor].heads.empty()) {
        // The term lies in the folder part, or may run from it into a body's own part: each body in turn.
        for (qsizetype entry = from; entry < to; ++entry) {
            const char* const bodyStart = base + offsets[std::size_t(entry)];
            if (parts[anchor].holds(bodyStart, base + offsets[std::size_t(entry) + 1], first) && others(entry) &&
                !hit(block.first + entry)) {
                return false;
            }
        }
        return true;
    }
    const char* p = base + offsets[std::size_t(from)];
    const char* const end = base + offsets[std::size_t(to)];
    qsizetype entry = from;
    while (p < end) {
        token.throwIfCancelled();
        const char* found = find(p, end, first);
        if (!found) {
            return true;
        }
        const auto at = std::uint32_t(found - base);
        // The entry holding the occurrence: gallop forward from the last one, then bisect.
        qsizetype step = 1;
        qsizetype low = entry;
        qsizetype high = entry + 1;
        while (high < to && offsets[std::size_t(high)] <= at) {
            low = high;
            high = std::min<qsizetype>(to, high + step);
            step *= 2;
        }
        entry = qsizetype(std::upper_bound(offsets.begin() + low, offsets.begin() + high, at) - offsets.begin()) - 1;
        const char* const bodyEnd = base + offsets[std::size_t(entry) + 1];
        if (found + first.size <= bodyEnd && others(entry) && !hit(block.first + entry)) {
            return false;
        }
        // Any later occurrence in this body would cross its end too, or is not needed.
        p = bodyEnd;
        ++entry;
    }
    return true;
}

// Scans the bodies [from, to) of one block; `hit(position)` gets snapshot positions and returns false to stop.
template <typename Hit>
void scanEntries(const Block& block, qsizetype from, qsizetype to, const std::vector<Needle>& needles,
                 std::size_t anchor, const CancellationToken& token, Hit hit) {
    std::vector<FolderPart> parts(needles.size());
    const auto count = qsizetype(block.offsets.size()) - 1;
    for (std::size_t run = block.runOf(from); from < to; ++run) {
        token.throwIfCancelled();
        const qsizetype next = run + 1 < block.runs.size() ? block.runs[run + 1].first : count;
        const std::string_view folder = block.folderOf(run);
        for (std::size_t i = 0; i < needles.size(); ++i) {
            parts[i].read(folder, needles[i]);
        }
        const qsizetype stop = std::min(to, next);
        if (!scanRun(block, from, stop, needles, parts, anchor, token, hit)) {
            return;
        }
        from = stop;
    }
}

} // namespace

QList<qsizetype> FullTextArena::matching(const QStringList& terms, std::optional<qsizetype> limit,
                                         const CancellationToken& token) const {
    QList<qsizetype> result;
    const qsizetype n = entryCount();
    if (limit && *limit <= 0) {
        return result;
    }
    if (terms.isEmpty()) {
        const qsizetype count = limit ? std::min(*limit, n) : n;
        result.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            result.append(i);
        }
        return result;
    }
    const Needles needles(terms);
    if (!m_data || needles.empty()) {
        return result;
    }
    const Data& data = *m_data;
    const std::size_t chunkCount = data.chunks.size();
    std::vector<std::vector<qsizetype>> found(chunkCount);
    std::atomic<std::size_t> next = 0;
    // Hits in the units already finished. Units are handed out in order, so once these reach the limit
    // every unit not yet handed out lies past the first page.
    std::atomic<qsizetype> done = 0;
    const auto scan = [&](std::size_t c) {
        std::vector<qsizetype>& hits = found[c];
        const Chunk& chunk = data.chunks[c];
        scanEntries(data.blocks[chunk.block], chunk.from, chunk.to, needles.list, needles.anchor, token,
                    [&](qsizetype entry) {
                        hits.push_back(entry);
                        return !limit || qsizetype(hits.size()) < *limit;
                    });
        done += qsizetype(hits.size());
    };
    // A common term fills a first page from the first unit alone: no thread is started for it.
    if (limit && chunkCount > 0) {
        scan(next++);
    }
    if (!limit || done.load() < *limit) {
        onThreads(threadCount(chunkCount - std::min(chunkCount, next.load())), [&](unsigned) {
            for (std::size_t c = next++; c < chunkCount; c = next++) {
                if (limit && done.load() >= *limit) {
                    return;
                }
                scan(c);
            }
        });
    }
    token.throwIfCancelled();
    qsizetype total = 0;
    for (const auto& hits : found) {
        total += qsizetype(hits.size());
    }
    if (limit) {
        total = std::min(total, *limit);
    }
    result.reserve(total);
    for (const auto& hits : found) {
        for (qsizetype entry : hits) {
            if (result.size() == total) {
                return result;
            }
            result.append(entry);
        }
    }
    return result;
}

qsizetype FullTextArena::count(const QStringList& terms, const CancellationToken& token) const {
    if (terms.isEmpty()) {
        return entryCount();
    }
    const Needles needles(terms);
    if (!m_data || needles.empty()) {
        return 0;
    }
    const Data& data = *m_data;
    const std::size_t chunkCount = data.chunks.size();
    std::atomic<std::size_t> next = 0;
    std::atomic<qsizetype> total = 0;
    onThreads(threadCount(chunkCount), [&](unsigned) {
        qsizetype mine = 0;
        for (std::size_t c = next++; c < chunkCount; c = next++) {
            const Chunk& chunk = data.chunks[c];
            scanEntries(data.blocks[chunk.block], chunk.from, chunk.to, needles.list, needles.anchor, token,
                        [&](qsizetype) {
                            ++mine;
                            return true;
                        });
        }
        total += mine;
    });
    token.throwIfCancelled();
    return total;
}

} // namespace veldmark
