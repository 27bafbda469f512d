/*
 * Turns metadata files into strictly checked text or a JSON object. text() and json() both read
 * through FileSystem::readRegularFile() and hand the bytes to decode(), which throws on invalid
 * UTF-8; json() then drops that text and passes the same bytes to jsonObject() for parsing.
 * Nothing is kept between calls.
 */
#include "engine/core/DevelopmentMetadata.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

namespace veldmark::DevelopmentMetadata {
namespace {

// The returned phrase is the tail of jsonObject()'s message, so it is a fragment without a full
// stop.
QString parseProblem(QJsonParseError::ParseError error) {
    switch (error) {
    case QJsonParseError::UnterminatedObject: return QStringLiteral("对象没有结束");
    case QJsonParseError::MissingNameSeparator: return QStringLiteral("键后缺少冒号");
    case QJsonParseError::UnterminatedArray: return QStringLiteral("数组没有结束");
    case QJsonParseError::MissingValueSeparator: return QStringLiteral("值之间缺少逗号");
    case QJsonParseError::TerminationByNumber: return QStringLiteral("文本在数字中途结束");
    case QJsonParseError::IllegalNumber: return QStringLiteral("数字无效");
    case QJsonParseError::IllegalEscapeSequence: return QStringLiteral("转义序列无效");
    case QJsonParseError::IllegalUTF8String: return QStringLiteral("字符串不是有效的 UTF-8");
    case QJsonParseError::UnterminatedString: return QStringLiteral("字符串没有结束");
    case QJsonParseError::MissingObject: return QStringLiteral("缺少对象");
    case QJsonParseError::DocumentTooLarge: return QStringLiteral("文档过大");
    case QJsonParseError::GarbageAtEnd: return QStringLiteral("文档末尾有多余的内容");
    case QJsonParseError::IllegalValue:
    default: return QStringLiteral("值无效");
    }
}

} // namespace

QString decode(const QByteArray& bytes, const QString& path) {
    // The whole file: a byte-order mark stays in the text as U+FEFF.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a lazy result that converts only when assigned to the QString, so
    // hasError() means nothing before this line; do not turn the type into auto.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    return text;
}

QString text(const QString& path, qint64 limit) {
    return decode(FileSystem::readRegularFile(path, limit), path);
}

QJsonObject json(const QString& path) {
    const QByteArray bytes = FileSystem::readRegularFile(path, kSizeLimit);
    decode(bytes, path); // the same strict check as text(); the parser then reads the bytes themselves
    return jsonObject(bytes, path);
}

QJsonObject jsonObject(QByteArray bytes, const QString& path) {
    // The three mark bytes go before parsing, so a reported offset counts from the byte after
    // them: offset 10 is offset 13 in such a file.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::DeepNesting) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    if (error.error != QJsonParseError::NoError) {
        throw DecodingError(QStringLiteral("JSON 第 %1 字节处%2").arg(error.offset).arg(parseProblem(error.error)));
    }
    // A top-level list such as [1] parses without error and is turned away only here.
    if (!document.isObject()) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    return document.object();
}

} // namespace veldmark::DevelopmentMetadata
