#include "engine/documents/DocumentText.h"

#include "engine/core/Json.h"
#include "engine/core/JsonWriter.h"

namespace veldmark {

DocumentText DocumentText::searchable(QList<Section> sections) {
    return DocumentText(std::move(sections));
}

DocumentText DocumentText::unavailable(QString reason) {
    return DocumentText(std::move(reason));
}

const QList<DocumentText::Section>& DocumentText::sections() const {
    static const QList<Section> empty;
    if (const auto* list = std::get_if<QList<Section>>(&m_value)) {
        return *list;
    }
    return empty;
}

std::optional<QString> DocumentText::reason() const {
    if (const auto* text = std::get_if<QString>(&m_value)) {
        return *text;
    }
    return std::nullopt;
}

const QSet<QString>& DocumentText::images() {
    static const QSet<QString> set{QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("heic"), QStringLiteral("tif"), QStringLiteral("tiff")};
    return set;
}

const QSet<QString>& DocumentText::supportedExtensions() {
    static const QSet<QString> set = [] {
        QSet<QString> all = images();
        for (const char* ext : {"txt", "md", "markdown", "pdf", "docx", "xlsx", "pptx"}) {
            all.insert(QString::fromLatin1(ext));
        }
        return all;
    }();
    return set;
}

QJsonObject toJson(const DocumentText::Section& section) {
    QJsonObject object{{QStringLiteral("text"), section.text}};
    Json::setOptional(object, QStringLiteral("page"), section.page);
    Json::setOptional(object, QStringLiteral("location"), section.location);
    return object;
}

DocumentText::Section sectionFromJson(const QJsonObject& object) {
    return DocumentText::Section{Json::requireString(object, QStringLiteral("text")),
                                 Json::optionalInteger(object, QStringLiteral("page")),
                                 Json::optionalString(object, QStringLiteral("location"))};
}

QJsonObject toJson(const DocumentText& text) {
    if (text.isSearchable()) {
        QJsonArray sections;
        for (const auto& section : text.sections()) {
            sections.append(toJson(section));
        }
        return {{QStringLiteral("searchable"), QJsonObject{{QStringLiteral("_0"), sections}}}};
    }
    return {{QStringLiteral("unavailable"), QJsonObject{{QStringLiteral("_0"), *text.reason()}}}};
}

void writeJson(JsonWriter& writer, const DocumentText& text) {
    writer.beginObject();
    writer.key(text.isSearchable() ? "searchable" : "unavailable");
    writer.beginObject();
    writer.key("_0");
    if (text.isSearchable()) {
        writer.beginArray();
        for (const auto& section : text.sections()) {
            writer.beginObject();
            if (section.location) {
                writer.key("location");
                writer.string(*section.location);
            }
            if (section.page) {
                writer.key("page");
                writer.integer(*section.page);
            }
            writer.key("text");
            writer.string(section.text);
            writer.endObject();
        }
        writer.endArray();
    } else {
        writer.string(*text.reason());
    }
    writer.endObject();
    writer.endObject();
}

DocumentText documentTextFromJson(const QJsonObject& object) {
    const bool hasSearchable = object.contains(QStringLiteral("searchable"));
    const bool hasUnavailable = object.contains(QStringLiteral("unavailable"));
    // Keys other than the two cases are ignored, as in every other record.
    if (hasSearchable == hasUnavailable) {
        throw DecodingError(QStringLiteral("Invalid number of keys found, expected one."));
    }
    if (hasSearchable) {
        const QJsonObject payload = Json::requireObject(object, QStringLiteral("searchable"));
        const QJsonArray array = Json::requireArray(payload, QStringLiteral("_0"));
        QList<DocumentText::Section> sections;
        sections.reserve(array.size());
        for (const QJsonValue& value : array) {
            if (!value.isObject()) {
                throw DecodingError(QStringLiteral("段落不是对象"));
            }
            sections.append(sectionFromJson(value.toObject()));
        }
        return DocumentText::searchable(std::move(sections));
    }
    const QJsonObject payload = Json::requireObject(object, QStringLiteral("unavailable"));
    return DocumentText::unavailable(Json::requireString(payload, QStringLiteral("_0")));
}

} // namespace veldmark
