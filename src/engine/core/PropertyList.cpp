/*
 * Turns property-list bytes into Qt values in two stages: a bounds check made here, then
 * libplist's parse and a recursive conversion. parse() picks the binary or XML check by the
 * leading bytes and throws before libplist sees a list that fails it. The resulting Node owns the
 * whole tree; convert() copies everything out of it, so the Qt values outlive the tree. read()
 * chains file reading, parsing and conversion, and readDictionary() adds a test of the top-level
 * type.
 */
#include "engine/core/PropertyList.h"

#include "engine/core/Date.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QDateTime>
#include <QVariantList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

namespace veldmark::PropertyList {
namespace {

const QByteArray kBinaryMagic = QByteArrayLiteral("bplist00");
constexpr qsizetype kTrailerSize = 32;

// Open elements counted by a conforming reader: a list it cannot read through is refused too, since what
// follows the fault could nest without bound.
bool xmlWithinBounds(const QByteArray& data) {
    // libplist allows white space before the declaration; the stream reader does not.
    qsizetype start = 0;
    while (start < data.size() && QByteArrayView(" \t\r\n").contains(data.at(start))) {
        ++start;
    }
    QXmlStreamReader reader(data.mid(start));
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // The outermost element counts too: 256 open elements pass and the 257th is refused.
            if (++depth > kMaxDepth) {
                return false;
            }
            break;
        case QXmlStreamReader::EndElement: --depth; break;
        default: break;
        }
    }
    // The loop also ends at a syntax error or a truncated document, so reaching the end alone does
    // not mean the list was well formed.
    return !reader.hasError();
}

// A big-endian unsigned number of `width` bytes at `at`; nullopt when it does not fit in `data` or in 63 bits.
std::optional<quint64> number(const QByteArray& data, quint64 at, quint64 width) {
    // `at` is compared first so that the subtraction cannot wrap below zero.
    if (width == 0 || width > 8 || at > quint64(data.size()) || width > quint64(data.size()) - at) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (quint64 i = 0; i < width; ++i) {
        // Most significant byte first: the bytes 01 02 give 1 * 256 + 2 = 258.
        value = (value << 8) | quint8(data.at(qsizetype(at + i)));
    }
    if (value > quint64(INT64_MAX)) {
        return std::nullopt;
    }
    return value;
}

