/*
 * Holds a document's text, or the reason it has none, in a union whose live member is named by the
 * low bits of m_tag, and converts it to and from JSON. searchable() picks the compact single form
 * or the list form, and decoding goes through the same factories. Copying, moving and destroying
 * must keep tag and live member in step, since the destructor trusts the tag. Readers go through
 * sections() and reason(), which hide the form.
 */
#include "engine/documents/DocumentText.h"

#include "engine/core/Json.h"
#include "engine/core/JsonWriter.h"

namespace veldmark {

namespace {

// Text read from a store or a file often keeps the room its UTF-8 length asked for; a document's text lives
// as long as its record.
void squeezed(QString& text) {
    // The test spares a text without spare room the reallocation that squeeze() may do.
    if (text.capacity() > text.size()) {
        text.squeeze();
    }
}

// The tag's three low bits hold kind and page flag, leaving 61 bits for a signed page: -2^60 to
// 2^60 - 1, the range searchable() tests.
constexpr qint64 kPageLimit = qint64(1) << 60; // pages held beside the kind: |page| below this

} // namespace

DocumentText DocumentText::searchable(QList<Section> sections) {
    DocumentText value;
    // The form follows from the content alone, so equal sections get equal forms. A location, a
    // page out of range, or any count but one, zero included, leads to the list form.
    if (sections.size() == 1 && !sections.first().location &&
        (!sections.first().page || (*sections.first().page >= -kPageLimit && *sections.first().page < kPageLimit))) {
        // Non-const first() detaches a shared list, so moving the text out cannot empty a caller's
        // copy.
        Section& only = sections.first();
        value.m_text = std::move(only.text);
        squeezed(value.m_text);
        value.m_tag = quint64(Kind::single);
        if (only.page) {
            // Page 5 gives 1 | 4 | (5 << 3) = 45.
            value.m_tag |= kHasPage | (quint64(*only.page) << kPageShift);
        }
        return value;
    }
    // The default constructor left the text member live; it must end before the list is built in
    // the same storage.
    value.m_text.~QString();
    new (&value.m_sections) QList<Section>(std::move(sections));
    value.m_tag = quint64(Kind::list);
    QList<Section>& list = value.m_sections;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // at() reads without detaching, while list[i] would copy a shared list. A list whose texts
        // have no spare room therefore stays shared through this loop.
        if (list.at(i).text.capacity() > list.at(i).text.size() ||
            (list.at(i).location && list.at(i).location->capacity() > list.at(i).location->size())) {
            squeezed(list[i].text);
            if (list[i].location) {
                squeezed(*list[i].location);
            }
        }
    }
    list.squeeze();
    return value;
}

DocumentText DocumentText::unavailable(QString reason) {
    DocumentText value;
    // The tag needs no change: its default 0 is already Kind::unavailable.
    value.m_text = std::move(reason);
    squeezed(value.m_text);
    return value;
}

DocumentText::DocumentText(const DocumentText& other) : m_text() {
    copyFrom(other);
}

DocumentText::DocumentText(DocumentText&& other) noexcept : m_text() {
    moveFrom(other);
}

DocumentText& DocumentText::operator=(const DocumentText& other) {
    if (this != &other) {
        // The copy is made before the old value goes, so a copy that throws leaves this value
        // unchanged; the two steps after it are noexcept.
        DocumentText copy(other);
        destroy();
        moveFrom(copy);
    }
    return *this;
}

DocumentText& DocumentText::operator=(DocumentText&& other) noexcept {
    // Without this test a self-move would destroy the value before reading it.
    if (this != &other) {
        destroy();
        moveFrom(other);
    }
    return *this;
}

DocumentText::~DocumentText() {
    // Union members are not destroyed automatically, so the tag has to pick the right destructor.
    if (kind() == Kind::list) {
        m_sections.~QList<Section>();
    } else {
        m_text.~QString();
    }
}

