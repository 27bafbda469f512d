#include "engine/ai/AIFileClassification.h"

#include "engine/ai/DeepSeekEvidence.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/TextRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

namespace veldmark::AIFileClassification {

namespace {

constexpr qsizetype kExcerptCharacters = 240;
constexpr qsizetype kCategoryCharacters = 40;
constexpr qsizetype kReasonCharacters = 120;

QString describe(Failure::Kind kind) {
    switch (kind) {
    case Failure::Kind::invalidJSON:
        return QStringLiteral("DeepSeek 返回的分类结果无法读取，请重试此批。");
    case Failure::Kind::invalidFiles:
        return QStringLiteral("DeepSeek 返回的文件编号与本批不一致，请重试此批。");
    case Failure::Kind::invalidSuggestion:
        return QStringLiteral("DeepSeek 返回了无效的类别或依据，请重试此批。");
    }
    return {};
}

std::optional<QString> excerpt(const FileEntry& entry) {
    if (!entry.document || entry.document->sections().isEmpty()) {
        return std::nullopt;
    }
    // The cut comes before the folding, so a long first section costs no more than its first characters.
    const QString head = TextRules::graphemePrefix(entry.document->sections().first().text, kExcerptCharacters);
    const QString folded = TextRules::splitWhitespace(head).join(QLatin1Char(' '));
    if (folded.isEmpty()) {
        return std::nullopt;
    }
    return folded;
}

bool longerThan(const QString& text, qsizetype characters) {
    return TextRules::graphemePrefix(text, characters).size() < text.size();
}

struct Item {
    qint64 id;
    QString category;
    QString reason;
};

// The answer's items as sent, or invalidJSON.
QList<Item> items(const QString& answer) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw Failure(Failure::Kind::invalidJSON);
    }
    QList<Item> out;
    try {
        const QJsonArray array = Json::requireArray(document.object(), QStringLiteral("items"));
        for (const QJsonValue& value : array) {
            if (!value.isObject()) {
                throw Failure(Failure::Kind::invalidJSON);
            }
            const QJsonObject object = value.toObject();
            out.append(Item{Json::requireInteger(object, QStringLiteral("id")),
                            Json::requireString(object, QStringLiteral("category")),
                            Json::requireString(object, QStringLiteral("reason"))});
        }
    } catch (const DecodingError&) {
        throw Failure(Failure::Kind::invalidJSON);
    }
    return out;
}

} // namespace

QString pending() {
    return QStringLiteral("待确认");
}

Failure::Failure(Kind kind) : Error(describe(kind)), m_kind(kind) {}

QList<Candidate> candidates(const QList<FileEntry>& entries, bool includeExcerpts) {
    QList<Candidate> out;
    for (const FileEntry& entry : entries) {
        if (DeepSeekEvidence::isSensitivePath(entry.relativePath)) {
            continue;
        }
        Evidence evidence;
        evidence.id = out.size() + 1;
        evidence.name = entry.name();
        evidence.type = FileSystem::lowerExtension(evidence.name);
        if (includeExcerpts) {
            evidence.excerpt = excerpt(entry);
        }
        out.append(Candidate{entry, std::move(evidence)});
    }
    return out;
}

QString input(const QList<Evidence>& batch, const QStringList& categories) {
    QJsonArray files;
    for (const Evidence& evidence : batch) {
        QJsonObject object{{QStringLiteral("id"), evidence.id},
                           {QStringLiteral("name"), evidence.name},
                           {QStringLiteral("type"), evidence.type}};
        if (evidence.excerpt) {
            object.insert(QStringLiteral("excerpt"), *evidence.excerpt);
        }
        files.append(object);
    }
    const QJsonObject message{{QStringLiteral("files"), files},
                              {QStringLiteral("existingCategories"), QJsonArray::fromStringList(categories)}};
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QList<Suggestion> decode(const QString& answer, const QList<Evidence>& batch) {
    const QList<Item> answered = items(answer);
    if (answered.size() != batch.size()) {
        throw Failure(Failure::Kind::invalidFiles);
    }
    QSet<qint64> sent;
    for (const Evidence& evidence : batch) {
        sent.insert(evidence.id);
    }
    QSet<qint64> received;
    for (const Item& item : answered) {
        received.insert(item.id);
    }
    if (received != sent) {
        throw Failure(Failure::Kind::invalidFiles);
    }
    QList<Suggestion> out;
    for (const Item& item : answered) {
        const std::optional<QString> name = category(item.category);
        const QString reason = item.reason.trimmed();
        if (!name || reason.isEmpty() || longerThan(reason, kReasonCharacters)) {
            throw Failure(Failure::Kind::invalidSuggestion);
        }
        out.append(Suggestion{item.id, *name, reason});
    }
    std::stable_sort(out.begin(), out.end(), [](const Suggestion& a, const Suggestion& b) { return a.id < b.id; });
    return out;
}

std::optional<QString> category(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || longerThan(trimmed, kCategoryCharacters) || trimmed == QLatin1String(".") ||
        trimmed == QLatin1String("..")) {
        return std::nullopt;
    }
    for (const uint c : trimmed.toUcs4()) {
        const QChar::Category kind = QChar::category(char32_t(c));
        const bool lineBreak = c <= 0xFFFF && TextRules::isLineBreak(char16_t(c));
        if (kind == QChar::Other_Control || kind == QChar::Other_Format || lineBreak || c == '/' || c == '\\' ||
            c == ':') {
            return std::nullopt;
        }
    }
    return trimmed;
}

bool sameFile(const FileEntry& a, const FileEntry& b) {
    return a.relativePath == b.relativePath && a.url == b.url && a.filesystemID == b.filesystemID &&
           a.changedAt == b.changedAt && a.modifiedAt == b.modifiedAt && a.size == b.size;
}

} // namespace veldmark::AIFileClassification