// The object graph below the top object, walked once per object: its depth on the deepest path and the
// number of objects libplist would build (it copies a shared object each time it is referred to).
bool binaryWithinBounds(const QByteArray& data) {
    if (data.size() < kBinaryMagic.size() + kTrailerSize) {
        return false;
    }
    const quint64 trailer = quint64(data.size() - kTrailerSize);
    const quint64 offsetSize = quint8(data.at(qsizetype(trailer + 6)));
    const quint64 refSize = quint8(data.at(qsizetype(trailer + 7)));
    const std::optional<quint64> objectCount = number(data, trailer + 8, 8);
    const std::optional<quint64> top = number(data, trailer + 16, 8);
    const std::optional<quint64> table = number(data, trailer + 24, 8);
    // Dividing the room for the offset table avoids a product that could overflow: with 10 bytes
    // between table and trailer and 2-byte offsets, at most 5 objects pass. This also keeps the
    // per-object vectors below no longer than the file, and makes every later table look-up by a
    // checked object number stay in front of the trailer.
    if (!objectCount || !top || !table || *top >= *objectCount || offsetSize == 0 || offsetSize > 8 ||
        refSize == 0 || refSize > 8 || *table > trailer || *objectCount > (trailer - *table) / offsetSize) {
        return false;
    }
    // The references an object holds: none for a scalar, nullopt when its header or references lie outside
    // the objects.
    const auto references = [&](quint64 object) -> std::optional<std::vector<quint64>> {
        const std::optional<quint64> at = number(data, *table + object * offsetSize, offsetSize);
        if (!at || *at < quint64(kBinaryMagic.size()) || *at >= *table) {
            return std::nullopt;
        }
        const quint8 marker = quint8(data.at(qsizetype(*at)));
        const quint8 kind = marker >> 4;
        const bool dictionary = kind == 0xD;
        if (!dictionary && kind != 0xA && kind != 0xB && kind != 0xC) {
            return std::vector<quint64>{};
        }
        quint64 count = marker & 0x0F;
        quint64 refs = *at + 1;
        // A low nibble of 15 means the count follows as an integer object, whose own low nibble is
        // the power of two of its width. For AF 10 14 the width is 1 and the count 0x14 = 20, and
        // the references start three bytes after the marker's position. Widths above 8 are refused
        // by number().
        if (count == 0x0F) {
            if (refs >= *table || (quint8(data.at(qsizetype(refs))) >> 4) != 0x1) {
                return std::nullopt;
            }
            const quint64 width = quint64(1) << (quint8(data.at(qsizetype(refs))) & 0x0F);
            const std::optional<quint64> extended = number(data, refs + 1, width);
            if (!extended) {
                return std::nullopt;
            }
            count = *extended;
            refs += 1 + width;
        }
        const quint64 perObject = dictionary ? 2 : 1;
        // The references must end before the offset table. Checking by division before the reserve
        // keeps a huge count from overflowing the product or asking for more memory than the file
        // can justify.
        if (refs > *table || count > (*table - refs) / refSize / perObject) {
            return std::nullopt;
        }
        std::vector<quint64> result;
        result.reserve(std::size_t(count * perObject));
        for (quint64 i = 0; i < count * perObject; ++i) {
            const std::optional<quint64> ref = number(data, refs + i * refSize, refSize);
            // The walk indexes its vectors with these numbers unchecked, so each must name an
            // existing object.
            if (!ref || *ref >= *objectCount) {
                return std::nullopt;
            }
            result.push_back(*ref);
        }
        return result;
    };

    // Post-order walk with an explicit stack; an object met again on its own path is a loop.
    enum class State : quint8 { unseen, open, done };
    std::vector<State> state(std::size_t(*objectCount), State::unseen);
    std::vector<int> height(std::size_t(*objectCount), 0);
    std::vector<qint64> nodes(std::size_t(*objectCount), 0);
    struct Frame {
        quint64 object;
        std::vector<quint64> children;
        std::size_t next = 0;
    };
    std::vector<Frame> path;
    const auto enter = [&](quint64 object) {
        std::optional<std::vector<quint64>> children = references(object);
        if (!children) {
            return false;
        }
        state[object] = State::open;
        path.push_back(Frame{object, std::move(*children)});
        // Refusing during the descent stops a long chain at once; the path may hold kMaxDepth
        // objects, the top one included.
        return int(path.size()) <= kMaxDepth;
    };
    if (!enter(*top)) {
        return false;
    }
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next < frame.children.size()) {
            // `next` is advanced before enter(), which may reallocate `path` and leave `frame`
            // dangling; the loop then starts over and fetches the frame again.
            const quint64 child = frame.children[frame.next++];
            if (state[child] == State::open) {
                return false;
            }
            if (state[child] == State::unseen && !enter(child)) {
                return false;
            }
            continue;
        }
        int deepest = 0;
        qint64 below = 1;
        // All children are done by now, so their heights and counts are final. A child listed
        // twice is added twice: one of 10 nodes gives 1 + 10 + 10 = 21. Capping the sum just above
        // the limit keeps it from overflowing. Arrays that each refer twice to the next, over one
        // scalar, pass with 19 arrays (1,048,575 nodes) and fail with 20.
        for (quint64 child : frame.children) {
            deepest = std::max(deepest, height[child]);
            below = std::min(below + nodes[child], kMaxNodes + 1);
        }
        // The depth is tested again because a finished child is not entered a second time: at path
        // length 200, a shared child of height 57 reaches 257 and is refused.
        if (below > kMaxNodes || int(path.size()) + deepest > kMaxDepth) {
            return false;
        }
        state[frame.object] = State::done;
        height[frame.object] = deepest + 1;
        nodes[frame.object] = below;
        path.pop_back();
    }
    return true;
}

