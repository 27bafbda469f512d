#include "engine/core/PropertyList.h"

#include "engine/core/Date.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace veldmark::PropertyList {
namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { ::plist_free(node); }
};
using PlistNode = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

QString takeString(char* text) {
    const QString value = QString::fromUtf8(text);
    std::free(text);
    return value;
}

QVariant convert(plist_t node, int depth, const QString& path) {
    if (depth > kDepthLimit) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    switch (::plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        ::plist_dict_new_iter(node, &it);
        const std::unique_ptr<void, void (*)(void*)> iterator(it, std::free);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            ::plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            const QString name = takeString(key);
            map.insert(name, convert(value, depth + 1, path));
        }
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = ::plist_array_get_size(node);
        list.reserve(static_cast<qsizetype>(count));
        for (uint32_t i = 0; i < count; ++i) {
            list.append(convert(::plist_array_get_item(node, i), depth + 1, path));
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
        return Date{seconds + microseconds / 1e6}.toDateTime();
    }
    default:
        throw FileError(FileError::ReadCorruptFile, path);
    }
}

} // namespace

QVariant parse(const QByteArray& bytes, const QString& path) {
    plist_t parsed = nullptr;
    if (!bytes.isEmpty()) {
        ::plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &parsed);
    }
    const PlistNode root(parsed);
    if (!root) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    return convert(root.get(), 0, path);
}

QVariant read(const QString& path, qint64 limit) {
    return parse(FileSystem::readRegularFile(path, limit), path);
}

QVariantMap readDictionary(const QString& path, qint64 limit) {
    const QVariant value = read(path, limit);
    if (value.typeId() != QMetaType::QVariantMap) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    return value.toMap();
}

} // namespace veldmark::PropertyList