// Expects this value's text member to be the live one and empty.
void DocumentText::copyFrom(const DocumentText& other) {
    if (other.kind() == Kind::list) {
        m_text.~QString();
        new (&m_sections) QList<Section>(other.m_sections);
    } else {
        m_text = other.m_text;
    }
    m_tag = other.m_tag;
}

// Expects this value's text member to be the live one and empty; leaves `other` an empty reason.
void DocumentText::moveFrom(DocumentText& other) noexcept {
    if (other.kind() == Kind::list) {
        m_text.~QString();
        new (&m_sections) QList<Section>(std::move(other.m_sections));
        // A moved-from list is still a live object: it is ended and replaced by an empty text, to
        // match the tag `other` gets below.
        other.m_sections.~QList<Section>();
        new (&other.m_text) QString();
    } else {
        m_text = std::move(other.m_text);
    }
    m_tag = other.m_tag;
    // With the old list tag, the destructor of `other` would run a list's destructor on a QString.
    other.m_tag = quint64(Kind::unavailable);
}

// Leaves the text member live and empty.
void DocumentText::destroy() noexcept {
    if (kind() == Kind::list) {
        m_sections.~QList<Section>();
        // Unlike the destructor, this leaves a usable value, which is the state moveFrom() expects
        // next.
        new (&m_text) QString();
    } else {
        m_text = QString();
    }
    m_tag = quint64(Kind::unavailable);
}

std::optional<qint64> DocumentText::singlePage() const {
    if ((m_tag & kHasPage) == 0) {
        return std::nullopt;
    }
    // The signed shift drops the three low bits and keeps the sign: 45 >> 3 = 5, and a stored -1
    // comes back as -1.
    return qint64(m_tag) >> kPageShift;
}

QList<DocumentText::Section> DocumentText::sections() const {
    switch (kind()) {
    case Kind::single:
        return {Section{m_text, singlePage(), std::nullopt}};
    case Kind::list:
        return m_sections;
    case Kind::unavailable:
        break;
    }
    return {};
}

qsizetype DocumentText::sectionCount() const {
    switch (kind()) {
    case Kind::single:
        return 1;
    case Kind::list:
        // May be 0 for a value that is still searchable, so a zero count does not mean
        // unavailable.
        return m_sections.size();
    case Kind::unavailable:
        break;
    }
    return 0;
}

std::optional<QString> DocumentText::reason() const {
    if (kind() == Kind::unavailable) {
        // An empty reason is still returned as a value, not nullopt; toJson() and writeJson()
        // dereference the result on that ground.
        return m_text;
    }
    return std::nullopt;
}

// Values are made in one form only (a single section is never held as a list), so forms compare directly.
bool operator==(const DocumentText& a, const DocumentText& b) {
    // The tag carries kind and page together, so single texts on pages 3 and 4 already differ
    // here, and only the live member is left to compare.
    if (a.m_tag != b.m_tag) {
        return false;
    }
    return a.kind() == DocumentText::Kind::list ? a.m_sections == b.m_sections : a.m_text == b.m_text;
}

const QSet<QString>& DocumentText::images() {
    static const QSet<QString> set{QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("heic"), QStringLiteral("tif"), QStringLiteral("tiff")};
    return set;
}

const QSet<QString>& DocumentText::supportedExtensions() {
    static const QSet<QString> set = [] {
        // Starts from images(), so an extension added there becomes supported too.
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
        // The payload sits under "_0" inside the case key: {"searchable":{"_0":[...]}}.
        // documentTextFromJson() expects this nesting.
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
            // QJsonObject keeps its keys sorted, so the output matches toJson() only while they
            // are written as location, page, text.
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
    // Equal flags mean neither key or both, and either is rejected; {"searchable":...,"x":1}
    // passes.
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
        // Going through the factory gives a decoded value the same form as one made directly,
        // which operator== relies on.
        return DocumentText::searchable(std::move(sections));
    }
    const QJsonObject payload = Json::requireObject(object, QStringLiteral("unavailable"));
    return DocumentText::unavailable(Json::requireString(payload, QStringLiteral("_0")));
}

} // namespace veldmark