// Takes over a string libplist allocated: the text is copied, then freed, so the pointer must not
// be used afterwards. Null gives a null QString.
QString takeString(char* text) {
    const QString value = QString::fromUtf8(text);
    std::free(text);
    return value;
}

// Recurses once per level of nesting, so its stack use is bounded only for trees as shallow as
// parse() lets through. Child nodes are borrowed from their parent and must not be freed here.
QVariant convert(plist_t node) {
    switch (::plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        ::plist_dict_new_iter(node, &it);
        // The iterator is a plain allocation of the caller's; the guard frees it even if a
        // conversion throws.
        const std::unique_ptr<void, void (*)(void*)> iterator(it, std::free);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            ::plist_dict_next_item(node, it, &key, &value);
            // A null value marks the end of the dictionary.
            if (!value) {
                std::free(key);
                break;
            }
            const QString name = takeString(key);
            // The map orders entries by key, so the list's own order is lost, and of equal keys
            // the last one met stays.
            map.insert(name, convert(value));
        }
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = ::plist_array_get_size(node);
        list.reserve(static_cast<qsizetype>(count));
        for (uint32_t i = 0; i < count; ++i) {
            list.append(convert(::plist_array_get_item(node, i)));
        }
        return list;
    }
    case PLIST_STRING: {
        char* text = nullptr;
        ::plist_get_string_val(node, &text);
        return takeString(text);
    }
    case PLIST_KEY: {
        char* text = nullptr;
        ::plist_get_key_val(node, &text);
        return takeString(text);
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        ::plist_get_bool_val(node, &value);
        return bool(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        ::plist_get_uint_val(node, &value);
        // Values from 2^63 up do not fit qint64 and stay unsigned, so callers may meet either
        // type.
        if (value > static_cast<uint64_t>(std::numeric_limits<qint64>::max())) {
            return QVariant::fromValue<quint64>(value);
        }
        return QVariant::fromValue<qint64>(static_cast<qint64>(value));
    }
    case PLIST_UID: {
        uint64_t value = 0;
        ::plist_get_uid_val(node, &value);
        return QVariant::fromValue<quint64>(value);
    }
    case PLIST_REAL: {
        double value = 0;
        ::plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        ::plist_get_data_val(node, &bytes, &length);
        const QByteArray value(bytes, static_cast<qsizetype>(length));
        std::free(bytes);
        return value;
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        ::plist_get_date_val(node, &seconds, &microseconds);
        // Both parts are joined as fractional seconds: 5 and 250000 give 5.25.
        return Date{seconds + microseconds / 1e6}.toDateTime();
    }
    default:
        // Any other node type becomes an invalid QVariant, which still takes its place in a
        // surrounding list or map.
        return {};
    }
}

} // namespace

Node parse(const QByteArray& data, const QString& path) {
    const bool binary = data.startsWith(kBinaryMagic);
    if (!(binary ? binaryWithinBounds(data) : xmlWithinBounds(data))) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    plist_t parsed = nullptr;
    ::plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &parsed);
    // Ownership starts here; a failed parse shows as a null root, so the return code is not
    // consulted.
    Node root(parsed);
    if (!root) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    return root;
}

QVariant value(plist_t node) {
    return convert(node);
}

QVariant read(const QString& path, qint64 limit) {
    // The temporary Node lives until the end of the full expression, so the tree outlasts its
    // conversion.
    return value(parse(FileSystem::readRegularFile(path, limit), path).get());
}

QVariantMap readDictionary(const QString& path, qint64 limit) {
    const QVariant root = read(path, limit);
    // Without this test, toMap() would turn another type into an empty map and hide the mismatch.
    if (root.typeId() != QMetaType::QVariantMap) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    return root.toMap();
}

} // namespace veldmark::PropertyList
