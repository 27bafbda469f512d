// Shared helpers for the JSON form of records: required and optional keys, UUIDs, dates, Base64, file URLs.
// Thread rules: pure functions.
#pragma once

#include "engine/core/Date.h"
#include "engine/core/Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace veldmark::Json {

// Reading: each throws DecodingError naming the key when it is missing (required) or of the wrong type.
QJsonValue require(const QJsonObject& object, const QString& key);
QString requireString(const QJsonObject& object, const QString& key);
qint64 requireInteger(const QJsonObject& object, const QString& key);
double requireDouble(const QJsonObject& object, const QString& key);
bool requireBool(const QJsonObject& object, const QString& key);
QJsonObject requireObject(const QJsonObject& object, const QString& key);
QJsonArray requireArray(const QJsonObject& object, const QString& key);
QUuid requireUuid(const QJsonObject& object, const QString& key);
Date requireDate(const QJsonObject& object, const QString& key);
QByteArray requireData(const QJsonObject& object, const QString& key);
QStringList requireStringList(const QJsonObject& object, const QString& key);
// A 64-bit unsigned number (a device or inode number) stored by storedBits().
quint64 requireBits(const QJsonObject& object, const QString& key);

// Optional keys: absent (or null) gives nullopt; a present value of the wrong type throws DecodingError.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key);
std::optional<double> optionalDouble(const QJsonObject& object, const QString& key);
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key);
std::optional<Date> optionalDate(const QJsonObject& object, const QString& key);
std::optional<QUuid> optionalUuid(const QJsonObject& object, const QString& key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key);
std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key);

// Value conversions.
QString uuidText(const QUuid& id);             // 36 upper-case characters with hyphens
std::optional<QUuid> uuidFromText(const QString& text); // accepts either case; nullopt when malformed
QString base64(const QByteArray& data);
// Qt's JSON keeps integers up to qint64 exactly and turns larger ones into doubles, so 64-bit device and inode
// numbers are stored as the signed integer with the same bits.
qint64 storedBits(quint64 value);
QString fileUrlText(const QString& absolutePath);  // percent-encoded file URL
QString pathFromFileUrl(const QString& urlText);   // throws DecodingError when not a file URL
QString stringAt(const QJsonArray& array, qsizetype index); // throws DecodingError unless a string

// Writing helpers: set the key only when the value is present.
template <typename T, typename F>
void setOptional(QJsonObject& object, const QString& key, const std::optional<T>& value, F&& convert) {
    if (value) {
        object.insert(key, convert(*value));
    }
}
void setOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value);
void setOptional(QJsonObject& object, const QString& key, const std::optional<qint64>& value);
void setOptional(QJsonObject& object, const QString& key, const std::optional<Date>& value);
void setOptional(QJsonObject& object, const QString& key, const std::optional<bool>& value);
QJsonArray stringArray(const QStringList& list);

// Compact text of one record; sorted, indented text for exports.
QByteArray compact(const QJsonObject& object);
QByteArray exportText(const QJsonObject& object);
QByteArray exportText(const QJsonArray& array);
// Parses one JSON object; throws DecodingError when the text is not an object.
QJsonObject parseObject(const QByteArray& text);
// The same for a text whose top level is an array.
QJsonArray parseArray(const QByteArray& text);

} // namespace veldmark::Json
